#pragma once

// Turns SIGTERM, SIGINT and SIGHUP into bytes on a pipe, so that the event loop handles them as
// ordinary events: nothing but a write(2) runs inside the signal handler.
namespace SignalPipe {

// Installs the handlers (once per process) and gives the pipe's read end, non-blocking; -1 when
// the pipe cannot be made, in which case the signals keep their default action.
[[nodiscard]] int Install();

// Reads what is waiting on fd: the number of the last signal read, or 0 when none was.
[[nodiscard]] int Drain(int fd);

} // namespace SignalPipe

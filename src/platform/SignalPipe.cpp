/*
 * Bridges signals to the event loop through one non-blocking, close-on-exec pipe held in two
 * file-scope descriptors: the handler writes the signal number as a byte, and Drain reads every
 * byte waiting.
 */
#include "platform/SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace {

int g_writeEnd = -1;
int g_readEnd = -1;

void OnSignal(int number)
{
    // write can change errno, which the interrupted code may be about to read, so it is saved and
    // restored.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a signal the loop has not read: dropping this one loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

namespace SignalPipe {

int Install()
{
    // A second call returns the same read end without making another pipe or installing the
    // handlers again.
    if (g_readEnd >= 0) {
        return g_readEnd;
    }
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    g_readEnd = ends[0];
    g_writeEnd = ends[1];
    struct sigaction action
    {
    };
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(number, &action, nullptr);
    }
    return g_readEnd;
}

int Drain(int fd)
{
    int last = 0;
    unsigned char byte = 0;
    // The read end is non-blocking, so the loop stops once the pipe is empty; with SIGTERM then
    // SIGINT waiting, SIGINT's number is returned.
    while (::read(fd, &byte, 1) == 1) {
        last = byte;
    }
    return last;
}

} // namespace SignalPipe

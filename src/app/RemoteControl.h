#pragma once

// The web engine can be driven from outside (DevTools over a port or a pipe) when an environment
// variable or a switch asks for it. Any local user who can set one could then work the page and
// its bridge, so only test builds keep them.
namespace RemoteControl {

// Removes every request for the engine's remote control: QTWEBENGINE_REMOTE_DEBUGGING, the
// remote-debugging switches inside QTWEBENGINE_CHROMIUM_FLAGS, and the same switches among the
// arguments (argc and argv shrink; argv stays terminated). True when any was there.
[[nodiscard]] bool Strip(int& argc, char** argv);

} // namespace RemoteControl

#pragma once

#include <cstdint>

// Who is at the other end of a local (Unix domain) socket, as the kernel says.
namespace PeerCredentials {

// True when the process at the other end of the connected local socket fd runs as this user.
// False for another user, and when the kernel cannot tell (not a local socket, closed).
[[nodiscard]] bool IsThisUser(std::intptr_t fd);

} // namespace PeerCredentials

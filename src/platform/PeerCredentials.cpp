/*
 * Asks the kernel with SO_PEERCRED which user runs the connected peer and compares it with this
 * process's user.
 */
#include "platform/PeerCredentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace PeerCredentials {

bool IsThisUser(std::intptr_t fd)
{
    if (fd < 0) {
        return false;
    }
    struct ucred credentials
    {
    };
    socklen_t size = sizeof credentials;
    // An answer of another size counts as unknown.
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials) {
        return false;
    }
    return credentials.uid == ::getuid();
}

} // namespace PeerCredentials

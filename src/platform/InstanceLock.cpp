#include "platform/InstanceLock.h"

#include "platform/XdgPaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

QString InstanceLock::DefaultPath()
{
    const QString folder = XdgPaths::PrivateRuntimeDir();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Examora.lock");
}

InstanceLock::InstanceLock(QString path)
    : m_path(std::move(path))
{
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

InstanceLock::Result InstanceLock::TryAcquire()
{
    if (m_fd >= 0) {
        return Result::Acquired;
    }
    if (m_path.isEmpty()) {
        return Result::Unavailable;
    }
    // Neither a link nor a file someone else made may stand in for our lock: a lock on another
    // user's file would let that user decide whether we start.
    const int fd = ::open(m_path.toLocal8Bit().constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        return Result::Unavailable;
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid()) {
        ::close(fd);
        return Result::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Result::HeldByAnother;
    }
    m_fd = fd;
    return Result::Acquired;
}

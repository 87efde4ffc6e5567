/*
 * Judges a folder with lstat, so a link is never followed, and may narrow it with chmod; Ensure
 * creates it and then applies the same test.
 */
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace PrivateFolder {

bool Is(const QString& path, bool narrow)
{
    const QByteArray local = path.toLocal8Bit();
    struct stat status
    {
    };
    if (::lstat(local.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) {
        return false;
    }
    // 077 masks the group and other bits: 0700 passes, while 0755 leaves 055 and fails unless
    // narrowed.
    if ((status.st_mode & 077U) == 0) {
        return true;
    }
    return narrow && ::chmod(local.constData(), 0700) == 0;
}

bool Ensure(const QString& path)
{
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent)) {
        return false;
    }
    // EEXIST is let through because an existing path, whatever it is, is then judged by Is, which
    // rejects a file or a link.
    if (::mkdir(path.toLocal8Bit().constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    return Is(path, true);
}

} // namespace PrivateFolder

#include "platform/XdgPaths.h"

#include <QDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

QString AbsoluteFromEnvironment(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    return value.startsWith(QLatin1Char('/')) ? QDir::cleanPath(value) : QString();
}

// A real folder (not a link) owned by this user with no access for anyone else. When narrow is
// set, a folder of ours that is wider is narrowed to 0700.
bool IsPrivateFolder(const QString& path, bool narrow)
{
    const QByteArray local = path.toLocal8Bit();
    struct stat status
    {
    };
    if (::lstat(local.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) {
        return false;
    }
    if ((status.st_mode & 077U) == 0) {
        return true;
    }
    return narrow && ::chmod(local.constData(), 0700) == 0;
}

} // namespace

namespace XdgPaths {

QString ConfigHome()
{
    const QString fromEnvironment = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
    return fromEnvironment.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : fromEnvironment;
}

QString RuntimeDir()
{
    return AbsoluteFromEnvironment("XDG_RUNTIME_DIR");
}

QString CacheHome()
{
    const QString fromEnvironment = AbsoluteFromEnvironment("XDG_CACHE_HOME");
    return fromEnvironment.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache") : fromEnvironment;
}

QString PrivateRuntimeDir()
{
    if (QString runtime = RuntimeDir(); !runtime.isEmpty() && IsPrivateFolder(runtime, false)) {
        return runtime;
    }
    const QString cache = CacheHome();
    const QString folder = cache + QStringLiteral("/Examora-run");
    if (!QDir().mkpath(cache)) {
        return {};
    }
    if (::mkdir(folder.toLocal8Bit().constData(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    return IsPrivateFolder(folder, true) ? folder : QString();
}

} // namespace XdgPaths

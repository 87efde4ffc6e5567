/*
 * Resolves XDG folders from the environment, taking a variable only when it holds an absolute path
 * and otherwise falling back under the home folder.
 */
#include "platform/XdgPaths.h"

#include "platform/PrivateFolder.h"

#include <QDir>

namespace {

QString AbsoluteFromEnvironment(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    // An unset or relative value gives an empty text, which the callers read as not set; cleanPath
    // drops a trailing slash, so "/tmp/cfg/" becomes "/tmp/cfg".
    return value.startsWith(QLatin1Char('/')) ? QDir::cleanPath(value) : QString();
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
    // The runtime folder is only taken when PrivateFolder::Is accepts it; otherwise Ensure makes
    // the fallback, and an empty text is returned when that fails.
    if (QString runtime = RuntimeDir(); !runtime.isEmpty() && PrivateFolder::Is(runtime, false)) {
        return runtime;
    }
    QString folder = CacheHome() + QStringLiteral("/Examora-run");
    return PrivateFolder::Ensure(folder) ? folder : QString();
}

} // namespace XdgPaths

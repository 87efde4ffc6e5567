/*
 * Finds the executable's folder through /proc/self/exe and derives the data folder from it: the
 * same folder, or a private per-user state folder when the system-install mark lies beside the
 * executable. A process-wide override, guarded by a mutex, replaces both folders whenever it is
 * set.
 */
#include "platform/AppFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Guards only the override; the cached statics are read after the lock is released.
QMutex g_overrideMutex;
QString g_override;

} // namespace

namespace AppFolder {

QString ExecutablePath()
{
    static const QString path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return path;
}

QString Path()
{
    {
        QMutexLocker lock(&g_overrideMutex);
        if (!g_override.isEmpty()) {
            return g_override;
        }
    }
    const QString exe = ExecutablePath();
    const auto slash = exe.lastIndexOf(QLatin1Char('/'));
    // "/opt/Examora/examora" gives "/opt/Examora/"; an unresolved link gives an empty folder.
    return slash < 0 ? QString() : exe.left(slash + 1);
}

bool IsSystemInstall()
{
    {
        QMutexLocker lock(&g_overrideMutex);
        if (!g_override.isEmpty()) {
            return false;
        }
    }
    // Checked once, on the first call made without an override, and kept for the process.
    static const bool system = QFileInfo::exists(Path() + QLatin1String(kSystemInstallMark));
    return system;
}

QString DataPath()
{
    if (!IsSystemInstall()) {
        return Path();
    }
    // The state folder, not the data folder: ~/.local/share/Examora/ is where the per-user
    // installer puts the client, and the two installs may both be there.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset or relative XDG_STATE_HOME falls back to ~/.local/state.
    if (!QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.local/state");
    }
    QString folder = QDir::cleanPath(base + QStringLiteral("/Examora")) + QLatin1Char('/');
    // Owner-only permissions are set only on a folder this call made.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder)) {
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return folder;
}

void Override(const QString& folder)
{
    QMutexLocker lock(&g_overrideMutex);
    g_override = folder;
    // "/tmp/x" becomes "/tmp/x/", so callers can append file names directly.
    if (!g_override.isEmpty() && !g_override.endsWith(QLatin1Char('/'))) {
        g_override += QLatin1Char('/');
    }
}

} // namespace AppFolder

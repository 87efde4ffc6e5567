/*
 * Builds, checks and removes the desktop session's autostart entry for the application, all at the
 * one path EntryPath gives. Enable turns a Launcher into the entry's text, escaping the command
 * through ExecValue and StringValue, writes it with AtomicFile, then reads it back and deletes it
 * if the bytes differ. ThisInstallation chooses the command: the package name for a system
 * install, a link's path when the executable sits in a versions folder that the link resolves to,
 * else the executable's own path.
 */
#include "platform/Autostart.h"

#include "platform/AppFolder.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopId.h"
#include "platform/IniFile.h"
#include "platform/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Autostart {

QString EntryPath()
{
    return XdgPaths::ConfigHome() + QStringLiteral("/autostart/orvaExamora.desktop");
}

bool IsEnabled()
{
    // A missing or unreadable file loads with no lines, so Value finds nothing and the result is
    // false.
    const QString exec = IniFile::Load(EntryPath())
                             .Value(QStringLiteral("Desktop Entry"), QStringLiteral("Exec"))
                             .value_or(QString());
    return !exec.isEmpty();
}

QString ExecValue(const QString& executablePath)
{
    // Inside double quotes the desktop entry rules escape ", `, $ and \ with a backslash and
    // write % as %% (field codes); the file format then doubles every backslash once more.
    QString quoted;
    // Example: a$b%c becomes a\$b%%c here, and StringValue then doubles the backslash, giving
    // "a\\$b%%c" in quotes.
    for (const QChar c : executablePath) {
        if (c == QLatin1Char('%')) {
            quoted += QLatin1Char('%');
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                   c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    return QLatin1Char('"') + StringValue(quoted) + QLatin1Char('"');
}

QString StringValue(const QString& text)
{
    QString value = text;
    // Backslashes are doubled before the control characters are replaced, so the backslashes added
    // for \n, \r and \t are not doubled again.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // Control characters as the file format writes them, so that the value stays on its line.
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    value.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    value.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return value;
}

Launcher ThisInstallation()
{
    if (AppFolder::IsSystemInstall()) {
        return {QStringLiteral("examora"), QString::fromLatin1(kDesktopId)};
    }
    const QString executable = AppFolder::ExecutablePath();
    // version is the folder holding the executable and versions is its parent. Example:
    // /opt/Examora.d/2/Examora gives versions /opt/Examora.d, then link /opt/Examora; if that link
    // resolves to /opt/Examora.d/2, the command is /opt/Examora/Examora.
    const QFileInfo version(QFileInfo(executable).path());
    const QString versions = version.path();
    if (versions.endsWith(QLatin1String(".d"))) {
        const QFileInfo link(versions.chopped(2));
        if (link.isSymLink() && link.canonicalFilePath() == version.canonicalFilePath()) {
            return {link.filePath() + QStringLiteral("/Examora"), QString::fromLatin1(kDesktopId)};
        }
    }
    const QString picture = AppFolder::Path() + QStringLiteral("skin/Examora.png");
    // The icon is the bundled picture's full path only when the file exists; empty makes Enable
    // write no Icon= line.
    return {executable, QFileInfo::exists(picture) ? picture : QString()};
}

WriteResult Enable(const Launcher& launcher)
{
    if (launcher.command.isEmpty()) {
        return WriteResult::Failed(QStringLiteral("no command"));
    }
    const QString path = EntryPath();
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(QFileInfo(path).path())) {
        return WriteResult::Failed(QStringLiteral("cannot make the folder of %1").arg(path));
    }
    QByteArray content = "[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=Examora\n"
                         "Exec=" +
                         ExecValue(launcher.command).toUtf8() +
                         "\nTryExec=" + StringValue(launcher.command).toUtf8() + "\n";
    if (!launcher.icon.isEmpty()) {
        content += "Icon=" + StringValue(launcher.icon).toUtf8() + "\n";
    }
    content += "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n";
    // A write that fails leaves the entry there was; one that succeeds must read back as written,
    // or it is no usable entry.
    if (WriteResult saved = AtomicFile::Write(path, content); !saved) {
        return saved;
    }
    QFile written(path);
    // A mismatch removes the new file, so IsEnabled does not report an entry that differs from
    // what was written.
    if (!written.open(QIODevice::ReadOnly) || written.readAll() != content) {
        written.close();
        QFile::remove(path);
        return WriteResult::Failed(QStringLiteral("%1 does not read back as written").arg(path));
    }
    return WriteResult::Done();
}

bool Disable()
{
    return QFile::remove(EntryPath());
}

} // namespace Autostart

/*
 * Reads, writes and deletes string values in one per-user INI file through IniFile, checking the
 * key path first so that a refused path never touches the file; reads and deletes load the file
 * afresh on each call.
 */
#include "platform/RegistryStore.h"

#include "platform/IniFile.h"
#include "platform/XdgPaths.h"

#include <QDir>
#include <QFileInfo>

namespace RegistryStore {

QString FilePath()
{
    return XdgPaths::ConfigHome() + QStringLiteral("/Examora/registry.ini");
}

bool IsValidKeyPath(const QString& keyPath)
{
    return !keyPath.isEmpty() && !keyPath.startsWith(QLatin1Char('\\'));
}

std::optional<QString> ReadString(const QString& keyPath, const QString& valueName)
{
    if (!IsValidKeyPath(keyPath)) {
        return std::nullopt;
    }
    auto value = IniFile::Load(FilePath()).Value(keyPath, valueName);
    // A value longer than kMaxValueUnits is reported as absent, as the registry's buffer could not
    // hold it: 255 UTF-16 units are returned, 256 are not.
    if (value && value->size() > kMaxValueUnits) {
        return std::nullopt;
    }
    return value;
}

WriteResult WriteString(const QString& keyPath, const QString& valueName, const QString& text)
{
    if (!IsValidKeyPath(keyPath)) {
        return WriteResult::Failed(QStringLiteral("no valid key path: %1").arg(keyPath));
    }
    const QString path = FilePath();
    // mkpath also succeeds when the folder already exists, so only a failure to create it stops
    // the write.
    if (!QDir().mkpath(QFileInfo(path).path())) {
        return WriteResult::Failed(QStringLiteral("cannot make the folder of %1").arg(path));
    }
    return IniFile::WriteString(path, keyPath, valueName, text);
}

bool DeleteValue(const QString& keyPath, const QString& valueName)
{
    if (!IsValidKeyPath(keyPath)) {
        return false;
    }
    IniFile ini = IniFile::Load(FilePath());
    // Checking first lets a missing value return false without the file being rewritten.
    if (!ini.Value(keyPath, valueName)) {
        return false;
    }
    ini.RemoveKey(keyPath, valueName);
    return ini.Save().Ok();
}

} // namespace RegistryStore

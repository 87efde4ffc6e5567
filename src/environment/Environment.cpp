/*
 * Holds the process-wide service settings and locates the settings file. A function-local record
 * starts as the compiled-in values. LoadEnvironmentSettings resets it and overlays address fields
 * from the profile chosen in the settings file. GetLogConfPath finds that file; for a system
 * install it is a per-user copy made once from the shipped file. The integer and string readers go
 * through that same path.
 */
#include "environment/Environment.h"

#include "environment/Deployment.h"
#include "platform/AppFolder.h"
#include "platform/IniFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>

namespace {

EnvironmentSettings& MutableSettings()
{
    // Built on first use, so GetEnvironmentSettings returns the compiled-in values even if
    // LoadEnvironmentSettings never runs.
    static EnvironmentSettings settings = CompiledInEnvironmentSettings();
    return settings;
}

} // namespace

const EnvironmentSettings& GetEnvironmentSettings()
{
    return MutableSettings();
}

EnvironmentSettings CompiledInEnvironmentSettings()
{
    // Aggregate initialisation follows the struct's member order, so the sign-on, question-bank
    // and analytics constants land in offcieDomain, homePageUrl and tikuDomain, in that order.
    return {Deployment::kSignOnApi,    Deployment::kQuestionBank, Deployment::kAnalyticsApi,
            Deployment::kVersionCheck, Deployment::kImServer,     Deployment::kImAppKey,
            Deployment::kSignSecret};
}

QString ProfileName(int envIndex)
{
    switch (envIndex) {
    case 0:
        return QStringLiteral("local");
    case 1:
        return QStringLiteral("test");
    case 2:
        return QStringLiteral("rd");
    case 3:
        return QStringLiteral("pro");
    default:
        return {};
    }
}

void LoadEnvironmentSettings()
{
    EnvironmentSettings& settings = MutableSettings();
    // Resetting first means a second call keeps no values from an earlier profile.
    settings = CompiledInEnvironmentSettings();

    const IniFile conf = IniFile::Load(GetLogConfPath());
    // A missing key reads as -1, which ProfileName maps to an empty name, so the compiled-in
    // values stand.
    const QString profile = ProfileName(conf.Int(QStringLiteral("global"), QStringLiteral("envIndex"), -1));
    if (profile.isEmpty()) {
        return;
    }
    // Each field's name is the file's section and the profile name is the key: with envIndex 1,
    // updateUrl comes from key "test" in section "updateUrl". imAppKey and signSecret are not
    // listed, so no profile changes them.
    const std::pair<const char*, std::string*> fields[] = {
        {"offcieDomain", &settings.offcieDomain}, {"updateUrl", &settings.updateUrl},
        {"homePageUrl", &settings.homePageUrl},   {"tikuDomain", &settings.tikuDomain},
        {"imServer", &settings.imServer},
    };
    for (const auto& [section, field] : fields) {
        const QString value = conf.String(QLatin1String(section), profile, QString());
        // An empty or missing entry leaves the compiled-in value.
        if (!value.isEmpty()) {
            *field = value.toStdString();
        }
    }
}

QString GetExeDir()
{
    return AppFolder::Path();
}

QString GetDataDir()
{
    return AppFolder::DataPath();
}

bool IsEarlierDevelopmentSettings(const QString& path)
{
    static const std::array<QByteArray, 2> kDevelopmentCopies = {
        QByteArrayLiteral("97634648cf7e705ea14033764996ead7452154f58b4f0203062eebcc0df14dba"),
        QByteArrayLiteral("d9c2cc48a3ad23038b301c3f32d5cbcdf94237946a8c0170a68fa3440e0f0163"),
    };
    QFile file(path);
    // An unreadable file, or one over 64 KiB, counts as no match, so GetLogConfPath keeps it.
    if (!file.open(QIODevice::ReadOnly) || file.size() > qint64{64} * 1024) {
        return false;
    }
    const QByteArray digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    return std::find(kDevelopmentCopies.begin(), kDevelopmentCopies.end(), digest) !=
           kDevelopmentCopies.end();
}

QString GetLogConfPath()
{
    QString shipped = GetExeDir() + QStringLiteral("OrvaLogConf.ini");
    if (!AppFolder::IsSystemInstall()) {
        return shipped;
    }
    // Worked out once per process: later calls return the same path without checking the files
    // again.
    static const QString path = [&shipped] {
        QString own = GetDataDir() + QStringLiteral("OrvaLogConf.ini");
        // A copy of the development settings that earlier packages shipped was never edited: it is
        // made again from the shipped settings.
        if (QFileInfo::exists(own) && !IsEarlierDevelopmentSettings(own)) {
            return own;
        }
        // Copied whole or not at all: the copy is made aside and renamed into place.
        const QString part = own + QStringLiteral(".part");
        // A leftover from an interrupted attempt is removed first, since QFile::copy does not
        // overwrite an existing file.
        QFile::remove(part);
        if (QFile::copy(shipped, part) &&
            QFile::setPermissions(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
            QFile::rename(part, own)) {
            return own;
        }
        // On any failed step the partial file is removed and the shipped file is read instead.
        QFile::remove(part);
        return shipped;
    }();
    return path;
}

int GetLogConfInt(const QString& section, const QString& key, int defaultValue)
{
    return IniFile::ReadInt(GetLogConfPath(), section, key, defaultValue);
}

QString GetLogConfString(const QString& section, const QString& key, const QString& defaultValue)
{
    return IniFile::ReadString(GetLogConfPath(), section, key, defaultValue);
}

std::string GetFileVersionString()
{
    // Both version strings come from the same build macro, so they are always equal.
    return EXAMORA_VERSION;
}

std::string GetProductVersionString()
{
    return EXAMORA_VERSION;
}

#include "settings/ConfigService.h"

#include "diag/Log.h"
#include "environment/Environment.h"
#include "platform/AppFolder.h"
#include "platform/Autostart.h"
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"
#include "settings/CredentialCache.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

const QString kMain = QStringLiteral("Main");
const QString kCurrentUser = QStringLiteral("CurrentUser");
const QString kUserName = QStringLiteral("userName");
const QString kRememberPwd = QStringLiteral("isRememberPwd");
const QString kAutoLogin = QStringLiteral("isAutoLogin");

QString UserSection(int index)
{
    return QStringLiteral("User_%1").arg(index);
}

constexpr int kDefaultMaxUser = 30;
// A hand-edited "MaxUser" of two billion would make every call walk two billion sections.
constexpr int kMaxUserLimit = 1000;

// "MaxUser" of section "Main": empty, missing or not a number counts as 30.
int MaxUser(const IniFile& users)
{
    const auto value = IniFile::ParseLeadingInt(users.String(kMain, QStringLiteral("MaxUser"), QString()));
    return std::min(value.value_or(kDefaultMaxUser), kMaxUserLimit);
}

// A flag: true when its leading number is non-zero; empty or not a number ("abc") is false.
bool IsSet(const QString& value)
{
    return IniFile::ParseLeadingInt(value).value_or(0) != 0;
}

bool Flag(const IniFile& users, const QString& section, const QString& key)
{
    return IsSet(users.String(section, key, QString()));
}

const QString kGeneration = QStringLiteral("credGen");

// The generation of a save: its time in milliseconds, and above every generation the file holds,
// so that a later save is newer even when the clock went back.
qint64 NewGeneration(const IniFile& users, int maxUser)
{
    qint64 newest = 0;
    for (int i = 0; i < maxUser; ++i) {
        newest = std::max(newest, users.String(UserSection(i), kGeneration, QString()).toLongLong());
    }
    // A hand-edited generation at the top of the range stays there rather than wrapping around.
    newest = std::min(newest, std::numeric_limits<qint64>::max() - 1);
    return std::max(QDateTime::currentMSecsSinceEpoch(), newest + 1);
}

bool HoldsCredentials(const SavedUser& user)
{
    return std::any_of(std::begin(kCredentialFields), std::end(kCredentialFields),
                       [&user](const auto& credential) { return !(user.*credential.second).isEmpty(); });
}

void CopyCredentials(const SavedUser& from, SavedUser& to)
{
    for (const auto& credential : kCredentialFields) {
        to.*credential.second = from.*credential.second;
    }
}

// An account number as the login window accepts it: 11 digits.
bool IsAccountNumber(const QString& userName)
{
    return userName.size() == 11 &&
           std::all_of(userName.cbegin(), userName.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Once the keyring holds an account's credentials, the file's copy of that same save goes.
void ClearFileCredentials(const QString& path, const QString& userName, qint64 generation)
{
    IniFile users = IniFile::Load(path);
    const int maxUser = MaxUser(users);
    for (int i = 0; i < maxUser; ++i) {
        const QString section = UserSection(i);
        if (users.String(section, kUserName, QString()) != userName) {
            continue;
        }
        if (users.String(section, kGeneration, QString()).toLongLong() != generation) {
            return; // saved again since: that save decides
        }
        for (const auto& [key, field] : kCredentialFields) {
            users.SetValue(section, QLatin1String(key), QString());
        }
        if (const WriteResult saved = users.Save(); !saved) {
            LOG_WARN << "orva.ini keeps a copy of credentials the keyring holds: " << saved.Reason();
        }
        return;
    }
}

// Hands an account's credentials, as the file holds them for that generation, to the keyring; the
// file keeps them until the keyring has them.
void MoveToKeyring(const QString& path, const SavedUser& user, qint64 generation)
{
    CredentialCache& cache = CredentialCache::Instance();
    if (cache.Storing(user.userName)) {
        return;
    }
    CredentialCache::Entry entry{{}, generation};
    CopyCredentials(user, entry.credentials);
    cache.Store(user.userName, entry, [path, userName = user.userName, generation](bool stored) {
        if (stored) {
            ClearFileCredentials(path, userName, generation);
        }
    });
}

// A write that failed leaves the file as it was; the log says which and why (a full disk, a
// folder that is gone or read-only). Values are not named: they may be credentials.
bool Saved(const WriteResult& outcome, const char* what)
{
    if (!outcome) {
        LOG_ERROR << what << " not saved: " << outcome.Reason();
    }
    return outcome.Ok();
}

} // namespace

CConfigService& CConfigService::Instance()
{
    // A system install makes the user's copy of OrvaLogConf.ini on its first read: before this.
    static const QString logConf = GetLogConfPath();
    static CConfigService instance(GetDataDir());
    return instance;
}

CConfigService::CConfigService(const QString& folder)
    : m_logConfPath(folder + QStringLiteral("OrvaLogConf.ini"))
    , m_usersIniPath(folder + QStringLiteral("orva.ini"))
{
    if (QFileInfo::exists(m_logConfPath)) {
        m_registryPath = GetLogConfString(QStringLiteral("Registry"), QStringLiteral("RegistryPath"),
                                          QStringLiteral("SOFTWARE\\Orva\\Examora"));
    }
}

int CConfigService::GetLogConfInt(const QString& section, const QString& key, int defaultValue) const
{
    return IniFile::ReadInt(m_logConfPath, section, key, defaultValue);
}

QString CConfigService::GetLogConfString(const QString& section, const QString& key,
                                         const QString& defaultValue) const
{
    return IniFile::ReadString(m_logConfPath, section, key, defaultValue);
}

QString CConfigService::GetUserString(const QString& section, const QString& key,
                                      const QString& defaultValue) const
{
    return IniFile::ReadString(m_usersIniPath, section, key, defaultValue);
}

QList<SavedUser> CConfigService::LoadUsers() const
{
    const IniFile users = IniFile::Load(m_usersIniPath);
    const QString currentUser = users.String(kMain, kCurrentUser, QString());
    const int maxUser = MaxUser(users);

    QList<SavedUser> list;
    std::optional<SavedUser> current;
    for (int i = 0; i < maxUser; ++i) {
        const QString section = UserSection(i);
        SavedUser user;
        user.userName = users.String(section, kUserName, QString());
        if (user.userName.isEmpty()) {
            continue;
        }
        if (!IsAccountNumber(user.userName)) {
            // Filled into the number field it would sign in as another account.
            LOG_WARN << "remembered account " << section << " is skipped: its number is not 11 digits";
            continue;
        }
        user.section = section;
        for (const auto& [key, field] : kCredentialFields) {
            user.*field = users.String(section, QLatin1String(key), QString());
        }
        user.isRememberPwd = Flag(users, section, kRememberPwd);
        user.isAutoLogin = Flag(users, section, kAutoLogin);
        TakeNewestCredentials(user, users.String(section, kGeneration, QString()).toLongLong());
        if (section == currentUser) {
            current = std::move(user);
        } else {
            list.prepend(std::move(user));
        }
    }
    if (current) {
        list.prepend(std::move(*current));
    }
    return list;
}

void CConfigService::TakeNewestCredentials(SavedUser& user, qint64 fileGeneration) const
{
    CredentialCache& cache = CredentialCache::Instance();
    CredentialCache::Entry kept;
    const CredentialCache::Known known = cache.Lookup(user.userName, &kept);
    const bool fileHolds = HoldsCredentials(user);
    if (!user.isRememberPwd) {
        // Nothing of an account whose password is not remembered belongs in the keyring.
        if (known == CredentialCache::Known::Present) {
            cache.Remove(user.userName);
        }
        return;
    }
    if (known == CredentialCache::Known::Present &&
        (kept.generation > fileGeneration || (kept.generation == fileGeneration && !fileHolds))) {
        CopyCredentials(kept.credentials, user);
        return;
    }
    // The file's copy is the newest (or the only one the keyring has answered about): the keyring
    // gets it, over an older entry of its own.
    if (known != CredentialCache::Known::Unknown && fileHolds) {
        MoveToKeyring(m_usersIniPath, user, fileGeneration);
    } else if (known == CredentialCache::Known::Present) {
        cache.Remove(user.userName);
    }
}

bool CConfigService::FetchKeyring(std::function<void()> done) const
{
    // Every account: one no longer remembered may have an entry left from a removal that failed.
    QStringList names;
    for (const SavedUser& user : LoadUsers()) {
        names << user.userName;
    }
    return CredentialCache::Instance().Fetch(names, std::move(done));
}

void CConfigService::SaveUser(const SavedUser& user)
{
    const QString& userName = user.userName;
    if (userName.isEmpty()) {
        return;
    }
    // One load and one atomic save: a kill in the middle leaves the old file or the new one.
    IniFile users = IniFile::Load(m_usersIniPath);
    const int maxUser = MaxUser(users);
    QString target;
    for (int i = 0; i < maxUser; ++i) {
        const QString section = UserSection(i);
        const QString name = users.String(section, kUserName, QString());
        if (name == userName) {
            target = section;
            break;
        }
        if (name.isEmpty() && target.isEmpty()) {
            target = section;
        }
    }
    if (target.isEmpty()) {
        target = UserSection(0);
    }

    users.SetValue(kMain, kCurrentUser, target);
    users.SetValue(target, kUserName, userName);
    const qint64 generation = SetCredentials(users, target, user, user.isRememberPwd);
    users.SetValue(target, kRememberPwd, user.isRememberPwd ? QStringLiteral("1") : QStringLiteral("0"));
    users.SetValue(target, kAutoLogin, user.isAutoLogin ? QStringLiteral("1") : QStringLiteral("0"));
    SaveCredentials(users, user, user.isRememberPwd, generation);
}

bool CConfigService::UpdatePassword(const QString& userName, const QString& userPwd)
{
    for (SavedUser user : LoadUsers()) {
        if (user.userName != userName || !user.isRememberPwd) {
            continue;
        }
        IniFile users = IniFile::Load(m_usersIniPath);
        user.userPwd = userPwd;
        SaveCredentials(users, user, true, SetCredentials(users, user.section, user, true));
        return true;
    }
    return false;
}

qint64 CConfigService::SetCredentials(IniFile& users, const QString& section, const SavedUser& given,
                                      bool remember)
{
    // The file always holds the newest credentials at once, under a new generation; the keyring
    // takes them over when it answers, and the file's copy goes then. A keyring that is away or
    // slow thus loses nothing and never answers with an older password than the file's.
    const qint64 generation = NewGeneration(users, MaxUser(users));
    for (const auto& [key, field] : kCredentialFields) {
        users.SetValue(section, QLatin1String(key), remember ? given.*field : QString());
    }
    users.SetValue(section, kGeneration, QString::number(generation));
    return generation;
}

void CConfigService::SaveCredentials(const IniFile& users, const SavedUser& given, bool remember,
                                     qint64 generation) const
{
    if (!Saved(users.Save(), "remembered account")) {
        return;
    }
    if (remember) {
        MoveToKeyring(m_usersIniPath, given, generation);
    } else {
        CredentialCache::Instance().Remove(given.userName);
    }
}

void CConfigService::DeleteUser(const QString& userName)
{
    IniFile users = IniFile::Load(m_usersIniPath);
    const int maxUser = MaxUser(users);
    for (int i = 0; i < maxUser; ++i) {
        const QString section = UserSection(i);
        const QString name = users.String(section, kUserName, QString());
        if (!name.isEmpty() && name == userName) {
            users.RemoveSection(section);
            // An account the file still lists keeps its credentials.
            if (Saved(users.Save(), "removal of a remembered account")) {
                CredentialCache::Instance().Remove(userName);
            }
            return;
        }
    }
}

bool CConfigService::IsRelogin() const
{
    return m_relogin.value_or(IsSet(GetLogConfString(kMain, QStringLiteral("isRelogin"), QString())));
}

bool CConfigService::SetRelogin(const QString& value)
{
    m_relogin = IsSet(value);
    return Saved(IniFile::WriteString(m_logConfPath, kMain, QStringLiteral("isRelogin"), value),
                 "relogin flag");
}

std::pair<bool, QString> CConfigService::ReadRegistryString(const QString& subkey,
                                                            const QString& valueName) const
{
    auto value = RegistryStore::ReadString(m_registryPath + QLatin1Char('\\') + subkey, valueName);
    return {value.has_value(), value.value_or(QString())};
}

bool CConfigService::WriteRegistryString(const QString& subkey, const QString& valueName, const QString& text)
{
    return Saved(RegistryStore::WriteString(m_registryPath + QLatin1Char('\\') + subkey, valueName, text),
                 "registry value");
}

bool CConfigService::IsWinHide(const QString& subkey) const
{
    const auto [found, text] = ReadRegistryString(subkey, QStringLiteral("WinHide"));
    return found && !text.isEmpty() && IniFile::ParseInt(text, 0) > 0;
}

bool CConfigService::SetWinHide(const QString& subkey, bool hide)
{
    return WriteRegistryString(subkey, QStringLiteral("WinHide"),
                               hide ? QStringLiteral("1") : QStringLiteral("0"));
}

bool CConfigService::IsAutoStart() const
{
    return Autostart::IsEnabled();
}

bool CConfigService::SetAutoStart(bool enable)
{
    if (!enable) {
        return Autostart::Disable();
    }
    return Saved(Autostart::Enable(Autostart::ThisInstallation()), "start with the session");
}

namespace {

const QString kPreferences = QStringLiteral("Preferences");
const QString kSoundVolume = QStringLiteral("SoundVolume");
const QString kSoundDevice = QStringLiteral("SoundDevice");

} // namespace

int CConfigService::GetSoundVolume() const
{
    bool number = false;
    const int volume = GetUserString(kPreferences, kSoundVolume, QString()).trimmed().toInt(&number);
    return number && volume >= 0 && volume <= 100 ? volume : 100;
}

bool CConfigService::SetSoundVolume(int percent)
{
    return Saved(IniFile::WriteString(m_usersIniPath, kPreferences, kSoundVolume,
                                      QString::number(std::clamp(percent, 0, 100))),
                 "sound volume");
}

QString CConfigService::GetSoundDevice() const
{
    return GetUserString(kPreferences, kSoundDevice, QString());
}

bool CConfigService::SetSoundDevice(const QString& name)
{
    return Saved(IniFile::WriteString(m_usersIniPath, kPreferences, kSoundDevice, name),
                 "sound output device");
}

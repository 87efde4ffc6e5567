#pragma once

#include "settings/SavedUser.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class IniFile;

// The client's settings store: the remembered accounts of orva.ini, the preferences of
// OrvaLogConf.ini and the per-user registry values (hide on close, start with the session).
// The files are not cached: every call reads or writes them at that moment, so hand edits count at
// once. Writes replace a file atomically. Remembered credentials live in the desktop keyring, keyed
// by the account's number, where one answers; "orva.ini" keeps their keys empty then. The keyring
// is only ever asked on its own thread (CredentialCache): a save writes the file at once and the
// keyring takes the credentials over when it answers; each copy carries the generation of its save
// and a load takes the newest.
class CConfigService
{
public:
    // The process-wide object, on the application folder.
    static CConfigService& Instance();

    // A store on another folder (ending in "/"): the files are folder + "orva.ini" and
    // folder + "OrvaLogConf.ini".
    explicit CConfigService(const QString& folder);

    [[nodiscard]] const QString& RegistryPath() const { return m_registryPath; }

    [[nodiscard]] int GetLogConfInt(const QString& section, const QString& key, int defaultValue) const;
    [[nodiscard]] QString GetLogConfString(const QString& section, const QString& key,
                                           const QString& defaultValue) const;
    [[nodiscard]] QString GetUserString(const QString& section, const QString& key,
                                        const QString& defaultValue) const;

    // The current user first (when "CurrentUser" names a used section), then the others in
    // descending section order; sections whose number is not 11 digits are skipped. Credentials
    // kept in the keyring are filled in as far as FetchKeyring has read them by now.
    [[nodiscard]] QList<SavedUser> LoadUsers() const;
    // Reads the keyring entries of the accounts not read yet, on the keyring thread;
    // done runs on the UI thread when they are in (LoadUsers then has them). False, and done is not
    // called, when there is nothing left to read.
    bool FetchKeyring(std::function<void()> done) const;
    // Records a sign-in in the user's section (or the first free one, or "User_0"; user.section is
    // not looked at) and makes it the current user; without isRememberPwd the five credential keys
    // are written empty.
    void SaveUser(const SavedUser& user);
    // The new password of a remembered account (after a reset); false when the account is not
    // remembered with its password.
    bool UpdatePassword(const QString& userName, const QString& userPwd);
    // Removes the first section holding that user name. "CurrentUser" is left as it is.
    void DeleteUser(const QString& userName);

    // The switch of a change of user ("1": the remembered account does not sign in by itself).
    // What was set holds for this process whether or not it reached the file: on a full disk the
    // next student still cannot be signed in as the previous one. False when it was not saved
    // (the log says why).
    [[nodiscard]] bool IsRelogin() const;
    bool SetRelogin(const QString& value);

    // A registry string below registryPath + "\" + subkey: found flag and text.
    [[nodiscard]] std::pair<bool, QString> ReadRegistryString(const QString& subkey,
                                                              const QString& valueName) const;
    [[nodiscard]] bool WriteRegistryString(const QString& subkey, const QString& valueName,
                                           const QString& text);

    // The registry subkey of the close-to-tray preference.
    static inline const QString kWinHideKey = QStringLiteral("OrvaWinHide");
    [[nodiscard]] bool IsWinHide(const QString& subkey) const;
    [[nodiscard]] bool SetWinHide(const QString& subkey, bool hide);

    [[nodiscard]] bool IsAutoStart() const;
    [[nodiscard]] bool SetAutoStart(bool enable);

    // The sound check's choices, kept in the users file's [Preferences]: the volume of every
    // playback, 0 to 100 (100 when unset or unreadable), and the output device by SDL's name
    // (empty: the system's default).
    [[nodiscard]] int GetSoundVolume() const;
    [[nodiscard]] bool SetSoundVolume(int percent);
    [[nodiscard]] QString GetSoundDevice() const;
    [[nodiscard]] bool SetSoundDevice(const QString& name);

private:
    void TakeNewestCredentials(SavedUser& user, qint64 fileGeneration) const;
    // Sets a section's credential keys (empty unless remembered) under a new generation, which it
    // answers; SaveCredentials then saves the file and hands them to the keyring.
    static qint64 SetCredentials(IniFile& users, const QString& section, const SavedUser& given,
                                 bool remember);
    void SaveCredentials(const IniFile& users, const SavedUser& given, bool remember,
                         qint64 generation) const;

    QString m_registryPath;
    QString m_logConfPath;
    QString m_usersIniPath;
    // The switch as this process last set it; unset until it does.
    std::optional<bool> m_relogin;
};

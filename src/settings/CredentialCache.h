#pragma once

#include "settings/SavedUser.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// What the desktop keyring holds for the remembered accounts, as far as this process has read it:
// read on the keyring thread (never the UI thread), with one deadline for a whole read, and kept
// for the process's lifetime. Writes and removals go through it too, so that it stays what the
// keyring holds. Used on the UI thread only.
class CredentialCache
{
public:
    // A whole read gives up after this long; accounts not read by then stay unknown.
    static constexpr int kReadDeadlineMs = 2000;
    static constexpr int kWriteTimeoutMs = 5000;

    // One account's entry: the five credential fields of SavedUser and the generation of the save
    // that wrote them (0 for an entry of a version that kept none).
    struct Entry
    {
        SavedUser credentials;
        qint64 generation = 0;
    };
    enum class Known
    {
        Unknown, // not read yet, or no keyring answered
        Absent,  // the keyring answered and holds no entry
        Present,
    };

    static CredentialCache& Instance();

    [[nodiscard]] Known Lookup(const QString& userName, Entry* entry = nullptr) const;
    // Reads the accounts not known yet; done runs on the UI thread when no read of them is on its
    // way any more. False, and done is not called, when every account is known already.
    bool Fetch(const QStringList& userNames, std::function<void()> done);
    // Writes an entry (done(true) once the keyring holds it) or removes one.
    void Store(const QString& userName, const Entry& entry, std::function<void(bool stored)> done);
    void Remove(const QString& userName);
    // True while a write of that account is on its way.
    [[nodiscard]] bool Storing(const QString& userName) const { return m_storing.contains(userName); }
    // Forgets what was read, so that the next Fetch asks the keyring again.
    void Clear();

    // The keyring entry's text: a JSON object of the five keys and "generation".
    [[nodiscard]] static QString EntryText(const Entry& entry);
    [[nodiscard]] static std::optional<Entry> ParseEntry(const QString& text);

    CredentialCache(const CredentialCache&) = delete;
    CredentialCache& operator=(const CredentialCache&) = delete;

private:
    CredentialCache() = default;

    QHash<QString, std::optional<Entry>> m_known; // nullopt: the keyring holds no entry
    QSet<QString> m_reading;
    QSet<QString> m_storing;
    std::vector<std::function<void()>> m_waiting;
    QObject m_context; // results come back on the UI thread through it
};

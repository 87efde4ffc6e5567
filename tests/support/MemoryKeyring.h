#pragma once

#include "platform/Keyring.h"

#include <QMap>

#include <mutex>

// A keyring in memory in the desktop keyring's place (Keyring::SetBackend), for tests that check
// what the client keeps in a keyring without a session bus. While away, it answers as a desktop
// without a keyring does.
class MemoryKeyring final : public Keyring::Backend
{
public:
    Keyring::Result Read(const QString& key, int /*timeoutMs*/) override
    {
        const std::lock_guard lock(m_mutex);
        if (m_away) {
            return Away();
        }
        const auto found = m_entries.constFind(key);
        return found == m_entries.cend() ? Keyring::Result{Keyring::Status::NotFound, {}, {}}
                                         : Keyring::Result{Keyring::Status::Ok, *found, {}};
    }
    Keyring::Result Write(const QString& key, const QString& secret, int /*timeoutMs*/) override
    {
        const std::lock_guard lock(m_mutex);
        if (m_away) {
            return Away();
        }
        m_entries.insert(key, secret);
        return {Keyring::Status::Ok, {}, {}};
    }
    Keyring::Result Remove(const QString& key, int /*timeoutMs*/) override
    {
        const std::lock_guard lock(m_mutex);
        if (m_away) {
            return Away();
        }
        m_entries.remove(key);
        return {Keyring::Status::Ok, {}, {}};
    }
    void SetAway(bool away)
    {
        const std::lock_guard lock(m_mutex);
        m_away = away;
    }

private:
    static Keyring::Result Away()
    {
        return {Keyring::Status::NoKeyring, {}, QStringLiteral("no session bus")};
    }

    std::mutex m_mutex;
    QMap<QString, QString> m_entries;
    bool m_away = false;
};

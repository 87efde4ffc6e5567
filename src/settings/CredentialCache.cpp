/*
 * Keeps, on the UI thread, what the keyring answered for each remembered account. Fetch hands the
 * names that are neither known nor being read to the keyring worker as one read under a shared
 * deadline. Its finish lambda, run back through m_context, moves the answers into m_known and
 * calls every waiting callback once m_reading is empty. Store and Remove run a single keyring call
 * on the same worker and change m_known only when it succeeds. m_storing marks the accounts whose
 * write is still on its way, so a read or removal that ends meanwhile leaves their entry to the
 * write.
 */
#include "settings/CredentialCache.h"

#include "diag/Log.h"
#include "platform/Keyring.h"
#include "platform/KeyringWorker.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace {

// The key of the save generation in the JSON entry, beside the five credential keys.
const QLatin1String kGeneration("generation");

// The answers of one read: an entry, known absent (nullopt), or missing from the map when the
// keyring gave no answer for that account.
using ReadResult = QHash<QString, std::optional<CredentialCache::Entry>>;

} // namespace

CredentialCache& CredentialCache::Instance()
{
    static CredentialCache cache;
    return cache;
}

CredentialCache::Known CredentialCache::Lookup(const QString& userName, Entry* entry) const
{
    // Unknown when no answer is recorded, Absent for a recorded nullopt; entry is filled only when
    // Present and not null.
    const auto found = m_known.constFind(userName);
    if (found == m_known.cend()) {
        return Known::Unknown;
    }
    if (!found->has_value()) {
        return Known::Absent;
    }
    if (entry != nullptr) {
        *entry = **found;
    }
    return Known::Present;
}

bool CredentialCache::Fetch(const QStringList& userNames, std::function<void()> done)
{
    QStringList wanted;
    bool beingRead = false;
    for (const QString& name : userNames) {
        beingRead = beingRead || m_reading.contains(name);
        // wanted skips names already known, already being read, or repeated in userNames;
        // beingRead makes done wait for a read another caller started.
        if (!m_known.contains(name) && !m_reading.contains(name) && !wanted.contains(name)) {
            wanted << name;
        }
    }
    if (wanted.isEmpty() && !beingRead) {
        return false;
    }
    // Told when no read is on its way any more: this one, or one another window started.
    m_waiting.push_back(std::move(done));
    // Nothing new to read, but a read of one of these names is on its way: done waits in m_waiting
    // for it.
    if (wanted.isEmpty()) {
        return true;
    }
    const auto read = [wanted] {
        ReadResult result;
        QElapsedTimer clock;
        clock.start();
        for (const QString& name : wanted) {
            // One deadline for the whole loop: if the first two reads took 1500 ms, the third gets
            // 500 ms; once 2000 ms are spent the rest get no answer and stay Unknown.
            const qint64 left = kReadDeadlineMs - clock.elapsed();
            if (left <= 0) {
                LOG_WARN << "the keyring read of the remembered accounts ran out of time";
                break;
            }
            const Keyring::Result kept = Keyring::Read(name, static_cast<int>(left));
            if (kept.status == Keyring::Status::NotFound) {
                result.insert(name, std::nullopt);
            } else if (kept.status == Keyring::Status::Ok) {
                if (auto entry = ParseEntry(kept.secret)) {
                    result.insert(name, entry);
                } else {
                    LOG_WARN << "the keyring entry of a remembered account is unreadable; using orva.ini";
                    result.insert(name, std::nullopt);
                }
            } else {
                // No keyring here: asking for the others would only give the same answer.
                LOG_INFO << "remembered accounts not read from the keyring: " << kept.error;
                break;
            }
        }
        return result;
    };
    // Marked before Run, so a Fetch made meanwhile joins this read instead of starting another.
    for (const QString& name : wanted) {
        m_reading.insert(name);
    }
    const auto finish = [this, wanted](ReadResult result) {
        for (const QString& name : wanted) {
            m_reading.remove(name);
        }
        // The result may be partial or empty; names missing from it leave m_reading still unknown,
        // so a later Fetch asks for them again.
        for (auto it = result.begin(); it != result.end(); ++it) {
            // A write that ended after the read began knows better.
            if (!m_storing.contains(it.key())) {
                m_known.insert(it.key(), it.value());
            }
        }
        if (m_reading.isEmpty()) {
            // std::exchange empties m_waiting before the calls, so a waiter that calls Fetch
            // queues into a fresh list.
            for (const auto& waiter : std::exchange(m_waiting, {})) {
                waiter();
            }
        }
    };
    if (!KeyringWorker::Instance().Run<ReadResult>(read, &m_context, finish)) {
        // The worker did not take the task: finishing with no answers still clears m_reading and
        // releases the waiters.
        finish({});
    }
    return true;
}

void CredentialCache::Store(const QString& userName, const Entry& entry, std::function<void(bool)> done)
{
    const QString text = EntryText(entry);
    // Set before the write starts, so a Fetch or Remove that finishes meanwhile does not overwrite
    // m_known.
    m_storing.insert(userName);
    const auto write = [userName, text] {
        const Keyring::Result stored = Keyring::Write(userName, text, kWriteTimeoutMs);
        if (stored.status != Keyring::Status::Ok) {
            LOG_INFO << "no keyring for the remembered account (" << stored.error
                     << "); keeping it in orva.ini";
        }
        return stored.status == Keyring::Status::Ok;
    };
    const auto finish = [this, userName, entry, done = std::move(done)](bool stored) {
        m_storing.remove(userName);
        // On failure m_known keeps what it had; done is told either way.
        if (stored) {
            m_known.insert(userName, entry);
        }
        done(stored);
    };
    if (!KeyringWorker::Instance().Run<bool>(write, &m_context, finish)) {
        finish(false);
    }
}

void CredentialCache::Remove(const QString& userName)
{
    const auto remove = [userName] {
        const Keyring::Result removed = Keyring::Remove(userName, kWriteTimeoutMs);
        if (removed.status == Keyring::Status::Failed) {
            LOG_WARN << "the keyring entry of an account could not be removed: " << removed.error;
        }
        return removed.status == Keyring::Status::Ok;
    };
    (void)KeyringWorker::Instance().Run<bool>(remove, &m_context, [this, userName](bool removed) {
        // Only an Ok removal records the account as Absent.
        if (removed && !m_storing.contains(userName)) {
            m_known.insert(userName, std::nullopt);
        }
    });
}

void CredentialCache::Clear()
{
    // Reads and writes already on their way still insert their results afterwards.
    m_known.clear();
}

QString CredentialCache::EntryText(const Entry& entry)
{
    QJsonObject object;
    for (const auto& [key, field] : kCredentialFields) {
        object.insert(QLatin1String(key), entry.credentials.*field);
    }
    // Kept as a JSON number (a double), exact up to 2^53.
    object.insert(kGeneration, static_cast<double>(entry.generation));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<CredentialCache::Entry> CredentialCache::ParseEntry(const QString& text)
{
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    // Invalid JSON, a non-object or {} all come back empty and count as unreadable.
    if (object.isEmpty()) {
        return std::nullopt;
    }
    Entry entry;
    for (const auto& [key, field] : kCredentialFields) {
        entry.credentials.*field = object.value(QLatin1String(key)).toString();
    }
    // A missing generation reads as 0, and missing credential keys as empty strings.
    entry.generation = static_cast<qint64>(object.value(kGeneration).toDouble(0));
    return entry;
}

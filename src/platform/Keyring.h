#pragma once

#include <QString>

#include <memory>

// The desktop's keyring (the Secret Service of GNOME Keyring or KWallet, through QtKeychain) for
// the client's credentials, under the service name "Examora". Each call waits for the keyring's
// answer, at most timeoutMs, on a loop of its own: call it from the keyring thread (KeyringWorker)
// only, never from the UI thread (the keyring library keeps one job queue and must stay on the
// thread that first used it). Without a session bus, or with no keyring behind it, calls answer
// NoKeyring at once and callers keep their secrets where they kept them before.
namespace Keyring {

inline constexpr int kTimeoutMs = 5000;

enum class Status
{
    Ok,
    NotFound,  // the keyring answers but holds no such entry
    NoKeyring, // no session bus, or no keyring behind it
    Failed,    // the keyring refused or did not answer in time; error says why
};

struct Result
{
    Status status = Status::NoKeyring;
    QString secret; // Read only
    QString error;  // never holds a secret
};

// Where the calls below go: the desktop's keyring, unless something else was put in its place.
class Backend
{
public:
    virtual ~Backend() = default;
    virtual Result Read(const QString& key, int timeoutMs) = 0;
    virtual Result Write(const QString& key, const QString& secret, int timeoutMs) = 0;
    virtual Result Remove(const QString& key, int timeoutMs) = 0;
};

// Puts another store in the desktop keyring's place for the rest of the process (tests: a keyring
// in memory); nullptr puts the desktop's back.
void SetBackend(std::shared_ptr<Backend> backend);

[[nodiscard]] Result Read(const QString& key, int timeoutMs = kTimeoutMs);
[[nodiscard]] Result Write(const QString& key, const QString& secret, int timeoutMs = kTimeoutMs);
// Ok also when there was no such entry.
[[nodiscard]] Result Remove(const QString& key, int timeoutMs = kTimeoutMs);

} // namespace Keyring

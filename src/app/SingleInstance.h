#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class InstanceLock;
class QLocalServer;

// One running client per user: the first instance holds the per-user lock and, once its window is
// shown, listens on a per-user local socket; a later start that finds the lock held asks that
// socket to bring the window forward and leaves. Lock and socket live in a folder only this user
// can reach, and either side talks only to a peer of the same user.
class SingleInstance
{
public:
    // Examora.sock in the user's private runtime folder; empty when there is none.
    [[nodiscard]] static QString DefaultServerPath();

    // How long a later start waits for the first instance to answer (it may still be starting).
    static constexpr std::chrono::milliseconds kDefaultPatience{10000};

    SingleInstance(const QString& lockPath, QString serverPath,
                   std::chrono::milliseconds patience = kDefaultPatience);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Outcome
    {
        Start,   // this is the first instance (or the rule cannot be kept): go on starting
        Handed,  // the running instance came forward: leave
        Blocked, // an instance holds the lock and never answered: leave, saying so
    };

    [[nodiscard]] Outcome Check();

    // Starts answering later starts: raiseWindow runs on this thread for each of them, and the
    // answer goes out once it has returned. Only the holder of the lock listens. Needs the
    // thread's event loop.
    [[nodiscard]] bool Listen(std::function<void()> raiseWindow);

private:
    // Asks the running instance to come forward; true when it answered that it did.
    [[nodiscard]] bool AskToRaise() const;

    std::unique_ptr<InstanceLock> m_lock;
    QString m_serverPath;
    std::chrono::milliseconds m_patience;
    bool m_holdsLock = false;
    std::unique_ptr<QLocalServer> m_server;
};

// The process-wide rule on the default lock file and socket.
[[nodiscard]] SingleInstance::Outcome CheckSingleInstance();
[[nodiscard]] bool StartInstanceListener(std::function<void()> raiseWindow);

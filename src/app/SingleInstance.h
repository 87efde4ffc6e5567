#pragma once

#include <QByteArray>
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
    // What a later start hands over so that the running client may take the focus: the launcher's
    // activation token on Wayland (XDG_ACTIVATION_TOKEN) or its startup id on X11
    // (DESKTOP_STARTUP_ID), when it had one.
    struct Activation
    {
        enum class Kind
        {
            None,
            XdgActivation,
            StartupId,
        };
        Kind kind = Kind::None;
        QByteArray token;
    };
    // The longest token passed on; a longer one, or one with spaces or control characters, is not.
    static constexpr int kMaxToken = 256;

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

    // Starts answering later starts: raiseWindow runs on this thread for each of them, with what
    // that start handed over, and the answer goes out once it has returned. Only the holder of the
    // lock listens. Needs the thread's event loop.
    [[nodiscard]] bool Listen(std::function<void(const Activation&)> raiseWindow);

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
[[nodiscard]] bool StartInstanceListener(std::function<void(const SingleInstance::Activation&)> raiseWindow);

#pragma once

#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

class QThread;

// The one thread the keyring is asked on, so that a keyring that is slow or does not answer never
// holds up a window. Jobs run one after another in the order posted; each answers the thread that
// posted it through a context object living there (a result for a context that is gone is dropped).
// The thread ends with the application object; jobs still queued then are dropped, so callers keep
// the truth where it survives that (the users file) and the keyring as the better copy.
class KeyringWorker
{
public:
    static KeyringWorker& Instance();

    // Runs work on the keyring thread, then done on context's thread with work's result. False
    // (and nothing runs) without an application object to tie the thread to.
    template <typename Result>
    bool Run(std::function<Result()> work, QObject* context, std::function<void(Result)> done)
    {
        return Post([work = std::move(work), context, done = std::move(done)]() mutable {
            Result result = work();
            QMetaObject::invokeMethod(
                context,
                [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
                Qt::QueuedConnection);
        });
    }

    KeyringWorker(const KeyringWorker&) = delete;
    KeyringWorker& operator=(const KeyringWorker&) = delete;

private:
    KeyringWorker() = default;
    bool Post(std::function<void()> job);
    // On the keyring thread: runs the queued jobs one at a time. A keyring call waits on a loop of
    // its own, which may enter here again; that entry leaves the queue to the outer one, so jobs
    // never overlap and keep their order.
    void Pump();
    static void Stop();

    QThread* m_thread = nullptr;
    QObject* m_context = nullptr; // lives on m_thread
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs; // guarded by m_mutex
    std::atomic<bool> m_stopping = false;
    bool m_pumping = false; // keyring thread only
};

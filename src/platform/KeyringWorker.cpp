#include "platform/KeyringWorker.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// How long the application's end waits for a keyring call in progress to give up.
constexpr unsigned long kStopWaitMs = 3000;

} // namespace

KeyringWorker& KeyringWorker::Instance()
{
    static KeyringWorker worker;
    return worker;
}

bool KeyringWorker::Post(std::function<void()> job)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() != application->thread()) {
        return false;
    }
    if (m_thread == nullptr) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("keyring"));
        m_context = new QObject;
        m_context->moveToThread(m_thread);
        QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_stopping = false;
        m_thread->start();
        qAddPostRoutine(&KeyringWorker::Stop);
    }
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    return QMetaObject::invokeMethod(
        m_context, [this] { Pump(); }, Qt::QueuedConnection);
}

void KeyringWorker::Pump()
{
    if (m_pumping) {
        return;
    }
    m_pumping = true;
    while (!m_stopping) {
        std::function<void()> job;
        {
            const std::lock_guard lock(m_mutex);
            if (m_jobs.empty()) {
                break;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
    m_pumping = false;
}

void KeyringWorker::Stop()
{
    KeyringWorker& worker = Instance();
    if (worker.m_thread == nullptr) {
        return;
    }
    // Ends the call in progress (its loop too) and drops what is queued.
    worker.m_stopping = true;
    worker.m_thread->quit();
    if (worker.m_thread->wait(kStopWaitMs)) {
        delete worker.m_thread;
    }
    // A thread stuck in the keyring library is left to the process's end rather than destroyed
    // while it runs.
    worker.m_thread = nullptr;
    worker.m_context = nullptr;
    const std::lock_guard lock(worker.m_mutex);
    worker.m_jobs.clear();
}

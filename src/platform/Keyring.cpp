/*
 * Each call goes either to a backend set through SetBackend or to a QtKeychain job for the service
 * name. Read, Write and Remove first ask OtherBackend. Without a backend, MakeJob builds a job, or
 * refuses when there is no application object or no session bus. Run then starts the job and waits
 * on a local event loop until the job finishes or the timer fires, and turns the keyring's error
 * codes into a Status.
 */
#include "platform/Keyring.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <mutex>

#include <qt6keychain/keychain.h>

namespace Keyring {

namespace {

const QString kService = QStringLiteral("Examora");

// A session bus to ask: named by the environment or at its standard place. Without one, the
// keyring library would try to launch a bus of its own, which takes time and helps nobody.
bool HasSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The standard place is the bus socket in XDG_RUNTIME_DIR; an unset runtime folder gives false
    // rather than testing "/bus" at the root.
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

// Runs the job on a loop of its own until it finishes or the time is up.
Result Run(QKeychain::Job* job, int timeoutMs)
{
    // The job deletes itself once finished, so Run never frees it; with the insecure fallback off,
    // QtKeychain cannot store the secret anywhere but a real keyring.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    Result result;
    QEventLoop loop;
    bool finished = false;
    // The lambda captures locals by reference but is connected with the loop as context, so a
    // finished signal that comes after Run has returned no longer reaches it.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        finished = true;
        switch (done->error()) {
        case QKeychain::NoError:
            result.status = Status::Ok;
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) {
                result.secret = read->textData();
            }
            break;
        case QKeychain::EntryNotFound:
            result.status = Status::NotFound;
            break;
        case QKeychain::NoBackendAvailable:
            result.status = Status::NoKeyring;
            result.error = done->errorString();
            break;
        default:
            result.status = Status::Failed;
            result.error = done->errorString();
            break;
        }
        loop.quit();
    });
    // The timer is tied to the loop, so it can only end this wait; a negative timeout is treated
    // as 0.
    QTimer::singleShot(std::max(timeoutMs, 0), &loop, &QEventLoop::quit);
    job->start();
    // The check covers a job that already finished inside start(); entering the loop then would
    // sit out the whole timeout.
    if (!finished) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // Still unfinished means the loop ended another way, by the timer or a quit from outside; the
    // job may still run and delete itself, but its answer is lost.
    if (!finished) {
        result.status = Status::Failed;
        result.error = QStringLiteral("the keyring did not answer within %1 ms").arg(timeoutMs);
    }
    return result;
}

// Null when no keyring can be asked from here.
template <typename Job>
Job* MakeJob(const QString& key, Result& refusal)
{
    if (QCoreApplication::instance() == nullptr) {
        refusal.error = QStringLiteral("no application object to wait for the keyring on");
        return nullptr;
    }
    if (!HasSessionBus()) {
        refusal.error = QStringLiteral("no session bus");
        return nullptr;
    }
    auto* job = new Job(kService);
    job->setKey(key);
    return job;
}

std::mutex g_backendMutex;
std::shared_ptr<Backend> g_backend;

std::shared_ptr<Backend> OtherBackend()
{
    // The pointer is copied under the lock, so the caller keeps the backend alive for its call
    // even if SetBackend replaces it meanwhile.
    const std::lock_guard lock(g_backendMutex);
    return g_backend;
}

} // namespace

void SetBackend(std::shared_ptr<Backend> backend)
{
    const std::lock_guard lock(g_backendMutex);
    g_backend = std::move(backend);
}

Result Read(const QString& key, int timeoutMs)
{
    if (const auto other = OtherBackend()) {
        return other->Read(key, timeoutMs);
    }
    Result refusal;
    auto* job = MakeJob<QKeychain::ReadPasswordJob>(key, refusal);
    // A refusal keeps Result's default status, NoKeyring, and carries the reason MakeJob wrote.
    return job != nullptr ? Run(job, timeoutMs) : refusal;
}

Result Write(const QString& key, const QString& secret, int timeoutMs)
{
    if (const auto other = OtherBackend()) {
        return other->Write(key, secret, timeoutMs);
    }
    Result refusal;
    auto* job = MakeJob<QKeychain::WritePasswordJob>(key, refusal);
    if (job == nullptr) {
        return refusal;
    }
    job->setTextData(secret);
    return Run(job, timeoutMs);
}

Result Remove(const QString& key, int timeoutMs)
{
    if (const auto other = OtherBackend()) {
        return other->Remove(key, timeoutMs);
    }
    Result refusal;
    auto* job = MakeJob<QKeychain::DeletePasswordJob>(key, refusal);
    if (job == nullptr) {
        return refusal;
    }
    Result result = Run(job, timeoutMs);
    // A missing entry already leaves nothing to remove, so NotFound is reported as Ok.
    if (result.status == Status::NotFound) {
        result.status = Status::Ok;
    }
    return result;
}

} // namespace Keyring

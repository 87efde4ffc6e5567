#pragma once

#include "update/UpdateCheck.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace UpdateCheck {

// The decision of one version check, which may come before start-up stops waiting for it or long
// after (a version address that answers nothing keeps the request open for the transport's whole
// time limit). Completed once, on the transport's thread; read by start-up on the main thread.
class PendingDecision
{
public:
    // The completion: wakes a waiter, or hands the decision to the late handler when there is one.
    void Complete(const Decision& decision);

    // Waits at most timeout; the decision when it has come by then.
    [[nodiscard]] std::optional<Decision> WaitFor(std::chrono::milliseconds timeout);

    // For a decision that comes after WaitFor gave up: late runs once with it, on the completing
    // thread, or here and now when it has come meanwhile. It must only hand the decision on.
    void WhenLate(std::function<void(const Decision&)> late);

    // No late handler runs once this has returned (the receiver of its hand-over is going).
    void Abandon();

private:
    std::mutex m_mutex;
    std::condition_variable m_completed;
    std::optional<Decision> m_decision;
    std::function<void(const Decision&)> m_late;
};

} // namespace UpdateCheck

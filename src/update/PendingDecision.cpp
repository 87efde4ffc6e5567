/*
 * One mutex guards both the decision and the late handler, so completing, waiting, handing over
 * and abandoning never interleave. The first completed decision is kept for good, and WaitFor and
 * WhenLate both read that one.
 */
#include "update/PendingDecision.h"

namespace UpdateCheck {

void PendingDecision::Complete(const Decision& decision)
{
    const std::lock_guard lock(m_mutex);
    // A second completion is ignored, so the first decision stands.
    if (m_decision.has_value()) {
        return;
    }
    m_decision = decision;
    m_completed.notify_all();
    // Called under the lock, so that Abandon cannot return while it runs.
    if (m_late) {
        m_late(decision);
        m_late = nullptr;
    }
}

std::optional<Decision> PendingDecision::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    m_completed.wait_for(lock, timeout, [this] { return m_decision.has_value(); });
    return m_decision;
}

void PendingDecision::WhenLate(std::function<void(const Decision&)> late)
{
    const std::lock_guard lock(m_mutex);
    if (m_decision.has_value()) {
        // The decision is already here, so the handler runs on the caller's thread, under the
        // lock.
        late(*m_decision);
        return;
    }
    m_late = std::move(late);
}

void PendingDecision::Abandon()
{
    const std::lock_guard lock(m_mutex);
    m_late = nullptr;
}

} // namespace UpdateCheck

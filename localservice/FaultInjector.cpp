/*
 * Keeps armed faults per path and counts them down as requests take them; one mutex guards both
 * the map and the stopping flag that Delay waits on.
 */
#include "FaultInjector.h"

void FaultInjector::Arm(const std::string& path, const Fault& fault)
{
    const std::lock_guard lock(m_mutex);
    if (fault.count <= 0) {
        m_faults.erase(path);
    } else {
        m_faults[path] = fault;
    }
}

std::optional<FaultInjector::Fault> FaultInjector::Take(const std::string& path)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_faults.find(path);
    if (found == m_faults.end()) {
        return std::nullopt;
    }
    Fault fault = found->second;
    // The copy taken before the count-down is returned: with count 2, two requests get the fault
    // and the second one erases it.
    if (--found->second.count == 0) {
        m_faults.erase(found);
    }
    return fault;
}

bool FaultInjector::Delay(int ms)
{
    std::unique_lock lock(m_mutex);
    return !m_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void FaultInjector::Stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
}

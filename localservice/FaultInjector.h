#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// Faults that tests ask for: the next N requests on a path are delayed, answered with another
// HTTP status, or given a malformed, empty or given body instead of the real answer.
class FaultInjector
{
public:
    enum class Body
    {
        Real,
        Malformed,
        Empty,
        Given // the text the test gave
    };
    struct Fault
    {
        int delayMs = 0;
        int status = 0; // 0: the real status
        Body body = Body::Real;
        std::string text; // for Body::Given
        int count = 1;
    };

    // Replaces the faults waiting on the path ("/pc/pc-lg"); a count of 0 clears them.
    void Arm(const std::string& path, const Fault& fault);
    // The fault for this request on the path, counted down; nullopt when none is armed.
    [[nodiscard]] std::optional<Fault> Take(const std::string& path);
    // Waits out a fault's delay; false, at once, when the service is stopping.
    bool Delay(int ms);
    // Cuts every delay, the ones under way and later ones, so that the service ends promptly.
    void Stop();

private:
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::map<std::string, Fault> m_faults;
};

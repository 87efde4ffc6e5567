#pragma once

#include <ctime>

// The local time of a crash without the time zone machinery, which may lock and so cannot run in
// a signal handler: the zone's offsets from UTC are prepared ahead, and the report's name is made
// from them with plain arithmetic and no allocation.
namespace CrashTime {

// The offsets from UTC of the local time zone from one moment on: each applies from its start
// until the next one's (daylight-saving changes).
class ZoneOffsets
{
public:
    static constexpr int kMax = 16;

    // Looks a few years ahead of now (a look each day, the second of each change found by halving).
    void Prepare(std::time_t now);
    // The offset (seconds east of UTC) at that moment; 0 before Prepare.
    [[nodiscard]] long At(std::time_t when) const;

private:
    struct Entry
    {
        std::time_t start;
        long offset;
    };
    Entry m_entries[kMax] = {};
    int m_count = 0;
};

// "YYYYMMDD_HHMMSS.dmp" (19 characters and a terminating zero) for the moment when, seen from a
// zone offsetSeconds east of UTC.
void ReportName(std::time_t when, long offsetSeconds, char (&name)[20]);

} // namespace CrashTime

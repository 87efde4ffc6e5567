#pragma once

#include <cstddef>
#include <ctime>

// A client that crashes again and again right after its restart would restart for ever: the crash
// that completes kCrashes crashes within kWindowSeconds writes its report but starts nothing. The
// history of the last crashes is a small file of decimal seconds, one line per crash; the rule
// runs in the crash handler, so it neither allocates nor locks.
namespace CrashLoop {

inline constexpr int kCrashes = 3;
inline constexpr std::time_t kWindowSeconds = 60;

// The last crashes, oldest first.
struct History
{
    std::time_t times[kCrashes] = {};
    int count = 0;
};

// The history after a crash at now: the newest kCrashes - 1 crashes of the file's text (a line
// that is not a number reads as 0, a number too large stops growing; an unfinished last line is
// dropped), then now.
[[nodiscard]] History After(const char* text, std::size_t length, std::time_t now);

// Whether the crash at now completes a loop: kCrashes crashes of the history within
// kWindowSeconds up to now (times after now, a clock set back, do not count).
[[nodiscard]] bool IsLoop(const History& history, std::time_t now);

} // namespace CrashLoop

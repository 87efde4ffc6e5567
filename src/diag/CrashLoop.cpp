/*
 * Keeps the crash history bounded and counts the crashes in the last window, using no allocation.
 * For example, with the file "100\n130\n" and a crash at 150, the history is 100, 130, 150, all
 * within 60 seconds, which is a loop.
 */
#include "diag/CrashLoop.h"

namespace CrashLoop {

History After(const char* text, std::size_t length, std::time_t now)
{
    History history;
    std::time_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Above 2^40 further digits are ignored, so the value cannot overflow.
        if (text[i] >= '0' && text[i] <= '9' && value < std::time_t{1} << 40) {
            value = value * 10 + (text[i] - '0');
        } else if (text[i] == '\n') {
            // Full at kCrashes - 1: the oldest is dropped to leave room for now.
            if (history.count == kCrashes - 1) {
                for (int k = 1; k < history.count; ++k) {
                    history.times[k - 1] = history.times[k];
                }
                --history.count;
            }
            history.times[history.count++] = value;
            value = 0;
        }
    }
    history.times[history.count++] = now;
    return history;
}

bool IsLoop(const History& history, std::time_t now)
{
    int recent = 0;
    for (int i = 0; i < history.count; ++i) {
        if (history.times[i] <= now && now - history.times[i] < kWindowSeconds) {
            ++recent;
        }
    }
    return recent >= kCrashes;
}

} // namespace CrashLoop

/*
 * Builds the session's timings from the library's global configuration over the struct's defaults,
 * and computes the waits between automatic sign-ins. FromConfig, RetryWaitMs and NextStep read the
 * same fields, and ScheduleRetry in NimSession calls the last two once per retry.
 */
#include "NimTimings.h"

#include <algorithm>
#include <cmath>

NimTimings NimTimings::FromConfig(const Json::Value& global)
{
    NimTimings timings;
    // A missing key keeps the default. Any value, read or default, is raised to least; for
    // example, 3 becomes 10.
    const auto setting = [&global](const char* name, int fallback, int least) {
        return std::max(JsonReader::IntOf(global, name, fallback), least);
    };
    const auto ms = [](RetryPolicy::Ms value) { return static_cast<int>(value.count()); };
    timings.pingIntervalMs = setting("ping_interval_ms", timings.pingIntervalMs, 10);
    timings.firstRetryMs = setting("relogin_first_delay_ms", timings.firstRetryMs, 10);
    timings.maxRetryMs =
        std::max(setting("relogin_max_delay_ms", timings.maxRetryMs, 10), timings.firstRetryMs);
    timings.handshakeMs = setting("handshake_timeout_ms", timings.handshakeMs, 10);
    RetryPolicy& backOff = timings.backOff;
    backOff.backOffAfter = RetryPolicy::Ms(setting("relogin_backoff_after_ms", ms(backOff.backOffAfter), 0));
    backOff.longAfter = RetryPolicy::Ms(
        std::max(setting("relogin_long_after_ms", ms(backOff.longAfter), 1), ms(backOff.backOffAfter) + 1));
    backOff.longWait = RetryPolicy::Ms(setting("relogin_long_wait_ms", ms(backOff.longWait), 10));
    return timings;
}

int NimTimings::RetryWaitMs(int step, std::int64_t goneMs, double draw, double spread) const
{
    // The base lies in [half, 2*half]. With step 1000, half is 500: draw 0.5 gives
    // floor(0.5*501)=250, so the base is 750. A draw near 1 gives 500, so the base is 1000.
    const int half = step / 2;
    const int base =
        half + std::min(half, static_cast<int>(std::floor(std::clamp(draw, 0.0, 1.0) * (half + 1))));
    return static_cast<int>(backOff.Wait(RetryPolicy::Ms(base), RetryPolicy::Ms(goneMs), spread).count());
}

int NimTimings::NextStep(int step) const
{
    // Doubles up to maxRetryMs, for example 1000, 2000, 4000, then 5000 and it stays there.
    return std::min(step * 2, maxRetryMs);
}

#pragma once

#include "platform/JsonReader.h"
#include "platform/RetryPolicy.h"

#include <cstdint>

// Every limit and wait of an IM session, in one place: how often the link is pinged and how many
// silent pings end it, how long a handshake may take, how long a logout waits for its answer, and
// the waits between automatic sign-ins after a drop (quick and growing, with jitter, then the
// class-wide back-off of RetryPolicy while the service stays gone).
struct NimTimings
{
    int pingIntervalMs = 2500;
    // Pings in a row without a word from the service before the link counts as dead.
    int silentPings = 4;
    // From opening the link to the sign-in's result.
    int handshakeMs = 10000;
    // A service that does not answer a logout does not hold it longer than this.
    int logoutAnswerMs = 3000;
    // The channel's own wait between automatic sign-ins: the first, doubling up to the last.
    int firstRetryMs = 1000;
    int maxRetryMs = 5000;
    // How the waits grow while the service stays gone.
    RetryPolicy backOff;

    // The timings of the library's global configuration ("ping_interval_ms", "relogin_first_delay_ms",
    // "relogin_max_delay_ms", "handshake_timeout_ms", "relogin_backoff_after_ms",
    // "relogin_long_after_ms", "relogin_long_wait_ms"); what is missing keeps its default, and
    // nothing is below a few milliseconds.
    [[nodiscard]] static NimTimings FromConfig(const Json::Value& global);

    // The wait before the next automatic sign-in. step is the channel's own wait for this try
    // (firstRetryMs, then doubling: NextStep); the wait is drawn from its upper half, so that the
    // clients of a class that lost the service together do not come back in lock-step, and then
    // stretched by the back-off once the service has been gone for goneMs. draw and spread are
    // random numbers in [0, 1).
    [[nodiscard]] int RetryWaitMs(int step, std::int64_t goneMs, double draw, double spread) const;
    [[nodiscard]] int NextStep(int step) const;
};

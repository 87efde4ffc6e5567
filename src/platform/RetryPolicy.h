#pragma once

#include <algorithm>
#include <chrono>

// How long a client waits before its next try at a service that does not answer, for a class of
// hundreds that lost the service together: in a short outage as quick as the channel's own waits
// (a link is back within seconds), then a ceiling that grows, with each wait drawn from its upper
// half so that the clients spread out, to one try every 30 to 40 s once the service has been gone
// for two minutes. The IM channel's re-login and the error page's reload both follow it.
struct RetryPolicy
{
    using Ms = std::chrono::milliseconds;

    Ms backOffAfter{30000}; // gone this long: the waits start to grow
    Ms longAfter{120000};   // gone this long: the long wait
    Ms longWait{30000};     // the shortest wait then (plus up to a third of it, drawn)

    // The wait after base, the channel's own wait in a short outage, once the service has been gone
    // for `gone`; random is a number in [0, 1).
    [[nodiscard]] Ms Wait(Ms base, Ms gone, double random) const
    {
        random = std::clamp(random, 0.0, 1.0);
        if (gone < backOffAfter) {
            return base;
        }
        if (gone >= longAfter) {
            return longWait + Ms(static_cast<Ms::rep>(static_cast<double>(longWait.count()) / 3.0 * random));
        }
        // From base up to the long wait, in proportion to how far into the outage it is.
        const double share = static_cast<double>((gone - backOffAfter).count()) /
                             static_cast<double>((longAfter - backOffAfter).count());
        const double ceiling = static_cast<double>(base.count()) +
                               static_cast<double>(std::max(Ms(0), longWait - base).count()) * share;
        return std::max(base, Ms(static_cast<Ms::rep>(ceiling * (0.5 + 0.5 * random))));
    }
};

#include "platform/RetryPolicy.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace std::chrono_literals;
using Ms = RetryPolicy::Ms;

TEST(RetryPolicy, ShortOutagesKeepTheirPaceLongOnesWaitHalfAMinute)
{
    const RetryPolicy policy;
    const struct
    {
        Ms gone;
        double random;
        Ms least;
        Ms most;
    } rows[] = {
        {0ms, 0.5, 5s, 5s},         {29s, 0.99, 5s, 5s},        // a short outage: as ever
        {30s, 0.0, 5s, 5s},         {75s, 0.0, 8750ms, 8750ms}, // growing: half the ceiling at least
        {75s, 0.999, 17s, 17500ms}, {119s, 0.999, 29s, 30s},
        {120s, 0.0, 30s, 30s},      {600s, 0.999, 39s, 40s}, // gone: 30 to 40 s
        {3600s, 1.5, 40s, 40s},     {120s, -1.0, 30s, 30s},  // a random number out of range
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.gone.count());
        const Ms wait = policy.Wait(5s, row.gone, row.random);
        EXPECT_GE(wait, row.least);
        EXPECT_LE(wait, row.most);
    }
}

// A client through an outage: the IM channel (its own waits doubling from 1 s to 5 s, drawn
// between half and all) and the error page (5 s) each try after the policy's wait. In the third
// minute it connects at most 6 times; in the first half minute as often as before.
TEST(RetryPolicy, AClientConnectsAtMostSixTimesInTheThirdMinuteOfAnOutage)
{
    const RetryPolicy policy;
    std::mt19937 random(20261217);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int client = 0; client < 200; ++client) {
        int firstHalfMinute = 0;
        int thirdMinute = 0;
        const auto count = [&](Ms at) {
            firstHalfMinute += at < 30s ? 1 : 0;
            thirdMinute += at >= 120s && at < 180s ? 1 : 0;
        };
        Ms im = 0ms;
        int retryMs = 1000;
        while (im < 180s) {
            const int half = retryMs / 2;
            const Ms base(half + static_cast<int>(unit(random) * (half + 1.0)));
            im += policy.Wait(base, im, unit(random));
            retryMs = std::min(retryMs * 2, 5000);
            count(im);
        }
        for (Ms page = 0ms; page < 180s;) {
            page += policy.Wait(5s, page, unit(random));
            count(page);
        }
        EXPECT_LE(thirdMinute, 6) << "client " << client;
        EXPECT_GE(firstHalfMinute, 10) << "client " << client;
    }
}

} // namespace

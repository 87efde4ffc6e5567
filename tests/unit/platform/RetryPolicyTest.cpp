#include "platform/RetryPolicy.h"

#include <gtest/gtest.h>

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

} // namespace

// The crash handler's two rules on their own, without crashing a process: the report's name in
// the local time of the crash, and when a crash completes a crash loop.
#include "TestSupport.h"
#include "diag/CrashLoop.h"
#include "diag/CrashTime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CrashRulesTest, TheReportIsNamedAfterTheLocalTimeOfTheCrash)
{
    const struct
    {
        std::time_t when;
        long offset;
        const char* name;
    } cases[] = {
        {0, 0, "19700101_000000.dmp"},
        {951782400, 0, "20000229_000000.dmp"},          // a leap day of a leap century
        {1798732800, 8 * 3600, "20270101_000000.dmp"},  // east of UTC: already the new year
        {1798772400, -5 * 3600, "20261231_220000.dmp"}, // west of UTC: still the old one
        {4107542399, 0, "21000228_235959.dmp"},         // 2100 is no leap year
        {4107542400, 3600, "21000301_010000.dmp"},
    };
    for (const auto& test : cases) {
        char name[20];
        CrashTime::ReportName(test.when, test.offset, name);
        EXPECT_EQ(std::string(name), test.name) << test.when << " at " << test.offset;
    }
}

TEST(CrashRulesTest, TheOffsetsFollowTheZonesChangesAheadOfTheCrash)
{
    // Central European time: +1 in winter, +2 from the last Sunday of March (01:00 UTC).
    const TestSupport::ScopedEnv zone("TZ", QStringLiteral("CET-1CEST,M3.5.0,M10.5.0/3"));
    tzset();
    const std::time_t winter = 1798761600; // 2027-01-01 00:00 UTC
    CrashTime::ZoneOffsets offsets;
    EXPECT_EQ(offsets.At(winter), 0) << "nothing prepared yet";
    offsets.Prepare(winter);
    const std::time_t change = 1806195600; // 2027-03-28 01:00 UTC
    EXPECT_EQ(offsets.At(winter), 3600);
    EXPECT_EQ(offsets.At(change - 1), 3600);
    EXPECT_EQ(offsets.At(change), 7200);
    EXPECT_EQ(offsets.At(change + 100 * 86400), 7200);
}

TEST(CrashRulesTest, TheThirdCrashWithinAMinuteIsALoop)
{
    const std::time_t now = 1'800'000'000;
    const struct
    {
        const char* name;
        std::string history; // the file before this crash
        bool loop;
        std::string after; // the history kept, oldest first
    } cases[] = {
        {"the first crash", "", false, "N"},
        {"a second within the minute", "1799999990\n", false, "1799999990 N"},
        {"a third within the minute", "1799999950\n1799999990\n", true, "1799999950 1799999990 N"},
        {"a third, the first a minute ago", "1799999940\n1799999990\n", false, "1799999940 1799999990 N"},
        {"only the newest two are kept", "1\n2\n1799999950\n1799999990\n", true, "1799999950 1799999990 N"},
        {"garbage reads as 0", "x\n1799999990\n", false, "0 1799999990 N"},
        {"an unfinished line is dropped", "1799999950\n17999999", false, "1799999950 N"},
        {"times after now (a clock set back)", "1800000500\n1800000600\n", false, "1800000500 1800000600 N"},
        {"a huge number stops growing", "99999999999999999999999\n1799999990\n", false,
         "9999999999999 1799999990 N"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const CrashLoop::History history = CrashLoop::After(test.history.data(), test.history.size(), now);
        EXPECT_EQ(CrashLoop::IsLoop(history, now), test.loop);
        std::string kept;
        for (int i = 0; i < history.count; ++i) {
            kept += (i > 0 ? " " : "") +
                    (history.times[i] == now ? std::string("N") : std::to_string(history.times[i]));
        }
        EXPECT_EQ(kept, test.after);
        EXPECT_LE(history.count, CrashLoop::kCrashes);
    }
}

} // namespace

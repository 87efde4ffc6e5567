/*
 * Exercises the hand-off between a thread that waits with a timeout and one that answers. An
 * answer in time is returned by WaitFor, and a late one reaches the WhenLate handler once. One
 * arriving before the handler is set is passed on as the handler is registered, and after Abandon
 * nothing is delivered.
 */
#include "update/PendingDecision.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using UpdateCheck::Decision;
using UpdateCheck::PendingDecision;
using namespace std::chrono_literals;

namespace {

// Only the version differs between the decisions built here, so it shows which completion was
// delivered.
Decision UpdateTo(const std::string& version)
{
    return {.showMainWindow = false, .target = {.downloadUrl = "http://a/x.run", .version = version}};
}

TEST(PendingDecision, AnAnswerInTimeIsWaitedForAndALateOneGoesToTheLateHandlerOnce)
{
    PendingDecision inTime;
    std::thread answer([&] { inTime.Complete(UpdateTo("2.0.0.0")); });
    // Ten seconds leaves the answering thread ample time, so the in-time path is the one taken.
    const std::optional<Decision> decided = inTime.WaitFor(10s);
    answer.join();
    ASSERT_TRUE(decided.has_value());
    EXPECT_EQ(decided->target.version, "2.0.0.0");

    PendingDecision late;
    EXPECT_FALSE(late.WaitFor(1ms).has_value());
    std::atomic<int> calls{0};
    std::string version;
    late.WhenLate([&](const Decision& decision) {
        version = decision.target.version;
        ++calls;
    });
    std::thread lateAnswer([&] {
        late.Complete(UpdateTo("3.0.0.0"));
        // A second completion (there is none in practice) changes nothing.
        late.Complete(UpdateTo("4.0.0.0"));
    });
    lateAnswer.join();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(version, "3.0.0.0");
}

TEST(PendingDecision, AnAnswerBetweenTheWaitAndTheHandlerIsHandedOnAtOnceAndNoneAfterAbandon)
{
    PendingDecision between;
    // A zero wait with nothing completed returns empty at once and leaves the decision open for
    // Complete.
    EXPECT_FALSE(between.WaitFor(0ms).has_value());
    between.Complete(UpdateTo("2.0.0.0"));
    bool handed = false;
    between.WhenLate([&](const Decision&) { handed = true; });
    EXPECT_TRUE(handed);

    PendingDecision abandoned;
    bool called = false;
    abandoned.WhenLate([&](const Decision&) { called = true; });
    abandoned.Abandon();
    abandoned.Complete(UpdateTo("2.0.0.0"));
    EXPECT_FALSE(called);
}

} // namespace

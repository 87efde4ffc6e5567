/*
 * Checks that CompareVersion gives -1, 0 or 1 piece by piece and 2 when either side is empty, and
 * that IsVersionText accepts only plain dotted versions.
 */
#include "update/VersionCheck.h"

#include <gtest/gtest.h>

namespace {

TEST(CompareVersion, ComparesDigitsAsNumbersAndOtherPiecesAsTextAsFarAsBothGo)
{
    struct Row
    {
        const char* first;
        const char* second;
        int expected;
    };
    // Digit runs compare by value, so 1.007 equals 1.7, and a 23-digit piece sorts below a
    // 24-digit one without overflow. Other pieces compare as bytes, so 'a' beats 'B' and 9a beats
    // 10a. Only as many pieces as the shorter side has are compared, so 1.0 equals 1.0.5.
    const Row rows[] = {
        {"1.0.0.0", "1.0.0.1", -1},
        {"1.0.0.1", "1.0.0.0", 1},
        {"1.0.0.0", "1.0.0.0", 0},
        {"1.0.0.0", "0.9.9.9", 1},
        {"1.10.0.0", "1.9.0.0", 1},
        {"1.9", "1.10", -1},
        {"2.0.0.10", "2.0.0.9", 1},
        {"1.007", "1.7", 0},
        {"1.99999999999999999999999", "1.100000000000000000000000", -1},
        {"1.9a", "1.10a", 1},
        {"1.0", "1.0.5", 0},
        {"1.0.5", "1.0", 0},
        {"", "1.0", 2},
        {"1.0", "", 2},
        {"", "", 2},
        {"1..2", "1..3", -1},
        {"1.", "1.0", -1},
        {"1.0", "1.00", 0},
        {"a", "B", 1},
        {"1.\xC3\xA9", "1.z", 1},
        {"2", "10", -1},
        {"1.0.0.0", "1.0.0.0 ", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.first) + " vs " + row.second);
        EXPECT_EQ(CompareVersion(row.first, row.second), row.expected);
    }
}

TEST(IsVersionText, TakesDottedVersionsAndNothingThatOnlyLooksLikeOne)
{
    // At most eight pieces pass, and the last may carry a suffix such as -rc1 or _beta. A ninth
    // piece, a 17-digit piece, an empty piece, or any space or other separator fails.
    for (const char* version : {"1", "1.0.0.1", "2.1.0-rc1", "10.20.30.40.50.60.70.80", "0.9_beta"}) {
        EXPECT_TRUE(IsVersionText(version)) << version;
    }
    for (const char* other :
         {"", "<!DOCTYPE html><html>", "<html>1.0</html>", "v1.0", "1..2", "1.", ".1", "1.0 ", " 1.0",
          "1.0\r", "1.2.3.4.5.6.7.8.9", "1.12345678901234567", "1.é", "1,0", "1.0/2"}) {
        EXPECT_FALSE(IsVersionText(other)) << other;
    }
}

} // namespace

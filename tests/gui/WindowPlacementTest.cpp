// The main window's place as the preferences keep it: what a saved text gives back, and that what
// is saved reads back the same.
#include "mainwnd/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowPlacementTest, ASavedPlaceReadsBackAndDamageReadsAsNone)
{
    const struct
    {
        const char* text;
        std::optional<QRect> normal; // nothing: the text is not used
        bool maximized;
    } rows[] = {
        {"10,20,1000,700,0", QRect(10, 20, 1000, 700), false},
        {"-1600,0,1280,800,1", QRect(-1600, 0, 1280, 800), true}, // a screen left of the primary one
        {" 10, 20, 1000, 700, 1", QRect(10, 20, 1000, 700), true},
        {"10,20,1000,700", std::nullopt, false},
        {"10,20,1000,700,0,5", std::nullopt, false},
        {"1,2,x,4,1", std::nullopt, false},
        {"10,20,0,700,1", std::nullopt, false},
        {"10,20,1000,-5,1", std::nullopt, false},
        {"10,20,100000,700,0", std::nullopt, false},
        {"99999999999,20,1000,700,0", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const std::optional<WindowPlacement::Placement> read =
            WindowPlacement::Parse(QString::fromLatin1(row.text));
        ASSERT_EQ(read.has_value(), row.normal.has_value());
        if (read) {
            EXPECT_EQ(read->normal, *row.normal);
            EXPECT_EQ(read->maximized, row.maximized);
            const std::optional<WindowPlacement::Placement> again =
                WindowPlacement::Parse(WindowPlacement::Format(*read));
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(again->normal, read->normal);
            EXPECT_EQ(again->maximized, read->maximized);
        }
    }
}

} // namespace

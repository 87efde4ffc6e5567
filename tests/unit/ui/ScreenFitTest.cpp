/*
 * Checks that ScreenFit::Fit moves a window frame into the available area and shrinks it no
 * further than its minimum, that MinimumFits says whether a minimum size fits an area, and that
 * PopupAt places a menu beside a point while keeping it on the desktop. Each row carries its name,
 * so a failure points at the case.
 */
#include "ui/ScreenFit.h"

#include <gtest/gtest.h>

namespace {

// A window left where a larger or another screen had it comes back whole, title bar first.
TEST(ScreenFit, AWindowIsMovedAndShrunkIntoTheAvailableArea)
{
    const QRect small(0, 0, 1024, 600);
    const QRect panel(0, 30, 1024, 570); // a panel along the top
    const QSize minimum(960, 600);
    struct Row
    {
        const char* name;
        QRect frame;
        QSize minimum;
        QRect available;
        QRect expected;
    };
    // Off the right and bottom: 500+800 overshoots 1024, so x becomes 1024-800=224 and y becomes
    // 600-500=100. With the 570-high panel a 600-high minimum cannot fit, so the top is held at
    // y=30 and the bottom overhangs to 630.
    const Row rows[] = {
        {"inside stays", {10, 10, 800, 500}, {}, small, {10, 10, 800, 500}},
        {"off the left and top", {-88, -90, 1000, 560}, {}, small, {0, 0, 1000, 560}},
        {"off the right and bottom", {500, 400, 800, 500}, {}, small, {224, 100, 800, 500}},
        {"larger than the screen shrinks", {-400, -280, 2400, 1560}, {}, small, small},
        {"shrinks no further than its minimum", {0, 0, 1200, 780}, minimum, small, {0, 0, 1024, 600}},
        {"a minimum larger than the area keeps the title bar inside",
         {-50, -50, 1200, 780},
         minimum,
         panel,
         {0, 30, 1024, 600}},
        {"on a second screen to the right",
         {1900, 100, 800, 600},
         {},
         {1920, 0, 1280, 1024},
         {1920, 100, 800, 600}},
        {"no screen: left alone", {-10, -10, 100, 100}, {}, QRect(), {-10, -10, 100, 100}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ScreenFit::Fit(row.frame, row.minimum, row.available), row.expected);
    }
    EXPECT_TRUE(ScreenFit::MinimumFits(minimum, small));
    // 600 is more than the panel leaves (570), so the minimum does not fit.
    EXPECT_FALSE(ScreenFit::MinimumFits(minimum, panel));
}

} // namespace

TEST(ScreenFit, ATrayMenuOpensBesideThePointAndStaysOnTheDesktop)
{
    // With a 148x118 menu on a desktop whose right edge is 1400, a point at 1390 opens the menu to
    // the left at 1242, while 1252+148 lands exactly on 1400 and still fits. Near the bottom it
    // opens above, at 880-118=762.
    const QSize menu(148, 118);
    const QRect desktop(0, 0, 1400, 900);
    const QRect offset(1400, 100, 1024, 768); // a second screen, right of the first and lower
    const struct
    {
        const char* name;
        QPoint point;
        QRect desktop;
        QPoint expected;
    } rows[] = {
        {"a panel at the bottom: above, to the right", {200, 880}, desktop, {200, 762}},
        {"at the right edge: to the left", {1390, 880}, desktop, {1242, 762}},
        {"just fits on the right", {1252, 880}, desktop, {1252, 762}},
        {"a panel at the top: below", {1390, 10}, desktop, {1242, 10}},
        {"just fits above", {200, 118}, desktop, {200, 0}},
        {"a screen that does not start at 0", {1410, 110}, offset, {1410, 110}},
        {"its bottom right corner", {2423, 867}, offset, {2275, 749}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ScreenFit::PopupAt(row.point, menu, row.desktop), row.expected) << row.name;
    }
}

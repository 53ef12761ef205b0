// Where prompts open: over their window by the offset rule while the whole
// prompt is then on the work area, else in the middle of the work area.
#include <gtest/gtest.h>

#include "engine/WindowDecisions.h"

TEST(PromptPlace, StaysOnTheWorkArea) {
    const WindowRect work{0, 0, 1024, 738};          // a 1024 x 768 screen, its panel below
    const WindowRect workRight{1024, 30, 1280, 994}; // a second screen, a panel above
    const struct {
        const char* name;
        WindowRect window;
        WindowRect workArea;
        WindowPoint want;
    } cases[] = {
        {"moved window: the offset rule", {200, 150, 420, 327}, work, {260, 275}},
        {"window at the left edge: centred rule", {0, 150, 420, 327}, work, {362, 345}},
        // Minimised windows sit far off the screen: the prompt comes back.
        {"minimised (off screen)", {-32000, -32000, 160, 28}, work, {362, 305}},
        {"window half off the right edge", {900, 100, 420, 327}, work, {362, 305}},
        {"window low: the prompt would reach the panel", {300, 600, 420, 327}, work, {362, 305}},
        {"last place on the work area", {664, 486, 420, 327}, work, {724, 611}},
        {"one pixel further", {665, 486, 420, 327}, work, {362, 305}},
        {"on the second screen", {1500, 300, 420, 327}, workRight, {1560, 425}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowPoint at = PromptPlace(c.window, 1024, 768, c.workArea);
        EXPECT_EQ(at.x, c.want.x);
        EXPECT_EQ(at.y, c.want.y);
        // Whatever the rule, the whole prompt is on the work area.
        EXPECT_GE(at.x, c.workArea.x);
        EXPECT_GE(at.y, c.workArea.y);
        EXPECT_LE(at.x + 300, c.workArea.x + c.workArea.width);
        EXPECT_LE(at.y + 127, c.workArea.y + c.workArea.height);
    }
}

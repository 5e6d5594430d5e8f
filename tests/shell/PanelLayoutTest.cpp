#include "shell/PanelLayout.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Rects = std::array<PanelRect, 11>;

Rects Layout(float width, float height) {
    PanelLayout layout;
    layout.Update(width, height);
    Rects out;
    for (int i = 0; i < 11; ++i) {
        out[i] = layout[static_cast<PanelSlot>(i)];
    }
    return out;
}

TEST(PanelLayoutTest, ReferenceFramebuffers) {
    const struct {
        int width, height;
        Rects rects;
    } cases[] = {
        {1920, 1080,
         {{{0, 999, 1920, 80}, {1, 64, 100, 280}, {0, 0, 64, 0}, {1590, 1, 200, 150},
           {102, 1, 1487, 128}, {1559, 717, 230, 230}, {1791, 128, 128, 869}, {1, 847, 100, 150},
           {100, 949, 1689, 48}, {1, 645, 100, 200}, {1590, 153, 200, 260}}}},
        {1300, 768,
         {{{0, 687, 1300, 80}, {1, 64, 100, 267}, {0, 0, 64, 0}, {970, 1, 200, 150},
           {102, 1, 867, 128}, {939, 405, 230, 230}, {1171, 128, 128, 557}, {1, 535, 100, 150},
           {100, 637, 1069, 48}, {1, 333, 100, 200}, {970, 153, 200, 250}}}},
        {1024, 768,
         {{{0, 703, 1024, 64}, {1, 64, 100, 280}, {0, 0, 64, 0}, {694, 1, 200, 150},
           {102, 1, 591, 128}, {663, 421, 230, 230}, {895, 128, 128, 573}, {1, 551, 100, 150},
           {100, 653, 793, 48}, {1, 349, 100, 200}, {694, 153, 200, 260}}}},
        // A 1024 x 600 touch panel: the switches stand beside the toolbar
        // column, and the tree stops above the jog pad.
        {1024, 600,
         {{{0, 535, 1024, 64}, {1, 64, 100, 280}, {0, 0, 64, 0}, {694, 1, 200, 150},
           {102, 1, 591, 128}, {663, 253, 230, 230}, {895, 128, 128, 405}, {1, 383, 100, 150},
           {100, 485, 793, 48}, {103, 283, 100, 200}, {694, 153, 200, 98}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const Rects got = Layout(static_cast<float>(c.width), static_cast<float>(c.height));
        for (int i = 0; i < 11; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].x, c.rects[i].x);
            EXPECT_EQ(got[i].y, c.rects[i].y);
            EXPECT_EQ(got[i].width, c.rects[i].width);
            EXPECT_EQ(got[i].height, c.rects[i].height);
        }
    }
}

bool Overlap(const PanelRect& a, const PanelRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// From a 1024 x 600 touch panel to a 2560 x 1440 monitor, every panel lies
// inside the framebuffer and none covers another. Two pairs share on
// purpose: the voltage graph takes the menu bar's caption room, and the
// status bar's first column is the indicators' last.
TEST(PanelLayoutTest, PanelsStayInsideAndApartFromTouchPanelToLargeMonitor) {
    const int widths[] = {1024, 1100, 1199, 1200, 1280, 1300, 1366, 1600, 1920, 2560};
    const int heights[] = {600, 640, 700, 720, 768, 800, 900, 1024, 1080, 1440};
    for (int w : widths) {
        for (int h : heights) {
            SCOPED_TRACE(testing::Message() << w << " x " << h);
            const Rects r = Layout(static_cast<float>(w), static_cast<float>(h));
            for (int i = 0; i < 11; ++i) {
                if (i == static_cast<int>(PanelSlot::Spare))
                    continue;
                SCOPED_TRACE(i);
                EXPECT_GE(r[i].x, 0);
                EXPECT_GE(r[i].y, 0);
                EXPECT_LE(r[i].x + r[i].width, w);
                EXPECT_LE(r[i].y + r[i].height, h);
                EXPECT_GT(r[i].height, 0);
                for (int j = i + 1; j < 11; ++j) {
                    const bool shared = (i == 7 && j == 8);
                    if (j == static_cast<int>(PanelSlot::Spare) || shared)
                        continue;
                    EXPECT_FALSE(Overlap(r[i], r[j])) << "panels " << i << " and " << j;
                }
            }
            // The menu bar runs from x 10 to the DROs, over the toolbar column.
            const PanelRect menu{10, 0, r[3].x - 12, 64};
            for (int i : {0, 1, 3, 5, 6, 7, 8, 9, 10})
                EXPECT_FALSE(Overlap(menu, r[i])) << "menu bar and panel " << i;
            // The toolbar keeps the room its three icons need.
            EXPECT_GE(r[1].height, 250);
        }
    }
}

TEST(PanelLayoutTest, CommandPanelGrowsFrom1200PixelsWide) {
    const Rects narrow = Layout(1199, 900);
    const Rects wide = Layout(1200, 900);
    EXPECT_EQ(narrow[0].height, 64);
    EXPECT_EQ(wide[0].height, 80);
    EXPECT_EQ(narrow[0].y - wide[0].y, 16);
    EXPECT_EQ(narrow[8].y - wide[8].y, 16);  // the status bar sits on it
    EXPECT_EQ(Layout(1300.7f, 768.9f), Layout(1300, 768)) << "fractions of a pixel are dropped";
}

TEST(PanelLayoutTest, TinyOrEmptyFramebuffersGiveNoNegativeSizes) {
    for (const auto& size : {std::array<float, 2>{0, 0}, {300, 200}, {-5, -5}, {1.0f / 0.0f, 100}}) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        for (const PanelRect& r : Layout(size[0], size[1])) {
            EXPECT_GE(r.width, 0);
            EXPECT_GE(r.height, 0);
        }
    }
}

}  // namespace

// The main screen on the monitors of a shop, from a 1024 x 600 touch panel to
// 1920 x 1080, in the real program with a drawing loaded: after each resize
// every command button, the status line and the read-outs stand where the
// layout of the new size puts them, inside the window and apart; and the
// help, diagnostics and statistics windows hide the drawing under their text
// and do not hide each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/main/CuttingSession.h"
#include "app/main/WindowClose.h"
#include "shell/PanelLayout.h"

namespace {

class ScreenLayoutTest : public CuttingSession {
protected:
    ScreenLayoutTest() {
        displayWidth = 1920;
        displayHeight = 1080;
    }

    bool Resize(int width, int height) {
        return XClient("xdotool windowsize " + std::to_string(window) + " " + std::to_string(width) + " " +
                       std::to_string(height));
    }

    // Takes pictures of the window until one is of that size and shows(),
    // kept as <build>/<file>.
    bool WindowShows(const std::string& file, int width, int height,
                     const std::function<bool(const Screenshot&)>& shows) {
        const bool shown = WaitUntil([&] {
            Screenshot shot(Shot(file), window);
            return shot.Valid() && shot.width == width && shot.height == height && shows(shot);
        });
        std::error_code ignored;
        std::filesystem::copy_file(Shot(file), std::filesystem::path(ZU_BINARY_DIR) / file,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
        return shown;
    }

    // The menu button, top left; its items Statistics and Diagnostics.
    static constexpr int kMenuX = 38, kMenuY = 28, kMenuItemX = 89;
    static constexpr int kMenuStatisticsY = 181, kMenuDiagnosticsY = 243;
    // The menu's last item, Exit, stands where the screen without it shows
    // something else.
    static bool MenuShown(const Screenshot& s, const Screenshot& without) {
        return ColourDistance(s.At(150, 339), without.At(150, 339)) > 30;
    }
    // The theme's window background, opaque.
    static constexpr Pixel kWindowBg{33, 36, 43};
    // A window's title bar, the active one or another.
    static bool Title(const Pixel& p) {
        return ColourDistance(p, Pixel{16, 32, 64}) < 8 || ColourDistance(p, Pixel{25, 25, 25}) < 8;
    }

    // A command button's grey; one that cannot act now is drawn faded, darker.
    static bool Grey(const Pixel& p) { return p.r == p.g && p.g == p.b && p.r > 10 && p.r < 70; }
    static bool Yellow(const Pixel& p) { return p.r > 200 && p.g > 200 && p.b < 80; }
    static bool White(const Pixel& p) { return p.r > 200 && p.g > 200 && p.b > 200; }
    static bool Orange(const Pixel& p) { return p.r > 200 && p.g > 90 && p.g < 170 && p.b < 60; }
    static bool Green(const Pixel& p) { return p.g > 200 && p.r < 60 && p.b < 60; }
    // The parts' blue-grey fill over the table.
    static bool Drawing(const Pixel& p) { return p.b > p.r + 30 && p.b > 60; }

    static int In(const Screenshot& s, const PanelRect& r, bool (*pred)(const Pixel&)) {
        return s.Count(r.x, r.y, r.x + r.width, r.y + r.height, pred);
    }

    // The longest run of pixels matching pred down one column of the rectangle.
    static int LongestUpright(const Screenshot& s, const PanelRect& r, bool (*pred)(const Pixel&)) {
        int longest = 0;
        for (int x = r.x; x < r.x + r.width; ++x) {
            int run = 0;
            for (int y = r.y; y < r.y + r.height; ++y) {
                run = pred(s.At(x, y)) ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return longest;
    }

    // The nine command buttons as runs of their grey along one row of pixels
    // (a run may be cut by a caption's letter, never by more than a few pixels).
    static int ButtonRuns(const Screenshot& s, int y, int* lastEnd) {
        int runs = 0, length = 0, gap = 100;
        for (int x = 0; x < s.width; ++x) {
            if (Grey(s.At(x, y))) {
                if (gap > 3)
                    ++runs;
                gap = 0;
                ++length;
                *lastEnd = x;
            } else {
                ++gap;
            }
        }
        return length > 0 ? runs : 0;
    }
};

TEST_F(ScreenLayoutTest, PanelsFollowEachResizeAndTextWindowsHideTheDrawing) {
    ASSERT_TRUE(PlaceProgram("main/two-squares.nc", "two-squares.nc"));
    Connected();
    LoadThroughTheDialog();

    struct Size {
        int width, height;
    };
    // Down to the touch panel, up to full HD, and back.
    const Size sizes[] = {{1024, 600}, {1920, 1080}, {1300, 768}, {1024, 600}, {1280, 720}};
    for (const Size& size : sizes) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        PanelLayout layout;
        layout.Update(static_cast<float>(size.width), static_cast<float>(size.height));
        const PanelRect command = layout[PanelSlot::CommandPanel];
        const int rowY = command.y + 14;  // above the captions
        const auto laidOut = [&](const Screenshot& s) {
            int lastEnd = 0;
            return ButtonRuns(s, rowY, &lastEnd) == 9 && lastEnd < size.width - 4 &&
                   In(s, layout[PanelSlot::StatusBar], Yellow) > 50;
        };
        ASSERT_TRUE(Resize(size.width, size.height));
        ASSERT_TRUE(WindowShows("layout-" + name + ".png", size.width, size.height, laidOut))
            << "the command row or the status line is not where the layout puts it" << Evidence("layout-" + name);
        Screenshot s(Shot("layout-" + name + ".png"), window);
        ASSERT_TRUE(s.Valid());
        // Each button is a ninth of the row, less the spacing: none is cut off.
        int lastEnd = 0;
        EXPECT_EQ(ButtonRuns(s, rowY, &lastEnd), 9);
        EXPECT_GT(lastEnd, size.width - 20);
        // The status line's text inside its bar, none of it over the command row.
        EXPECT_GT(In(s, layout[PanelSlot::StatusBar], Yellow), 50);
        EXPECT_EQ(In(s, command, Yellow), 0);
        // The position read-out, the dials with the Z-down arrow at the
        // column's foot, the switches in their own rectangle, the toolbar's
        // icons in theirs.
        EXPECT_GT(In(s, layout[PanelSlot::Dros], White), 100);
        const PanelRect gauges = layout[PanelSlot::Gauges];
        EXPECT_GT(In(s, gauges, Orange), 100);
        EXPECT_GT(In(s, PanelRect{gauges.x, gauges.y + gauges.height - 50, gauges.width, 50}, White), 50)
            << "the Z-down button is not at the foot of the gauge column";
        // The torch-height scale keeps room for its labels: its frame's side
        // is the longest white upright line of the gauge column (once some
        // 30 pixels at 1024 x 600, labelled only at its two ends).
        EXPECT_GE(LongestUpright(s, gauges, White), 60) << "the torch-height scale is too short to read";
        EXPECT_GT(In(s, layout[PanelSlot::Switches], Green), 50);
        EXPECT_EQ(In(s, layout[PanelSlot::Toolbar], Green), 0) << "switches over the toolbar";
        EXPECT_GT(In(s, layout[PanelSlot::Toolbar], White), 300);
    }

    // At 1280 x 720, over the drawing: help (F1) in the middle, then
    // diagnostics and statistics from the menu.
    const int w = 1280, h = 720;
    const PanelRect middle{w / 2 - 150, h / 2 - 100, 300, 200};
    {
        Screenshot s(Shot("text-windows-before.png"), window);
        ASSERT_TRUE(s.Valid());
        ASSERT_GT(In(s, middle, Drawing), 2000) << "no drawing in the middle to hide" << Evidence("no-drawing");
    }
    ASSERT_TRUE(Key("F1"));
    ASSERT_TRUE(WindowShows("help-over-drawing.png", w, h,
                            [&](const Screenshot& s) { return In(s, middle, White) > 200; }))
        << "no help text in the middle" << Evidence("help");
    {
        Screenshot s(Shot("help-over-drawing.png"), window);
        EXPECT_EQ(In(s, middle, Drawing), 0) << "the drawing shows through the help window";
        // Between its two columns (the window is 440 wide, centred) there is
        // no text: one flat colour there, not a trace of the parts' outlines
        // or of the status line under it.
        const Pixel flat = s.At(w / 2 - 220 + 170, 250);
        EXPECT_EQ(s.Count(w / 2 - 220 + 170, 250, w / 2 - 220 + 190, 640,
                          [&](const Pixel& p) { return ColourDistance(p, flat) != 0; }),
                  0)
            << "something shows through the help window";
    }
    // F1 only opens the help; its close box, at the right end of its title
    // bar (the window stands 32 px below the top at this size), closes it.
    const auto helpClosed = [&] {
        return ScreenNow("help-closed.png", [&](const Screenshot& s) { return In(s, middle, Drawing) > 2000; });
    };
    ASSERT_TRUE(ClickUntil(w / 2 + 220 - 13, 43, helpClosed)) << "the help window stayed" << Evidence("help-closed");
    ASSERT_TRUE(ParkPointer());

    // Diagnostics, then statistics, from the menu: the two stand side by
    // side at a third of the height, each title bar whole, and no part of
    // the drawing shows through either.
    const Screenshot before(Shot("status-windows-before.png"), window);
    ASSERT_TRUE(before.Valid());
    const int titleY = h / 3 + 8;
    const auto titleRuns = [&](const Screenshot& s) {
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < w; ++x) {
            if (!Title(s.At(x, titleY)))
                continue;
            if (runs.empty() || x > runs.back().second + 1)
                runs.emplace_back(x, x);
            runs.back().second = x;
        }
        return runs;
    };
    const auto wide = [](const std::vector<std::pair<int, int>>& runs) {
        std::vector<std::pair<int, int>> kept;
        for (const auto& r : runs)
            if (r.second - r.first > 200)
                kept.push_back(r);
        return kept;
    };
    const struct {
        int itemY;
        size_t windows;
    } items[] = {{kMenuDiagnosticsY, 1}, {kMenuStatisticsY, 2}};
    for (const auto& item : items) {
        ASSERT_TRUE(ClickUntil(kMenuX, kMenuY, [&] { return ScreenNow("menu.png", [&](const Screenshot& s) {
                                                       return MenuShown(s, before);
                                                   }); }))
            << "no menu" << Evidence("menu");
        ASSERT_TRUE(Click(kMenuItemX, item.itemY));
        ASSERT_TRUE(WindowShows("status-windows.png", w, h, [&](const Screenshot& s) {
            return wide(titleRuns(s)).size() == item.windows && !MenuShown(s, before);
        })) << "the window of the menu's item did not open beside the other" << Evidence("status-windows");
    }
    Screenshot s(Shot("status-windows.png"), window);
    ASSERT_TRUE(s.Valid());
    const auto runs = wide(titleRuns(s));
    ASSERT_EQ(runs.size(), 2u);
    // Diagnostics ends left of the middle, statistics starts right of it,
    // with the gap between them.
    EXPECT_LT(runs[0].second, w / 2);
    EXPECT_GT(runs[1].first, w / 2);
    for (const auto& run : runs) {
        SCOPED_TRACE(run.first);
        const PanelRect body{run.first + 4, titleY + 30, run.second - run.first - 8, 100};
        ASSERT_GT(In(before, body, Drawing), 300) << "no drawing under the window to hide";
        EXPECT_EQ(In(s, body, Drawing), 0) << "the drawing shows through the window";
        // Where the drawing was, the window's own colour stands, not a blend
        // of it with the parts (the pins and the text cover a part of it).
        int under = 0, flat = 0;
        for (int y = body.y; y < body.y + body.height; ++y) {
            for (int x = body.x; x < body.x + body.width; ++x) {
                if (!Drawing(before.At(x, y)))
                    continue;
                ++under;
                flat += ColourDistance(s.At(x, y), kWindowBg) <= 3;
            }
        }
        EXPECT_GT(2 * flat, under) << "the window is see-through over the drawing";
    }
}

// The leave dialog over the black table, at the touch panel's size, the
// default one and full HD: its title bar and its button bar are the theme's
// own colours to the pixel, not blends with what lies behind them.
TEST_F(ScreenLayoutTest, TheLeaveDialogIsOpaqueAtEverySize) {
    std::string why;
    ASSERT_TRUE(Launch(why)) << why;
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(StatusBecomes("statusDisconected")) << Status() << Evidence("started");
    const struct {
        int width, height;
    } sizes[] = {{1024, 600}, {1300, 768}, {1920, 1080}};
    constexpr Pixel kTitleActive{16, 32, 64};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.width);
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        ASSERT_TRUE(Resize(size.width, size.height));
        ASSERT_TRUE(WindowShows("leave-before-" + name + ".png", size.width, size.height,
                                [](const Screenshot&) { return true; }));
        ASSERT_TRUE(RequestWindowClose(window));
        // The dialog, 320 x 180 in the middle: its title bar across the top.
        const int left = size.width / 2 - 160, top = size.height / 2 - 90;
        const auto titled = [&](const Screenshot& s) {
            return s.Count(left + 4, top + 4, left + 316, top + 8,
                           [&](const Pixel& p) { return ColourDistance(p, kTitleActive) <= 4; }) > 600;
        };
        ASSERT_TRUE(WindowShows("leave-" + name + ".png", size.width, size.height, titled))
            << "no leave dialog" << Evidence("leave-" + name);
        const Screenshot s(Shot("leave-" + name + ".png"), window);
        // Where no caption letter stands, the title bar is the theme's colour
        // exactly, and so is the window's body by its buttons.
        const int blendedTitle = s.Count(left + 200, top + 3, left + 300, top + 6, [&](const Pixel& p) {
            return ColourDistance(p, kTitleActive) > 1 && ColourDistance(p, kTitleActive) < 12;
        });
        EXPECT_EQ(blendedTitle, 0) << "the title bar is see-through" << Evidence("leave-title-" + name);
        constexpr Pixel kPopupBg{26, 26, 26};  // a modal dialog's body
        const int blendedBody = s.Count(left + 4, top + 170, left + 60, top + 176, [&](const Pixel& p) {
            return ColourDistance(p, kPopupBg) > 1 && ColourDistance(p, kPopupBg) < 12;
        });
        EXPECT_EQ(blendedBody, 0) << "the button bar is see-through" << Evidence("leave-body-" + name);
        // Cancel, right of OK at the foot of the dialog.
        const auto closed = [&] {
            return ScreenNow("leave-closed-" + name + ".png", [&](const Screenshot& shot) { return !titled(shot); });
        };
        ASSERT_TRUE(ClickUntil(size.width / 2 + 104, size.height / 2 + 57, closed))
            << "the leave dialog stayed" << Evidence("leave-closed-" + name);
        ASSERT_TRUE(ParkPointer());
    }
}

// Full screen (the program started without "-win") takes the monitor's own
// size, here a 1600 x 900 screen that is none of the program's sizes, and
// lays the screen out for it: the status line where the layout of that size
// puts it, the command row across the whole width.
class FullScreenTest : public ScreenLayoutTest {
protected:
    FullScreenTest() {
        displayWidth = 1600;
        displayHeight = 900;
        windowed = false;
    }
};

TEST_F(FullScreenTest, TakesTheMonitorsOwnSize) {
    Connected();  // Reset stands in the command row, not Connect
    PanelLayout layout;
    layout.Update(1600.0f, 900.0f);
    const PanelRect command = layout[PanelSlot::CommandPanel];
    const auto laidOut = [&](const Screenshot& s) {
        int lastEnd = 0;
        return ButtonRuns(s, command.y + 14, &lastEnd) == 9 && lastEnd > 1600 - 20 &&
               In(s, layout[PanelSlot::StatusBar], Yellow) > 50;
    };
    EXPECT_TRUE(WindowShows("full-screen-1600x900.png", 1600, 900, laidOut))
        << "the window is not the monitor's size, or not laid out for it" << Evidence("full-screen");
}

}  // namespace

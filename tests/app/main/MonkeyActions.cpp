/*
 * Turns monkey actions into lines of text and back, and picks random ones from a seeded generator.
 * FormatAction and ParseAction mirror each other: both use the same table of names and the same
 * order of fields, so a planned action written to a log can be read back and replayed.
 * MonkeyPlanner::Next chooses the kind, then asks PickPoint or PickText for the details. Each draw
 * comes from one shared generator, so adding, removing or reordering a draw changes what a seed
 * plays from there on.
 */
#include "app/main/MonkeyActions.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <sstream>

#include "shell/PanelLayout.h"

namespace {

// Indexed by the value of Kind, so the names must stand in the order of the enumerators. No name
// may hold a space, since ParseAction reads it as one word.
constexpr std::array<const char*, 11> kKindNames = {"click", "doubleclick", "rightclick", "drag",  "wheel",  "key",
                                                    "type",  "resize",      "close",      "pause", "setting"};
// Checks the number of names against the last enumerator, not their order.
static_assert(kKindNames.size() == static_cast<size_t>(MonkeyAction::Kind::Setting) + 1);

// Function keys and the keys that jog, confirm, cancel and edit, some with
// the modifiers the program gives a meaning.
constexpr const char* kKeys[] = {
    "F1",        "F2",        "F3",         "F4",        "F5",         "F6",        "F7",          "F8",
    "F9",        "F10",       "F11",        "F12",       "ctrl+F2",    "shift+F8",  "ctrl+F8",     "Escape",
    "Escape",    "Return",    "KP_Enter",   "Tab",       "shift+Tab",  "BackSpace", "Delete",      "space",
    "Up",        "Down",      "Left",       "Right",     "shift+Right", "ctrl+Left", "ctrl+Right", "Page_Up",
    "Page_Down", "Home",      "End",        "Insert",    "KP_Add",     "KP_Subtract", "ctrl+KP_Add", "KP_Multiply",
    "KP_Divide", "ctrl+a",    "ctrl+c",     "ctrl+v",    "ctrl+z",     "alt+F4",    "0",           "5",
    "minus",     "period",    "comma",      "a",         "q",          "x",
};

// Each text must be non-empty and on one line, or its action would not read back. Spaces inside,
// as in "x y z", survive.
constexpr const char* kTexts[] = {
    "0",     "1",        "12.5",   "-3",     "100",     "0.001",  "99999999", "1e9",     "-0",    "abc",
    "1,5",   "3.14159",  "2000",   "-99999", ".",       "..",     "e",        "1e-40",   "nan",   "inf",
    "12345678901234567890",       "x y z",  "%s%n%d",  "0000",   "7",        "-1",      "+",     "1/2",
};

}  // namespace

// Writes just the fields its kind uses. A change to the fields here needs the same change in
// ParseAction.
std::string FormatAction(const MonkeyAction& a) {
    std::ostringstream out;
    out << kKindNames[static_cast<size_t>(a.kind)];
    switch (a.kind) {
    case MonkeyAction::Kind::Click:
    case MonkeyAction::Kind::DoubleClick:
    case MonkeyAction::Kind::RightClick:
    case MonkeyAction::Kind::Resize:
        out << ' ' << a.x << ' ' << a.y;
        break;
    case MonkeyAction::Kind::Drag:
        out << ' ' << a.x << ' ' << a.y << ' ' << a.x2 << ' ' << a.y2;
        break;
    case MonkeyAction::Kind::Wheel:
        out << ' ' << a.x << ' ' << a.y << ' ' << a.x2;
        break;
    case MonkeyAction::Kind::Key:
    case MonkeyAction::Kind::Type:
        out << ' ' << a.text;
        break;
    case MonkeyAction::Kind::Pause:
        out << ' ' << a.x;
        break;
    case MonkeyAction::Kind::Setting:
        out << ' ' << a.x << ' ' << a.text;
        break;
    case MonkeyAction::Kind::Close:
        break;
    }
    return out.str();
}

std::optional<MonkeyAction> ParseAction(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    // Reading a word skips leading blanks, so a line of spaces fails here like an empty one.
    if (!(in >> word) || word[0] == '#') {
        return std::nullopt;
    }
    const auto* found = std::find(kKindNames.begin(), kKindNames.end(), word);
    if (found == kKindNames.end()) {
        return std::nullopt;
    }
    MonkeyAction a;
    a.kind = static_cast<MonkeyAction::Kind>(std::distance(kKindNames.begin(), found));
    bool good = true;
    switch (a.kind) {
    case MonkeyAction::Kind::Click:
    case MonkeyAction::Kind::DoubleClick:
    case MonkeyAction::Kind::RightClick:
    case MonkeyAction::Kind::Resize:
        // Words after the expected fields are ignored, so "click 10 20 30" reads as a click at 10
        // 20, while "click 10" is refused.
        good = static_cast<bool>(in >> a.x >> a.y);
        break;
    case MonkeyAction::Kind::Drag:
        good = static_cast<bool>(in >> a.x >> a.y >> a.x2 >> a.y2);
        break;
    case MonkeyAction::Kind::Wheel:
        good = static_cast<bool>(in >> a.x >> a.y >> a.x2);
        break;
    case MonkeyAction::Kind::Key:
        good = static_cast<bool>(in >> a.text);
        break;
    case MonkeyAction::Kind::Type: {
        // The text is the rest of the line after one space.
        const size_t at = line.find(word) + word.size() + 1;
        // For "type x y z" the text starts at 0 + 4 + 1 = 5. For a bare "type" that is past the
        // end, which gives an empty text and a refusal.
        a.text = at < line.size() ? line.substr(at) : std::string();
        good = !a.text.empty();
        break;
    }
    case MonkeyAction::Kind::Pause:
        good = static_cast<bool>(in >> a.x);
        break;
    case MonkeyAction::Kind::Setting:
        // The value is read as a single word: it must not be empty, and anything after a space is
        // dropped.
        good = static_cast<bool>(in >> a.x >> a.text);
        break;
    case MonkeyAction::Kind::Close:
        break;
    }
    if (!good) {
        return std::nullopt;
    }
    return a;
}

int MonkeyPlanner::Uniform(int low, int high) {
    // The distribution requires low <= high; a reversed range collapses to low, so Uniform(0, -1)
    // gives 0.
    return std::uniform_int_distribution<int>(low, std::max(low, high))(random);
}

bool MonkeyPlanner::Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p; }

std::string MonkeyPlanner::PickText() {
    if (Chance(0.2)) {
        // A run of digits, some long enough to overflow a field.
        std::string digits;
        // One run in five may reach 40 digits, the others stop at 6. Leading zeros can occur.
        const int n = Uniform(1, Chance(0.2) ? 40 : 6);
        for (int i = 0; i < n; ++i) {
            digits += static_cast<char>('0' + Uniform(0, 9));
        }
        return digits;
    }
    return kTexts[Uniform(0, static_cast<int>(std::size(kTexts)) - 1)];
}

// Expects a width and height of at least 1, as the final clamp needs an upper bound that is not
// below 0.
void MonkeyPlanner::PickPoint(int width, int height, int& x, int& y) {
    PanelLayout layout;
    layout.Update(static_cast<float>(width), static_cast<float>(height));
    const auto inside = [&](const PanelRect& r) {
        // The right and bottom edges lie outside the panel, hence the - 1; a panel of no width
        // yields its left edge.
        x = Uniform(r.x, r.x + std::max(r.width - 1, 0));
        y = Uniform(r.y, r.y + std::max(r.height - 1, 0));
    };
    if (menuOpen) {
        // The menu's items hang below its button.
        menuOpen = false;
        // The flag is already cleared, so the other 15% fall through to an ordinary point, which
        // may hit the menu button again.
        if (Chance(0.85)) {
            x = Uniform(70, 380);
            y = Uniform(15, 420);
            return;
        }
    }
    // The bounds are cumulative percentages: command row 16, toolbar 6, menu 6, panels 22, dialog
    // buttons 12, middle 23, anywhere 15.
    const int choice = Uniform(0, 99);
    if (choice < 16) {
        // The command row: the middle of one of its nine buttons, or near it.
        const PanelRect& row = layout[PanelSlot::CommandPanel];
        const int button = Uniform(0, 8);
        // Button centres lie at odd eighteenths of the row: with a width of 900, button 0 is at 50
        // and button 8 at 850, before the random offset.
        x = row.x + (2 * button + 1) * row.width / 18 + Uniform(-20, 20);
        y = row.y + row.height / 2 + Uniform(-15, 15);
    } else if (choice < 22) {
        // The toolbar: the cut chart editor, the torch, the wizards.
        inside(layout[PanelSlot::Toolbar]);
    } else if (choice < 28) {
        // The menu button, then its items.
        x = Uniform(18, 55);
        y = Uniform(10, 50);
        menuOpen = true;
    } else if (choice < 50) {
        static constexpr PanelSlot kPanels[] = {PanelSlot::Switches,   PanelSlot::JogControls, PanelSlot::Gauges,
                                                PanelSlot::Dros,       PanelSlot::VoltageGraph, PanelSlot::Indicators,
                                                PanelSlot::StatusBar,  PanelSlot::Profiles};
        inside(layout[kPanels[Uniform(0, static_cast<int>(std::size(kPanels)) - 1)]]);
    } else if (choice < 62) {
        // The button rows of the dialogs centred in the window, from a small
        // one's (the leave dialog's) to a large one's (the configuration's),
        // so that a modal dialog does not hold the monkey for long.
        x = width / 2 + Uniform(-220, 220);
        y = height / 2 + Uniform(40, 310);
    } else if (choice < 85) {
        // The dialogs open in the middle.
        x = Uniform(width / 6, width - width / 6);
        y = Uniform(height / 8, height - height / 8);
    } else {
        x = Uniform(0, width - 1);
        y = Uniform(0, height - 1);
    }
    // The offsets above can leave the window: at a height of 600, 300 + 310 = 610 becomes 599.
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
}

MonkeyAction MonkeyPlanner::Next(int width, int height) {
    MonkeyAction a;
    const int choice = Uniform(0, 999);
    // An open menu forces a click whatever was drawn. Otherwise the bounds are cumulative
    // thousandths, so 450 to 489, for example, make 4% double clicks.
    if (menuOpen || choice < 450) {
        a.kind = MonkeyAction::Kind::Click;
        PickPoint(width, height, a.x, a.y);
    } else if (choice < 490) {
        a.kind = MonkeyAction::Kind::DoubleClick;
        PickPoint(width, height, a.x, a.y);
    } else if (choice < 510) {
        a.kind = MonkeyAction::Kind::RightClick;
        PickPoint(width, height, a.x, a.y);
    } else if (choice < 580) {
        a.kind = MonkeyAction::Kind::Drag;
        PickPoint(width, height, a.x, a.y);
        // PickPoint may have chosen the menu button, but a drag from it is not taken as opening
        // the menu, so the next action is not forced to be a click.
        menuOpen = false;
        a.x2 = std::clamp(a.x + Uniform(-400, 400), 0, width - 1);
        a.y2 = std::clamp(a.y + Uniform(-300, 300), 0, height - 1);
    } else if (choice < 620) {
        a.kind = MonkeyAction::Kind::Wheel;
        PickPoint(width, height, a.x, a.y);
        menuOpen = false;
        a.x2 = Uniform(-5, 5);
        // A turn of zero clicks would do nothing, so it becomes one click up, which makes 1 twice
        // as likely as any other count.
        if (a.x2 == 0) {
            a.x2 = 1;
        }
    } else if (choice < 820) {
        a.kind = MonkeyAction::Kind::Key;
        // "Escape" stands twice in the list and so comes up twice as often as the other keys.
        a.text = kKeys[Uniform(0, static_cast<int>(std::size(kKeys)) - 1)];
    } else if (choice < 920) {
        a.kind = MonkeyAction::Kind::Type;
        a.text = PickText();
    } else if (choice < 950) {
        a.kind = MonkeyAction::Kind::Resize;
        // The planner does not remember this size; the caller must pass it to the following calls
        // for their points to fit the new window.
        a.x = Uniform(kMinWidth, kMaxWidth);
        a.y = Uniform(kMinHeight, kMaxHeight);
    } else if (choice < 951) {
        a.kind = MonkeyAction::Kind::Close;
    } else {
        a.kind = MonkeyAction::Kind::Pause;
        a.x = Uniform(100, 1500);
    }
    return a;
}

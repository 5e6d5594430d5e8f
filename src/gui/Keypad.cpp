/*
 * Draws the touch keypad with touchkit, paints it through ImGui and queues its keys. One shared
 * KeypadState holds the kit context, the window record, the key queue and the ids of the window
 * and field that opened it. KeypadInit comes first, because opening and drawing use the context
 * and sending uses the scan-code table. In a frame, KeypadRender closes a keypad whose owner or
 * field is gone, runs KeypadWindow, where clicks enter the queue, and then paints the kit's
 * commands. KeypadTakeKeyStep later hands the queued keys out.
 */
#include "gui/Keypad.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gui/GuiColors.h"

namespace {

constexpr int kKeyWidth = 50;
constexpr int kOkWidth = 104;
constexpr int kRowHeight = 50;
constexpr int kWidth = 170;
constexpr int kHeight = 280;
constexpr int kHomeX = 100;
constexpr int kHomeY = 100;
constexpr size_t kMaxPaintedCommands = 1000;
constexpr int kEnter = 10;
constexpr float kNoFloor = 1.0e9f;  // below any display

struct Key {
    const char* label;
    int character;
};
// Rows of the keypad, top to bottom.
const std::vector<std::vector<Key>> kRows = {
    {{"7", '7'}, {"8", '8'}, {"9", '9'}},
    {{"4", '4'}, {"5", '5'}, {"6", '6'}},
    {{"1", '1'}, {"2", '2'}, {"3", '3'}},
    {{"0", '0'}, {"-", '-'}, {"Del", 8}},
    {{".", '.'}, {"OK", kEnter}},
};

struct ScanEntry {
    unsigned character;
    int scan;
};
constexpr ScanEntry kScanCodes[] = {
    {8, 14}, {10, 28}, {39, 40}, {44, 51}, {45, 12}, {46, 52}, {47, 53}, {48, 11},
    {49, 2}, {50, 3}, {51, 4}, {52, 5}, {53, 6}, {54, 7}, {55, 8}, {56, 9}, {57, 10},
    {61, 13},
    {'A', 30}, {'B', 48}, {'C', 46}, {'D', 32}, {'E', 18}, {'F', 33}, {'G', 34}, {'H', 35}, {'I', 23},
    {'J', 36}, {'K', 37}, {'L', 38}, {'M', 50}, {'N', 49}, {'O', 24}, {'P', 25}, {'Q', 16}, {'R', 19},
    {'S', 31}, {'T', 20}, {'U', 22}, {'V', 47}, {'W', 17}, {'X', 45}, {'Y', 21}, {'Z', 44},
    {91, 39}, {92, 43}, {93, 27}, {96, 26},
    {127, 0x153},        // delete: 0x53 with the extended-key bit
    {0xFFFFFFB4u, 41},   // acute accent byte, sign-extended
};
static_assert(std::size(kScanCodes) == 50);

struct KeypadState {
    std::unique_ptr<touchkit::Context> context;
    touchkit::Container container;
    std::map<unsigned, int> scanCodes;
    KeypadKeyQueue keys;
    int drawnFrame = -1;  // the GUI frame the open keypad was last drawn in
    // The top-level window (a dialog, say) whose field opened the keypad; 0
    // when it was opened directly. The keypad closes when that window is gone.
    ImGuiID owner = 0;
    // The field that opened the keypad (0: opened directly); the keypad
    // closes once the field is no longer being edited (left, Escape, Enter).
    ImGuiID field = 0;
    bool fieldSeenActive = false;
    int renderedFrame = -1;  // the GUI frame KeypadRender last ran in, open or not
    float floorY = kNoFloor;  // pixels; a field's keypad stays above it (see KeypadSetFloor)
};

KeypadState& State() {
    // Built on first use, so the accessors can be called before KeypadInit; `context` is then
    // still null.
    static KeypadState state;
    return state;
}

// The -2 without an ImGui context differs from drawnFrame's starting value of -1, so a keypad that
// was never drawn does not count as shown.
int CurrentFrame() { return GImGui != nullptr ? ImGui::GetFrameCount() : -2; }

bool Inside(int x, int y) {
    const touchkit::Rect& r = State().container.rect;
    // Both edges count as inside: with x 100 and width 170, the points 100 to 270 match.
    return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

ImU32 ToGuiColour(const touchkit::Color& c) {
    return PackStyled(ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f));
}

}  // namespace

touchkit::Container& KeypadContainer() { return State().container; }
touchkit::Context* KeypadContext() { return State().context.get(); }
const std::map<unsigned, int>& KeypadScanCodes() { return State().scanCodes; }

int KeypadTextWidth(const void*, const char*, int) { return 16; }
int KeypadTextHeight(const void*) { return 16; }

void mu_open_window(touchkit::Context*, touchkit::Container* window) { window->open = true; }

void mu_close_window(touchkit::Context* context, touchkit::Container* window) {
    window->open = false;
    if (context != nullptr) {
        // Once the window is closed, KeypadMouseButton no longer claims events, so the release of
        // the click that closed it never reaches the kit. Without this reset the kit would go on
        // treating the button as held.
        context->mouseDown = 0;
    }
}

void KeypadInit() {
    KeypadState& s = State();
    s.scanCodes.clear();
    for (const ScanEntry& e : kScanCodes) {
        s.scanCodes[e.character] = e.scan;
    }
    s.context = std::make_unique<touchkit::Context>();
    touchkit::Init(*s.context);
    s.context->textWidth = KeypadTextWidth;
    s.context->textHeight = KeypadTextHeight;
    s.container = touchkit::Container{};
    s.drawnFrame = -1;
    s.floorY = kNoFloor;
    s.keys.Clear();
}

void KeypadShutdown() {
    KeypadState& s = State();
    s.context.reset();
    s.keys.Clear();
    s.drawnFrame = -1;
}

bool KeypadIsShown() {
    const KeypadState& s = State();
    return s.context != nullptr && s.container.open && s.drawnFrame == CurrentFrame();
}

void KeypadWindow() {
    KeypadState& s = State();
    touchkit::Context& ctx = *s.context;
    touchkit::Container& window = s.container;
    // Runs on the first frame and again after KeypadResetPosition clears the flag.
    if (!window.initialised) {
        touchkit::InitWindow(ctx, window, false);
        window.rect = touchkit::Rect{kHomeX, kHomeY, kWidth, kHeight};
    }
    // Sets a lower limit only; a larger size already in the record is kept.
    window.rect.w = std::max(window.rect.w, kWidth);
    window.rect.h = std::max(window.rect.h, kHeight);
    if (!touchkit::BeginWindow(ctx, "Keyboard", window,
                               touchkit::kOptNoTitle | touchkit::kOptNoScroll | touchkit::kOptNoResize)) {
        return;
    }
    for (const std::vector<Key>& row : kRows) {
        std::vector<int> widths(row.size(), kKeyWidth);
        // Only the last row has two keys: "." keeps 50 pixels and "OK" gets 104.
        if (row.size() == 2) {
            widths[1] = kOkWidth;
        }
        touchkit::LayoutRow(ctx, widths, kRowHeight);
        for (const Key& key : row) {
            if (touchkit::Button(ctx, key.label)) {
                KeypadSendKey(key.character);
                // The key is queued before the window closes, so the field still receives its
                // Enter. The loop then runs on, so EndWindow still matches BeginWindow.
                if (key.character == kEnter) {
                    mu_close_window(&ctx, &window);
                }
            }
        }
    }
    touchkit::EndWindow(ctx);
}

void KeypadRender() {
    KeypadState& s = State();
    if (s.context == nullptr) {
        return;
    }
    // A window that was neither begun in this frame nor in the last one has
    // closed (the last one counts because the keypad may be drawn before the
    // windows of the frame).
    s.renderedFrame = CurrentFrame();
    if (s.container.open && s.owner != 0) {
        const ImGuiWindow* owner = ImGui::FindWindowByID(s.owner);
        // In frame 101 an owner last active in frame 100 keeps its keypad, while one last active
        // in frame 99 loses it.
        if (owner == nullptr || owner->LastFrameActive < CurrentFrame() - 1) {
            mu_close_window(s.context.get(), &s.container);
            s.owner = 0;
        }
    }
    // A field that was edited and is no longer takes its keypad with it.
    if (s.container.open && s.field != 0) {
        const bool active = GImGui->ActiveId == s.field;
        // The field may not be active yet when this first runs, so closing waits until it has been
        // seen active once. The flag is updated after the test: a field active in one frame and
        // inactive in the next closes the keypad in the second.
        if (!active && s.fieldSeenActive) {
            mu_close_window(s.context.get(), &s.container);
            s.field = 0;
        }
        s.fieldSeenActive = s.fieldSeenActive || active;
    }
    touchkit::Begin(*s.context);
    KeypadWindow();
    touchkit::End(*s.context);
    // Tested after the kit's frame, so a keypad just closed by its OK key is not marked as drawn
    // and stops claiming the mouse.
    if (s.container.open) {
        s.drawnFrame = CurrentFrame();
    }
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const size_t count = std::min(s.context->commands.size(), kMaxPaintedCommands);
    for (size_t i = 0; i < count; ++i) {
        const touchkit::Command& c = s.context->commands[i];
        const ImVec2 pos(static_cast<float>(c.rect.x), static_cast<float>(c.rect.y));
        if (c.kind == touchkit::CommandKind::Rect) {
            list->AddRectFilled(pos, ImVec2(static_cast<float>(c.rect.x + c.rect.w - 1),
                                            static_cast<float>(c.rect.y + c.rect.h - 1)),
                                ToGuiColour(c.color));
        } else {
            list->AddText(pos, ToGuiColour(c.color), c.text.c_str());
        }
    }
}

void KeypadOpenAt(int x, int y) {
    KeypadState& s = State();
    s.container.rect.x = x;
    s.container.rect.y = y;
    // Clears the links to any earlier window and field, so a keypad opened directly stays open
    // until it is closed by a key or by code. A caller that wants an owner must set it after this
    // call.
    s.owner = 0;
    s.field = 0;
    s.fieldSeenActive = false;
    mu_open_window(s.context.get(), &s.container);
}

// Tries right of the window, left of it, below the field and above it, and takes the first that
// fits. On a 1280 by 800 display without a floor, a window spanning x 300 to 900 with a field at y
// 300 passes the first test, since 900 + 4 + 170 = 1074, and gives (904, 300).
KeypadSpot KeypadPlacement(const ImRect& field, const ImRect& window, const ImVec2& display, float floorY) {
    constexpr float kGap = 4.0f;
    // A dialog's buttons stand in its last rows: the keypad keeps off them.
    constexpr float kButtonRow = 60.0f;
    const float w = static_cast<float>(kWidth);
    const float h = static_cast<float>(kHeight);
    const float bottom = std::min(display.y, floorY);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. With a floor of 200 the bound would be 200 - 280 = -80, so y becomes 0.
    const auto onDisplayY = [&](float y) { return std::clamp(y, 0.0f, std::max(0.0f, bottom - h)); };
    const auto spot = [](float x, float y) { return KeypadSpot{static_cast<int>(x), static_cast<int>(y)}; };
    const float besideY = onDisplayY(field.Min.y);
    if (window.Max.x + kGap + w <= display.x)
        return spot(window.Max.x + kGap, besideY);
    if (window.Min.x - kGap - w >= 0.0f)
        return spot(window.Min.x - kGap - w, besideY);
    const float x = std::clamp(field.Min.x, 0.0f, std::max(0.0f, display.x - w));
    // For a window ending at y 600 the limit is 540: a field ending at 250 fits, since 250 + 280 =
    // 530, but one ending at 270 does not.
    if (field.Max.y + h <= std::min(bottom, window.Max.y - kButtonRow))
        return spot(x, field.Max.y);
    if (field.Min.y - h >= 0.0f)
        return spot(x, field.Min.y - h);
    // Last resort: the keypad may cover the field or the buttons here, and is moved up only as far
    // as the bottom limit demands.
    return spot(x, onDisplayY(field.Max.y));
}

void KeypadSetFloor(float y) { State().floorY = y; }

void KeypadOpenIfActivated() {
    // ImGui's item queries refer to the last item submitted, so this function must be called
    // directly after the text field. The condition holds only in the frame the field becomes
    // active.
    if (ImGui::IsItemActivated()) {
        const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
        const ImRect field(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        // Uses the root window, so a field inside a child region still keeps the keypad clear of
        // the whole dialog.
        const ImRect owner = window != nullptr ? window->RootWindow->Rect() : field;
        const KeypadSpot at = KeypadPlacement(field, owner, ImGui::GetIO().DisplaySize, State().floorY);
        KeypadOpenAt(at.x, at.y);
        // Set after KeypadOpenAt, which zeroes both links.
        State().owner = window != nullptr ? window->RootWindow->ID : 0;
        State().field = ImGui::GetItemID();
    }
}

bool KeypadInUse() {
    const KeypadState& s = State();
    return s.context != nullptr && s.renderedFrame >= CurrentFrame() - 1;
}

void KeypadResetPosition() { State().container.initialised = false; }

bool KeypadContains(int x, int y) { return KeypadIsShown() && Inside(x, y); }

bool KeypadMouseMove(int x, int y) {
    if (!KeypadContains(x, y)) {
        return false;
    }
    touchkit::InputMouseMove(*State().context, x, y);
    return true;
}

bool KeypadMouseButton(int x, int y, int button, bool pressed) {
    if (!KeypadContains(x, y)) {
        return false;
    }
    // Other buttons carry no flag but are still claimed, so a right click on the keypad does not
    // reach the window beneath it.
    const int flag = button == 0 ? touchkit::kMouseLeft : 0;
    if (pressed) {
        touchkit::InputMouseDown(*State().context, x, y, flag);
    } else {
        touchkit::InputMouseUp(*State().context, x, y, flag);
    }
    return true;
}

void KeypadSendKey(int character) {
    // The table is filled before the first key can be clicked and only read
    // afterwards; a character without an entry goes with scan code 0.
    const auto& codes = State().scanCodes;
    // The cast lets a negative, sign-extended character find its entry: -76 becomes 0xFFFFFFB4,
    // the last key of the table.
    const auto it = codes.find(static_cast<unsigned>(character));
    State().keys.Push(character, it != codes.end() ? it->second : 0);
}

bool KeypadTakeKeyStep(const std::function<void(const KeypadKeyMessage&)>& deliver) {
    return State().keys.TakeStep(deliver);
}

// Leaves out the control ranges below 32 and from 127 to 159, so "Del" (8) and "OK" (10) produce
// no text. A negative character turns into a huge unsigned value and fails both ranges.
bool KeypadIsPrintable(int character) {
    const unsigned c = static_cast<unsigned>(character);
    return (c >= 32 && c <= 126) || (c >= 160 && c <= 0xFFFF);
}

int KeypadKeyToken(int character) {
    switch (character) {
        case 8:
            return GLFW_KEY_BACKSPACE;
        case 10:
            return GLFW_KEY_ENTER;
        case 127:
            return GLFW_KEY_DELETE;
        default:
            break;
    }
    // The window library's tokens of these keys are their ASCII codes.
    const bool sameAsAscii = (character >= '0' && character <= '9') || (character >= 'A' && character <= 'Z') ||
                             character == '\'' || character == ',' || character == '-' || character == '.' ||
                             character == '/' || character == '=' || character == '[' || character == '\\' ||
                             character == ']' || character == '`';
    // Lower-case letters are not in the list, so 'a' gives -1 while 'A' gives 65.
    return sameAsAscii ? character : -1;
}

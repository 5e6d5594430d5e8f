/*
 * Builds the form rows from ImGui widgets, placing a label and then a field under an id that keeps
 * equal rows apart. Numeric rows end in FloatField, which makes the number format, draws
 * right-aligned text while the field is idle and picks up text left behind in a field applied with
 * Enter; the rows with a range clamp the result afterwards. Combo rows pass their texts through
 * ComboFromList, and the selected index is itself the stored choice. State that outlives a frame
 * is the one pending edit and the choice lists, which are built at their first use.
 */
#include "gui/Fields.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Translation.h"
#include "gui/GuiColors.h"
#include "gui/GuiFlags.h"
#include "gui/Keypad.h"
#include "params/ParameterValues.h"

namespace {

// Keeps the order of the keys, which matters because the position in a choice list is the value
// the combo stores.
std::vector<std::string> Translated(std::initializer_list<const char*> keys) {
    std::vector<std::string> list;
    for (const char* key : keys) {
        list.emplace_back(Translate(key));
    }
    return list;
}

// The offset counts from the start of the line, not from the end of the label, so a label wider
// than labelWidth runs under its field. With labelWidth 0 the library places the field directly
// after the label.
void LabelThenField(const char* label, int labelWidth) {
    ImGui::TextUnformatted(label);
    ImGui::SameLine(static_cast<float>(labelWidth), 0.0f);
}

// The selected entry of open lists in the theme's list colour, converted as the
// library converts a style colour for drawing.
void PushListColours() {
    ImVec4 selected = GetAppColor(GuiColor::ListBoxSelectedColor);
    selected.w *= ImGui::GetStyle().Alpha;
    PushAppColor(GuiColor::Header, selected);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
}

// Undoes one PushListColours: one style variable and one colour. The two calls must stay paired,
// or the library's stacks are left unbalanced.
void PopListColours() {
    ImGui::PopStyleVar();
    PopAppColor();
}

// The clamped field of a given width, under the current id scope, then nothing else.
bool ClampedField(const char* libraryLabel, float width, float* value, int decimals, float min, float max,
                  int flags) {
    ImGui::PushItemWidth(width);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    const bool changed = FloatField(libraryLabel, value, decimals, flags);
    ImGui::PopStyleVar();
    ImGui::PopItemWidth();
    // The range applies after an edit only. A value that arrives outside min to max is shown as it
    // is and stays so until the user changes it.
    if (changed) {
        *value = ClampToRange(*value, min, max);
    }
    return changed;
}

// A width of 100 gives 42, so a pair with its gap of 4 takes 88.
int HalfFieldWidth(int width) { return width / 2 - 8; }

// The text typed into the Enter-applied field that was active last: a field
// left another way than with Enter or Escape (a click elsewhere, Tab, a
// button of its dialog) still takes it, so an edit the operator sees in the
// field is never dropped. Escape undoes the edit, as the library does.
struct PendingEdit {
    ImGuiID id = 0;
    int frame = -1;  // the frame the field was last seen active in
    std::string text;
    std::string initial;
};
// One record is enough for all fields because the library has at most one active item at a time.
PendingEdit& Pending() {
    static PendingEdit pending;
    return pending;
}

// Has to run right after its field in each frame. While the field is active it copies the typed
// text; in the first call after that it consumes the record and may write the text to the value.
// Returns true when that changed the value.
bool TakePendingEdit(ImGuiID id, float* value, const char* format, bool appliedNow) {
    ImGuiContext& g = *GImGui;
    PendingEdit& pending = Pending();
    if (g.ActiveId == id) {
        // The library's text state belongs to the text field edited last, so its id is checked
        // before the text is copied.
        if (g.InputTextState.ID == id) {
            pending.id = id;
            pending.frame = ImGui::GetFrameCount();
            pending.text = g.InputTextState.TextA.Data != nullptr ? g.InputTextState.TextA.Data : "";
            pending.initial = g.InputTextState.InitialTextA.Data != nullptr ? g.InputTextState.InitialTextA.Data : "";
        }
        return false;
    }
    if (pending.id != id)
        return false;
    // The record is cleared before it is judged, so one edit cannot be applied twice. An edit last
    // seen in frame 100 is still accepted in frame 101 and dropped in frame 102. It is also
    // dropped if the library has just applied it, if Escape was pressed, or if the text equals the
    // initial one.
    const PendingEdit edit = pending;
    pending = PendingEdit();
    // Only a field left in this frame or the last one: the edit of a field
    // whose window went away without it is gone with the window.
    if (edit.frame < ImGui::GetFrameCount() - 1 || appliedNow || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) || edit.text == edit.initial)
        return false;
    // Parsing is left to the library, so the text is understood as in its own numeric fields.
    return ImGui::DataTypeApplyOpFromText(edit.text.c_str(), edit.initial.c_str(), ImGuiDataType_Float, value,
                                          format);
}

}  // namespace

// min is tested first and so wins if the limits are reversed. A NaN fails both comparisons and
// comes back unchanged.
float ClampToRange(float value, float min, float max) {
    if (value < min) {
        return min;
    }
    if (value > max) {
        return max;
    }
    return value;
}

void UnitText(const char* unit) {
    std::string shown;
    // A pair of percent signs is copied once and its second sign skipped: "50%%" shows as "50%",
    // and a single sign stays. A null unit shows an empty text.
    for (const char* p = unit; p != nullptr && *p != '\0'; ++p) {
        shown += *p;
        if (p[0] == '%' && p[1] == '%') {
            ++p;
        }
    }
    ImGui::TextUnformatted(shown.c_str());
}

const std::vector<std::string>& AxisChoiceList() {
    // Initialised on the first call and reused afterwards, so the texts keep the translation of
    // that moment. The index is the axis number: "none" is 0 and "C" is 6.
    static const std::vector<std::string> list = [] {
        std::vector<std::string> l = Translated({"none"});
        for (const char* axis : {"X", "Y", "Z", "A", "B", "C"}) {
            l.emplace_back(axis);
        }
        return l;
    }();
    return list;
}

// Entry 0 is the translated "notused", which makes the index equal to the pin number. Each call
// builds a new list, unlike PinChoiceList, which keeps its first one.
std::vector<std::string> MakePinChoiceList() {
    std::vector<std::string> list = Translated({"notused"});
    for (int n = 1; n <= 18; ++n) {
        list.push_back(std::to_string(n));
    }
    return list;
}

const std::vector<std::string>& PinChoiceList() {
    static const std::vector<std::string> list = MakePinChoiceList();
    return list;
}

const std::vector<std::string>& PolarityChoiceList() {
    static const std::vector<std::string> list = Translated({"negative", "positive"});
    return list;
}

bool FloatField(const char* libraryLabel, float* value, int decimals, int flags) {
    ImGuiContext& g = *GImGui;
    char format[16];
    // Three decimals give "%.3f". The clamp keeps the precision to one digit, so the format fits
    // its buffer.
    std::snprintf(format, sizeof format, "%%.%df", std::clamp(decimals, 0, 9));
    const bool rightAlign = (flags & kGuiInputRightAlign) != 0;
    // The alignment bit is handled here and removed; the remaining bits go to the library.
    int libraryFlags = flags & ~kGuiInputRightAlign;
    if (KeypadInUse())
        libraryFlags |= ImGuiInputTextFlags_AutoSelectAll;
    // With both steps 0, InputFloat submits a plain text field under this same id, so the id can
    // be compared with the active one before the field is drawn.
    const ImGuiID id = ImGui::GetID(libraryLabel);
    // Read before the field runs, since a click may activate it there. The colour push and pop
    // below both depend on this one answer and so stay paired.
    const bool wasActive = g.ActiveId == id;
    const bool ownText = rightAlign && !wasActive;
    if (ownText) {
        // The library would draw the text left-aligned: hide its text, draw ours.
        ImVec4 hidden = GetAppColor(GuiColor::Text);
        hidden.w = 0.0f;
        PushAppColor(GuiColor::Text, hidden);
    }
    bool changed = ImGui::InputFloat(libraryLabel, value, 0.0f, 0.0f, format, libraryFlags);
    // TakePendingEdit stands first in the expression so that it runs even when Enter has already
    // applied the value and its record needs clearing.
    if ((flags & kGuiInputEnterReturnsTrue) != 0)
        changed = TakePendingEdit(id, value, format, changed) || changed;
    if (ownText) {
        // The pop must come before the drawing below, which would otherwise fetch the transparent
        // text colour as well.
        PopAppColor();
        char text[64];
        std::snprintf(text, sizeof text, format, static_cast<double>(*value));
        // In a frame from x = 100 to 200, a text 30 wide with padding 4 starts at 166.
        const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        const float textWidth = ImGui::CalcTextSize(text).x;
        const ImVec2 pad = g.Style.FramePadding;
        // In the frame the edit starts the library shows the text at the left.
        const float x = ImGui::IsItemActive() ? frame.Min.x + pad.x : frame.Max.x - textWidth - pad.x;
        // A text wider than the field would begin left of it; the clip rectangle cuts it at the
        // border.
        const ImVec4 clip(frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y);
        ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(x, frame.Min.y + pad.y),
                                            GetAppColorU32(GuiColor::Text), text, nullptr, 0.0f, &clip);
    }
    KeypadOpenIfActivated();
    return changed;
}

bool LabeledInputFloat(const char* label, int labelWidth, int width, float* value, int decimals, float min,
                       float max, const char* unit) {
    // The address of the value is the identity, so rows with equal labels do not clash. The value
    // must stay at that address while it is being edited.
    ImGui::PushID(value);
    LabelThenField(label, labelWidth);
    const bool changed =
        ClampedField("", static_cast<float>(width), value, decimals, min, max, kGuiInputRightAlign);
    ImGui::PopID();
    ImGui::SameLine();
    UnitText(unit);
    return changed;
}

namespace {
// A row of clamped fields under one label, each (width / 2) - 8 wide, 4 apart,
// each under its own value's id, then one unit.
bool FieldRow(const char* label, int labelWidth, int width, float* values, const char* const* fieldLabels, int count,
              int decimals, float min, float max, const char* unit) {
    LabelThenField(label, labelWidth);
    const float fieldWidth = static_cast<float>(HalfFieldWidth(width));
    bool changed = false;
    // The result is gathered with |=, which calls ClampedField for each value even after an
    // earlier one changed; the remaining fields would otherwise vanish for that frame.
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            ImGui::SameLine(0.0f, 4.0f);
        }
        ImGui::PushID(&values[i]);
        changed |= ClampedField(fieldLabels[i], fieldWidth, &values[i], decimals, min, max, kGuiInputRightAlign);
        ImGui::PopID();
    }
    ImGui::SameLine();
    UnitText(unit);
    return changed;
}
}  // namespace

// The array parameter is just a pointer, so the caller must provide at least two floats.
bool LabeledInputFloat2(const char* label, int labelWidth, int width, float values[2], int decimals, float min,
                        float max, const char* unit) {
    static const char* const kLabels[2] = {"##122", "##123"};
    return FieldRow(label, labelWidth, width, values, kLabels, 2, decimals, min, max, unit);
}

bool LabeledInputFloat3(const char* label, int labelWidth, int width, float values[3], int decimals, float min,
                        float max, const char* unit) {
    static const char* const kLabels[3] = {"##i31", "##i32", "##i33"};
    return FieldRow(label, labelWidth, width, values, kLabels, 3, decimals, min, max, unit);
}

bool LabeledInputFloatEx(const char* label, int labelWidth, float* value, int decimals, const void* id, int flags) {
    LabelThenField(label, labelWidth);
    // A caller that edits a temporary copy should pass a lasting id: if the address differed in
    // the next frame, the library would lose track of the active field.
    ImGui::PushID(id != nullptr ? id : value);
    const bool changed = FloatField("", value, decimals, flags);
    ImGui::PopID();
    return changed;
}

bool LabeledInputText(const char* label, int labelWidth, int width, char* buffer, int bufferSize, const char* hint) {
    ImGui::PushID(label);
    LabelThenField(label, labelWidth);
    ImGui::PushItemWidth(static_cast<float>(width));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    // A negative size is raised to 0 first, because converted to size_t it would become a huge
    // one.
    const bool changed =
        ImGui::InputTextWithHint("##InputText", hint, buffer, static_cast<size_t>(std::max(bufferSize, 0)), 0);
    KeypadOpenIfActivated();
    ImGui::PopStyleVar();
    ImGui::PopItemWidth();
    ImGui::PopID();
    return changed;
}

// Unlike the label, format is a printf format and must match the arguments; text of unknown
// content belongs in an argument for "%s".
void LabeledText(const char* label, int labelWidth, const char* format, ...) {
    LabelThenField(label, labelWidth);
    va_list args;
    va_start(args, format);
    ImGui::TextV(format, args);
    va_end(args);
}

bool ComboFromList(const char* label, int* current, const std::vector<std::string>& items, int maxShown) {
    // Combo expects the entries one after another, each closed by a null character, with one more
    // at the end: X and Y become "X\0Y\0\0". An empty entry would therefore read as the end of the
    // list.
    std::string joined;
    for (const std::string& item : items) {
        joined += item;
        joined += '\0';
    }
    joined += '\0';
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    const bool changed = ImGui::Combo(label, current, joined.c_str(), maxShown);
    ImGui::PopStyleVar();
    return changed;
}

bool ListBoxFromList(const char* label, int* current, const std::vector<std::string>& items, int heightInItems) {
    // The pointers refer to the strings in items, which must not change until ListBox has
    // returned.
    std::vector<const char*> texts;
    texts.reserve(items.size());
    for (const std::string& item : items) {
        texts.push_back(item.c_str());
    }
    PushListColours();
    const bool changed =
        ImGui::ListBox(label, current, texts.data(), static_cast<int>(texts.size()), heightInItems);
    PopListColours();
    return changed;
}

bool LabeledCombo(const char* label, int labelWidth, int width, int* current, const std::vector<std::string>& items,
                  int maxShown, const void* id) {
    // The inner label "##1" is the same in each row, so this scope alone tells the combos apart.
    // Rows with equal labels need an id of their own.
    ImGui::PushID(id != nullptr ? id : label);
    LabelThenField(label, labelWidth);
    ImGui::PushItemWidth(static_cast<float>(width));
    PushListColours();
    const bool changed = ComboFromList("##1", current, items, maxShown);
    PopListColours();
    ImGui::PopItemWidth();
    ImGui::PopID();
    return changed;
}

bool AxisCombo(const char* label, int labelWidth, int width, int* axis) {
    ImGui::PushID(axis);
    LabelThenField(label, labelWidth);
    ImGui::PushItemWidth(static_cast<float>(width));
    // The chosen index goes straight into axis, so picking "Y" stores 2. Seven rows show the whole
    // list without scrolling.
    const bool changed = ComboFromList("##v", axis, AxisChoiceList(), 7);
    ImGui::PopItemWidth();
    ImGui::PopID();
    return changed;
}

bool PolarityCombo(const char* label, int labelWidth, int width, bool* polarity) {
    ImGui::PushID(polarity);
    LabelThenField(label, labelWidth);
    ImGui::PushItemWidth(static_cast<float>(width));
    // The combo edits an int, so the bool is copied out and written back only after a choice.
    int index = *polarity ? 1 : 0;
    const std::vector<std::string>& list = PolarityChoiceList();
    const bool changed = ComboFromList("##v", &index, list, static_cast<int>(list.size()));
    if (changed) {
        *polarity = index != 0;
    }
    ImGui::PopItemWidth();
    ImGui::PopID();
    return changed;
}

bool InputPinField(int id, const char* label, int labelWidth, int width, InputPin* pin) {
    // Read as signed, a stored 65535 becomes -1, which matches no entry and leaves the combo
    // blank. The cast back at the end turns -1 into 65535 again, so an untouched pin keeps its
    // number.
    int pinNumber = static_cast<int16_t>(pin->pin);
    // The polarity is read as its stored byte, so a stray value is mended to 1
    // instead of being read as a bool it is not.
    unsigned char polarityByte = 0;
    std::memcpy(&polarityByte, &pin->polarity, 1);
    int polarity = polarityByte;
    ImGui::BeginGroup();
    ImGui::PushID(id);
    LabelThenField(label, labelWidth);
    // Both combos have the same label, so the ids 0 and 1 inside the row's own id tell them apart.
    ImGui::PushID(0);
    ImGui::PushItemWidth(static_cast<float>(width));
    bool changed = ComboFromList("", &pinNumber, PinChoiceList(), 5);
    ImGui::PopItemWidth();
    ImGui::PopID();
    ImGui::SameLine();
    ImGui::PushID(1);
    ImGui::PushItemWidth(static_cast<float>(width));
    changed |= ComboFromList("", &polarity, PolarityChoiceList(), 2);
    ImGui::PopItemWidth();
    ImGui::PopID();
    ImGui::PopID();
    ImGui::EndGroup();
    // Both members are written in each call, whether or not the user chose something; a stray
    // polarity byte such as 7 is stored as true here.
    pin->pin = static_cast<uint16_t>(pinNumber);
    pin->polarity = polarity != 0;
    return changed;
}

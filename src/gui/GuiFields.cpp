// The field and text members of Gui.
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

#include "cutcharts/CutChartTypes.h"
#include "gui/Fields.h"
#include "gui/Gui.h"
#include "gui/GuiColors.h"
#include "gui/GuiFlags.h"

namespace {
// Draws the Gui class's text, number fields, combos and checkboxes as thin layers over the ImGui
// calls. A field writes the edit straight into the caller's variable and returns whether it
// changed, so no field state is kept here. Widgets without a visible label are told apart by the
// caller's numeric id. The labelled variants fill two columns, label then field, and rely on
// SetColumns having run first. Whatever a widget pushes on ImGui's stacks it pops again before
// returning, while BeginDisabled and EndDisabled must be paired by the caller.
void PushComboLook(float width) {
    ImVec4 selected = GetAppColor(GuiColor::ListBoxSelectedColor);
    selected.w *= ImGui::GetStyle().Alpha;
    PushAppColor(GuiColor::Header, selected);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushItemWidth(width);
}

void PopComboLook() {
    ImGui::PopItemWidth();
    ImGui::PopStyleVar();
    PopAppColor();
}
}  // namespace

// The tick is passed by value, so the caller has to flip its own state when this returns true.
bool Gui::MenuItem(const char* label, const char* shortcut, bool selected, bool enabled) {
    return ImGui::MenuItem(label, shortcut, selected, enabled);
}

// Unformatted, so a percent sign in the text is shown as it is.
void Gui::Text(const std::string& text) { ImGui::TextUnformatted(text.c_str()); }

void Gui::AlignedText(const std::string& text) {
    // Must come before the text: it lowers the baseline to match a framed field on the same row.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text.c_str());
}

void Gui::Separator() {
    PushAppColor(GuiColor::Separator, ImVec4(1, 1, 1, 0.8f));
    ImGui::Separator();
    PopAppColor();
}

ImVec4 Gui::GetStyleColor(int slot) { return GetAppColor(slot); }

void Gui::SetColumns(const std::vector<int32_t>& widths) {
    if (widths.empty()) {
        return;
    }
    // Widths of {120, 80} give two bordered columns; a single width puts the layout back to one
    // column.
    ImGui::Columns(static_cast<int>(widths.size()), nullptr, true);
    for (size_t i = 0; i < widths.size(); ++i) {
        ImGui::SetColumnWidth(static_cast<int>(i), static_cast<float>(widths[i]));
    }
}

bool Gui::InputFloatClamped(int id, int width, float& value, int decimals, float min, float max, const char* unit) {
    ImGui::PushID(id);
    ImGui::PushItemWidth(static_cast<float>(width));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    const bool changed = FloatField("", &value, decimals, kGuiInputClampedFlags);
    ImGui::PopStyleVar();
    ImGui::PopItemWidth();
    ImGui::PopID();
    ImGui::SameLine();
    UnitText(unit);
    // Only an edit is clamped, so an out-of-range value set by the program stays until then. With
    // a max of 10, an entry of 25 is stored as 10 and still returns true.
    if (changed) {
        value = ClampToRange(value, min, max);
    }
    return changed;
}

bool Gui::LabeledInputFloatColumns(int id, const char* label, int width, float& value, int decimals, float min,
                                   float max, const char* unit) {
    AlignedText(label);
    ImGui::NextColumn();
    const bool changed = InputFloatClamped(id, width, value, decimals, min, max, unit);
    // Moves past the field, so that the next labelled row starts in its own label column.
    ImGui::NextColumn();
    return changed;
}

// Here current is an index into items, whose entries each end in a zero byte with an empty entry
// closing the list.
bool Gui::ComboById(int id, int width, int& current, const char* items, int maxShown) {
    ImGui::PushID(id);
    PushComboLook(static_cast<float>(width));
    const bool changed = ImGui::Combo("", &current, items, maxShown);
    PopComboLook();
    ImGui::PopID();
    return changed;
}

bool Gui::KeyedCombo(int id, int width, int& key, const std::vector<IdName>& items, int maxShown) {
    const char* preview = "";
    // Without a match the preview stays blank; with duplicate ids the last one's name is shown.
    for (const IdName& item : items) {
        if (item.id == key) {
            preview = item.name.c_str();
        }
    }
    ImGuiContext& g = *GImGui;
    // A maxShown of -1 keeps ImGui's own popup height, and a size constraint the caller has
    // already set wins.
    if (maxShown != -1 && (g.NextWindowData.Flags & ImGuiNextWindowDataFlags_HasSizeConstraint) == 0) {
        const ImGuiStyle& style = ImGui::GetStyle();
        // Zero means no limit. Five rows at font size 13, spacing 4 and padding 8 give 17 * 5 - 4
        // + 16 = 97 pixels.
        const float height = maxShown < 1 ? FLT_MAX
                                          : (g.FontSize + style.ItemSpacing.y) * static_cast<float>(maxShown) -
                                                style.ItemSpacing.y + 2 * style.WindowPadding.y;
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, height));
    }
    PushComboLook(static_cast<float>(width));
    bool changed = false;
    if (ImGui::BeginCombo(MakeGuiId(static_cast<unsigned>(id)), preview, 0)) {
        for (size_t i = 0; i < items.size(); ++i) {
            // The index keeps rows with equal names apart.
            ImGui::PushID(static_cast<int>(i));
            const bool selected = items[i].id == key;
            // Picking the row that is already selected also reports a change.
            if (ImGui::Selectable(items[i].name.c_str(), selected)) {
                key = items[i].id;
                changed = true;
            }
            if (selected) {
                ImGui::SetItemDefaultFocus();
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Popped only after the rows are drawn, because the selected row takes its highlight from the
    // pushed Header colour.
    PopComboLook();
    return changed;
}

bool Gui::LabeledKeyedCombo(int id, const char* label, int width, int& key, const std::vector<IdName>& items,
                            int maxShown) {
    AlignedText(label);
    ImGui::NextColumn();
    const bool changed = KeyedCombo(id, width, key, items, maxShown);
    ImGui::NextColumn();
    return changed;
}

bool Gui::CheckboxById(int id, bool& value) {
    ImGui::PushID(id);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    const bool changed = ImGui::Checkbox("", &value);
    ImGui::PopStyleVar();
    ImGui::PopID();
    return changed;
}

bool Gui::LabeledCheckboxColumns(int id, const char* label, bool& value) {
    AlignedText(label);
    ImGui::NextColumn();
    ImGui::PushID(id);
    const bool changed = ImGui::Checkbox("", &value);
    ImGui::PopID();
    ImGui::NextColumn();
    return changed;
}

bool Gui::Checkbox(const char* label, bool& value) { return ImGui::Checkbox(label, &value); }

// Blocks input only; the caller must push the dimmed alpha itself, or EndDisabled pops some other
// style value still on the stack.
void Gui::BeginDisabled() { ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true); }

void Gui::EndDisabled() {
    ImGui::PopItemFlag();
    // The caller pushed one style value (a dimmed alpha) after BeginDisabled;
    // an empty stack is left alone rather than corrupted.
    if (GImGui->StyleVarStack.Size > 0) {
        ImGui::PopStyleVar();
    }
}

// Maps 0..255 to 0..1, so 51 becomes 0.2; values outside that range are not clamped.
ImVec4 Gui::ColorFromBytes(int r, int g, int b, int a) {
    return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
                  static_cast<float>(a) / 255.0f);
}

ImVec4 Gui::ColorFromRgbaWord(uint32_t rgba) {
    return ImVec4(static_cast<float>((rgba >> 24) & 0xFF), static_cast<float>((rgba >> 16) & 0xFF),
                  static_cast<float>((rgba >> 8) & 0xFF), static_cast<float>(rgba & 0xFF));
}

void Gui::ApplyGreyScheme() {
    // The entries are filled first because the calls below read them.
    greyScheme[0] = ImVec4(0.1f, 0.1f, 0.1f, 1);
    greyScheme[1] = ImVec4(0.15f, 0.15f, 0.15f, 1);
    greyScheme[2] = ImVec4(0.12f, 0.12f, 0.12f, 1);
    greyScheme[3] = ImVec4(0.3f, 0.3f, 0.3f, 1);
    greyScheme[4] = ImVec4(1, 0.5f, 0, 0.8f);
    SetAppColor(GuiColor::TitleBgActive, greyScheme[0]);
    SetAppColor(GuiColor::PopupBg, greyScheme[0]);
    SetAppColor(GuiColor::ChildBg, greyScheme[1]);
    SetAppColor(GuiColor::FrameBg, greyScheme[2]);
    SetAppColor(GuiColor::Button, greyScheme[2]);
    SetAppColor(GuiColor::ButtonHovered, greyScheme[4]);
    // Shares its entry with the hovered colour, so a held button looks the same as a hovered one.
    SetAppColor(GuiColor::ButtonActive, greyScheme[4]);
    SetAppColor(GuiColor::FrameBgHovered, ImVec4(0, 1, 0, 1));
    SetAppColor(GuiColor::FrameBgActive, ImVec4(0, 0, 1, 1));
    SetAppColor(GuiColor::TextSelectedBg, ImVec4(1, 1, 1, 0.5f));
    SetAppColor(GuiColor::Header, ImVec4(0, 1, 1, 0.5f));
    SetAppColor(GuiColor::HeaderHovered, ImVec4(0.2f, 0.25f, 0.85f, 1));
    SetAppColor(GuiColor::HeaderActive, ImVec4(0.2f, 0.25f, 0.85f, 0.5f));
}

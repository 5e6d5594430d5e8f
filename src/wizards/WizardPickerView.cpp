/*
 * Draws the wizard picker with Dear ImGui and passes the operator's actions on to WizardPicker.
 * Show turns the thumbnails into textures once, then in each frame with the dialog open refreshes
 * the picker and draws the image list, which calls back into ShowWizardEditor for the area of the
 * editor. There the picture is drawn before the rows, and EditProperty hands changed values to
 * EnterNumber or EnterChoice, which rebuild the wizard. OK leads to Accept, which reports a
 * failure and closes the popup.
 */
#include "wizards/WizardPickerView.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Translation.h"
#include "gui/Fields.h"
#include "gui/Gui.h"
#include "gui/GuiColors.h"
#include "gui/GuiFlags.h"
#include "wizards/WizardList.h"
#include "wizards/WizardScript.h"

namespace {

const ImVec2 kPopupSize(900, 640);
const ImVec2 kCellSize(110, 110);
// ImGui keeps scroll position and focus under these ids, so the two frames need different ones.
constexpr unsigned kPictureFrameId = 122121;
constexpr unsigned kRowsFrameId = 123121;
constexpr int kLabelWidth = 120;
constexpr int kFieldWidth = 90;
constexpr float kPictureShare = 0.7f;  // of the editor's width
constexpr float kProblemInset = 8;     // pixels from the picture's corner
const ImVec4 kSectionColour(70.0f / 255.0f, 130.0f / 255.0f, 180.0f / 255.0f, 1.0f);

ImTextureID TextureId(unsigned int id) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)); }
// The pointer merely carries the row's number as an ImGui id; it must not be dereferenced.
const void* RowId(int id) { return reinterpret_cast<const void*>(static_cast<std::intptr_t>(id)); }

// From the rows frame's left edge to its fields: the frame's padding, the
// widest label of the rows and a gap, at least kLabelWidth, so that a long
// label ("Largura fundo (W2)") never runs under its field.
int LabelWidth(const std::vector<WizardEditorRow>& rows) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float widest = 0;
    for (const WizardEditorRow& row : rows) {
        // A section header has no field beside it, so its length does not matter here.
        if (!row.property->IsSeparator())
            widest = std::max(widest, ImGui::CalcTextSize(row.property->label.c_str()).x);
    }
    // Rounded up so that no part of a pixel is lost: padding 4, a label of 130.2 and spacing 8
    // give 142.2, hence 143.
    return std::max(kLabelWidth, static_cast<int>(std::ceil(style.FramePadding.x + widest + style.ItemSpacing.x)));
}

}  // namespace

WizardPickerView::WizardPickerView(WizardList& list, WizardProgramLoader load, Report report)
    : load(std::move(load)), report(std::move(report)), picker(list) {}

WizardPickerView::~WizardPickerView() = default;

void WizardPickerView::Show(Gui& gui) {
    if (thumbnailTextures.empty()) {
        for (const WizardImage& image : picker.Thumbnails()) {
            thumbnailTextures.push_back(TextureFromWizardImage(image));
            // An item holds only the texture's id, so thumbnailTextures has to keep the textures
            // alive for as long as items are drawn.
            items.push_back({"", TextureId(thumbnailTextures.back()->Id())});
        }
    }
    // Pushed and popped outside the dialog test, so the style stack balances whether or not the
    // dialog is open.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    const std::string title = std::string(Translate("wizard")) + kWizardPopupTitle;
    if (gui.BeginDialog(title.c_str(), kPopupSize, true)) {
        // Comes before any drawing, so that the picture and the problem text belong to the present
        // values.
        picker.Refresh();
        int selected = static_cast<int>(picker.Selected());
        if (ImageListPicker(items, kCellSize, &selected, [this](int index) { ShowWizardEditor(index); })) {
            picker.Select(static_cast<std::size_t>(selected));
        }
        gui.EndDialogOkCancel([this] { Accept(); }, [] { ImGui::CloseCurrentPopup(); });
    }
    ImGui::PopStyleVar(1);
}

// An index below 0 leaves the selection alone, and the editor shows the wizard already selected.
void WizardPickerView::ShowWizardEditor(int index) {
    // The editor follows a click within the same frame.
    if (index >= 0 && static_cast<std::size_t>(index) != picker.Selected()) {
        picker.Select(static_cast<std::size_t>(index));
    }
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ShowEditor(static_cast<int>(avail.x), static_cast<int>(avail.y));
}

void WizardPickerView::ShowEditor(int width, int height) {
    // The two frames and the spacing between them share the width; the rows
    // keep what a label, a field and a scroll bar need (on a small screen the
    // picture gives way).
    const ImGuiStyle& style = ImGui::GetStyle();
    const float spacing = style.ItemSpacing.x;
    // Collected anew in each call, since another wizard brings other rows and another label width.
    const std::vector<WizardEditorRow> rows = WizardEditorRows(*picker.Editor().Wizard());
    const int labelWidth = LabelWidth(rows);
    const float rowsNeed = static_cast<float>(labelWidth + kFieldWidth) + 2.0f * style.FramePadding.x +
                           style.ScrollbarSize + 2.0f * style.ItemSpacing.x;
    // With a width of 700, padding 4, spacing 8 and a scroll bar of 14, the share gives 202 but
    // the rows need 120 + 90 + 8 + 14 + 16 = 248. The rows then get 248 and the picture 444.
    const float right = std::max((1.0f - kPictureShare) * static_cast<float>(width) - spacing, rowsNeed);
    const float left = static_cast<float>(width) - right - spacing;
    WizardPreview& editor = picker.Editor();
    ImGui::BeginChildFrame(kPictureFrameId, ImVec2(left, static_cast<float>(height)),
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // The picture fills the frame inside its padding, so it never scrolls.
    const ImVec2 inner = ImGui::GetContentRegionAvail();
    const int pictureWidth = static_cast<int>(inner.x);
    const int pictureHeight = static_cast<int>(inner.y);
    // The texture is rendered only when something has changed. A value entered in the rows below
    // sets dirty after this point, so its picture appears in the next frame.
    if (editor.dirty) {
        editorTexture.Render(editor, pictureWidth, pictureHeight, true);
        editor.dirty = false;
    }
    ImGui::Image(TextureId(editorTexture.Id()),
                 ImVec2(static_cast<float>(pictureWidth), static_cast<float>(pictureHeight)));
    // Why OK would make no program, written over the top of the picture.
    const std::string problem = editor.Wizard()->Problem();
    if (!problem.empty()) {
        // GetItemRectMin refers to the item drawn last, so no other item may come between the
        // image and this line.
        const ImVec2 at(ImGui::GetItemRectMin().x + kProblemInset, ImGui::GetItemRectMin().y + kProblemInset);
        // The text goes straight to the draw list and takes no room in the layout. Its wrap width
        // leaves the inset free on both sides.
        ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at,
                                            GetAppColorU32(GuiColor::ErrorTextColor), problem.c_str(), nullptr,
                                            static_cast<float>(pictureWidth) - 2 * kProblemInset);
    }
    ImGui::EndChildFrame();
    // A spacing of -1 means ImGui's default, the same ItemSpacing.x that was taken off when left
    // was worked out.
    ImGui::SameLine(0, -1);
    ImGui::BeginChildFrame(kRowsFrameId, ImVec2(right, static_cast<float>(height)));
    ImGui::PushItemWidth(static_cast<float>(kFieldWidth));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    for (const WizardEditorRow& row : rows) EditProperty(row, labelWidth);
    ImGui::PopStyleVar(1);
    ImGui::PopItemWidth();
    ImGui::EndChildFrame();
}

void WizardPickerView::EditProperty(const WizardEditorRow& row, int labelWidth) {
    WizardProperty& property = *row.property;
    if (property.IsSeparator()) {
        ImGui::PushStyleColor(ImGuiCol_Text, kSectionColour);
        ImGui::TextUnformatted(property.label.c_str());
        ImGui::PopStyleColor(1);
    } else if (!property.IsChoice()) {
        // The field edits a copy, so that a typed value reaches the property only through
        // EnterNumber and its clamping.
        float value = property.value;
        // A count is shown without decimals, other numbers with two.
        if (LabeledInputFloatEx(property.label.c_str(), labelWidth, &value, property.count ? 0 : 2, RowId(row.id),
                                kGuiInputClampedFlags)) {
            EnterNumber(picker.Editor(), property, value);
        }
    } else {
        int option = property.Index();
        if (LabeledCombo(property.label.c_str(), labelWidth, kFieldWidth, &option, property.options,
                         static_cast<int>(property.options.size()), RowId(row.id))) {
            EnterChoice(picker.Editor(), property, option);
        }
    }
}

void WizardPickerView::Accept() {
    // The popup closes after a failure too; the entered values stay in the wizard, so the operator
    // can open it again and correct them.
    const WizardProgramResult result = picker.Accept(load);
    if (result.code != ecNoError) report(result.code, result.message);
    ImGui::CloseCurrentPopup();
}

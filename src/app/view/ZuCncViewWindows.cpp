// The generic view's own windows: the error popup, the jog pad and the tree
// of the program's parts and contours.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "app/view/ZuCncView.h"
#include "core/Log.h"
#include "core/MotionTypes.h"
#include "core/StringUtils.h"
#include "core/Translation.h"
#include "gui/Gauges.h"
#include "gui/GuiColors.h"
#include "parts/PartList.h"
#include "parts/PartTree.h"

namespace {

// The pad's selector of the board's jog command (X and Y).
constexpr int32_t kJogPadSelector = 3;

constexpr float kErrorIndent = 10.0f;
// The error popup keeps this far from the display's edges, and leaves this gap
// under its last line.
constexpr float kErrorMargin = 10.0f;
constexpr float kErrorBottomGap = 10.0f;
constexpr float kProfileIndent = 20.0f;

std::string Format(const char* format, const char* word, int number) {
    char text[160];
    std::snprintf(text, sizeof text, format, word, number, "");
    return text;
}

// The lines under the message's title, in a region of their own that scrolls
// when they are more than the display holds (a program full of small holes
// has a kerf warning for each): the title and its ok stay in view, and the
// popup fits a 1024 x 600 panel. Long lines wrap at the display's width.
void ShowErrorLines(const std::vector<std::string>& lines) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float left = ImGui::GetCursorPosX();
    const float widest = display.x - 2.0f * (kErrorMargin + style.WindowPadding.x) - left - style.ScrollbarSize;
    float width = 1.0f;
    for (std::size_t i = 1; i < lines.size(); ++i)
        width = std::max(width, ImGui::CalcTextSize(lines[i].c_str()).x);
    width = std::max(1.0f, std::min(width, widest));
    float height = 0.0f;
    for (std::size_t i = 1; i < lines.size(); ++i)
        height += ImGui::CalcTextSize(lines[i].c_str(), nullptr, false, width).y;
    // Below the region: the closing gap and the window's padding.
    const float tallest =
        std::max(ImGui::GetTextLineHeight(),
                 display.y - 2.0f * kErrorMargin - ImGui::GetCursorPosY() - kErrorBottomGap - style.WindowPadding.y);
    const bool scrolls = height > tallest;
    const ImVec2 size(width + (scrolls ? style.ScrollbarSize : 0.0f), scrolls ? tallest : height);
    if (ImGui::BeginChild("ErrorLines", size, false, ImGuiWindowFlags_NoMove)) {
        ImGui::PushTextWrapPos(width);
        for (std::size_t i = 1; i < lines.size(); ++i)
            ImGui::TextUnformatted(lines[i].c_str());
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
}

}  // namespace

void ZuCncView::ShowErrorMessage() {
    // The leave dialogs come first and the message waits behind them: two
    // modal popups opened at one level close each other every frame, and the
    // operator saw neither, only a screen that took no clicks.
    const bool leaving = (leaveRequested && !exitConfirmed) || !leaveSaveFailure.empty();
    if (errorMessage.empty() || leaving) {
        return;
    }
    ImGui::OpenPopup("ErrorMessage");
    // Centred in every frame: a message longer than the last one would
    // otherwise grow past the display's lower edge.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    PushOpaqueWindow();
    const bool shown =
        ImGui::BeginPopupModal("ErrorMessage", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize);
    PopOpaqueWindow();  // the background is drawn as the window begins
    if (!shown) {
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    ImGui::Dummy(ImVec2(1.0f, 8.0f));
    ImageButton(GuiTexture::Warning, 0.0f, 0.0f);
    ImGui::SameLine(0.0f, 10.0f);
    ImGui::PushFont(FontSans32());
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 20.0f);
    // Split first: ok empties the text while its lines are drawn.
    const std::vector<std::string> lines = Split(errorMessage, '\n');
    ImGui::Text("%s", lines.empty() ? "" : lines.front().c_str());
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(20.0f, 1.0f));
    ImGui::SameLine();
    const bool ok = ImGui::Button(Translate("ok"), ImVec2(100.0f, 0.0f));
    if (ok || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), true)) {
        errorMessage.clear();
        ImGui::CloseCurrentPopup();
    }
    if (lines.size() > 1) {
        ImGui::PushFont(FontSans26());
        ImGui::Indent(kErrorIndent);
        ShowErrorLines(lines);
        ImGui::Unindent(kErrorIndent);
        ImGui::PopFont();
    }
    ImGui::Dummy(ImVec2(30.0f, kErrorBottomGap));
    ImGui::PopFont();
    ImGui::PopStyleVar(2);
    ImGui::EndPopup();
}

// The same window serves a drawing's import, a program's load (an import
// ends in a load) and a save of the work: what runs, moving dots and, for a
// read, Cancel. While it is open the program cannot be changed, so a save
// writes the job the operator saw at the press.
void ZuCncView::ShowImportProgress() {
    const bool importing = presenter->IsDxfImportRunning();
    const bool loading = !importing && presenter->IsProgramLoadRunning();
    const bool saving = !importing && !loading && presenter->IsWorkSaveRunning();
    const bool running = importing || loading || saving;
    saveShownLogged = saveShownLogged && saving;
    if (!running && !importPopupOpen)
        return;
    if (running && !importPopupOpen) {
        ImGui::OpenPopup("DxfImport");
        importPopupOpen = true;
    }
    if (!ImGui::BeginPopupModal("DxfImport", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    if (!running) {
        // The result has been handed over: its message, if any, shows next.
        importPopupOpen = false;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::PushFont(FontSans26());
    // The moving dots tell the operator the program has not hung.
    static constexpr const char* kDots[] = {".", "..", "..."};
    const int dots = static_cast<int>(ImGui::GetTime() * 2.0) % 3;
    if (saving) {
        // The work file has no name of its own to show.
        ImGui::Text("%s%s", Translate("miSaveWork"), kDots[dots]);
        // Said once a save: a short save may end between two looks at the
        // screen, and the log still tells that the operator saw it.
        if (!saveShownLogged)
            LogStream() << "The work save is shown running." << std::endl;
        saveShownLogged = true;
    } else {
        ImGui::Text("%s: %s%s", Translate(importing ? "lfdImport" : "lfdLoading"), importName.c_str(), kDots[dots]);
        ImGui::Dummy(ImVec2(1.0f, 8.0f));
        if (ImGui::Button(Translate("cancel"), ImVec2(120.0f, 0.0f))) {
            if (importing)
                presenter->CancelDxfImport();
            else
                presenter->CancelProgramLoad();
        }
    }
    ImGui::PopFont();
    ImGui::EndPopup();
}

void ZuCncView::ShowJogControls(const PanelRect& rect) {
    const float speed = presenter->GetJogSpeedPercent() / 100.0f;
    const auto state = static_cast<MotionStates>(presenter->GetMotionState());
    const bool allowed = presenter->IsConnected() && presenter->GetServoOn() &&
                         (state == MotionStates::Idle || state == MotionStates::Jog);
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(rect.x), static_cast<float>(rect.y)));
    auto window = BeginWindow("JogControls", ImVec2(static_cast<float>(rect.width), static_cast<float>(rect.height)),
                              0.0f, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
    auto font = PushFont(FontSans26());
    const float side = ImGui::GetContentRegionAvail().x;
    char centre[16];
    std::snprintf(centre, sizeof centre, "%d", static_cast<int>(speed * 100.0f + 0.5f));
    bool held = false;
    ImVec2 direction(0.0f, 0.0f);
    const int result = JoyStick("JoyStick", centre, ImVec2(side, side), &held, &direction, [allowed] { return allowed; });
    const JogPadAction action = JogPadStep(jogPad, result, direction.x, direction.y, speed);
    switch (action.kind) {
        case JogPadAction::Jog:
        case JogPadAction::Stop: {
            const float factors[6] = {action.x, action.y, 0.0f, 0.0f, 0.0f, 0.0f};
            presenter->CmdJogAxes(kJogPadSelector, factors);
            break;
        }
        case JogPadAction::SetSpeed:
            presenter->SetJogSpeedPercent(action.speedPercent);
            break;
        case JogPadAction::Nothing:
            break;
    }
}

void ZuCncView::ShowProfiles(const PanelRect& rect) {
    PartList* list = presenter->GetProcessedPartList();
    if (list == nullptr || list->children.empty()) {
        return;
    }
    // The operator may drag the tree aside; a new layout (a resized window)
    // puts it back in its place.
    const bool moved = !(rect == profilesPlace);
    profilesPlace = rect;
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(rect.x), static_cast<float>(rect.y)),
                            moved ? ImGuiCond_Always : ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(rect.width), static_cast<float>(rect.height)));
    const ImVec4 clear(1.0f, 1.0f, 1.0f, 0.0f);
    // The rows are text: the window has the theme's background, opaque, so
    // the drawing never shows through them.
    ImVec4 background = GetAppColor(GuiColor::WindowBg);
    background.w = 1.0f;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, background);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 1.0f);  // the theme leaves every window a little see-through
    ImGui::PushStyleColor(ImGuiCol_Header, clear);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, clear);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(1.0f, 1.0f, 1.0f, 0.1f));
    ImGui::SetNextWindowCollapsed(true, ImGuiCond_FirstUseEver);
    bool changed = false;
    // The window's id stays fixed whatever the language of its title.
    const std::string title = std::string(Translate("Profiles")) + "###Profiles";
    // A program that comes with a message (a restored job, an import's
    // report) makes this panel appear in the frame the message's modal box
    // opens, and the GUI library stops on an assertion when a window that
    // takes the focus as it appears is begun after a modal box opened in the
    // same frame. The panel needs no focus to appear.
    if (ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing)) {
        const std::vector<PartTreeNode*> parts = list->SortedChildren();
        if (ImGui::Button(Translate("all"), ImVec2(60.0f, 24.0f))) {
            for (PartTreeNode* part : parts) {
                part->partEnabled.store(true);
                part->SetEnabled(true);
                for (PartTreeNode* child : part->SortedChildren()) {
                    child->SetEnabled(true);
                }
            }
            changed = true;
        }
        ImGui::SameLine();
        if (ImGui::Button(Translate("notall"), ImVec2(60.0f, 24.0f))) {
            for (PartTreeNode* part : parts) {
                part->partEnabled.store(false);
                part->SetEnabled(false);
            }
            changed = true;
        }
        int32_t number = 1;
        for (PartTreeNode* part : parts) {
            changed = ShowProfileNode(*part, number++) || changed;
        }
    }
    ImGui::End();
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar();
    if (changed) {
        presenter->RefreshDisplay();
    }
}

bool ZuCncView::ShowProfileNode(PartTreeNode& node, int32_t number) {
    bool changed = false;
    bool ticked = node.partEnabled.load() && node.AnyEnabled();
    char id[24];
    std::snprintf(id, sizeof id, "##%d", number);
    if (ImGui::Checkbox(id, &ticked)) {
        node.partEnabled.store(ticked);
        node.SetEnabled(ticked);
        for (PartTreeNode* child : node.SortedChildren()) {
            child->SetEnabled(ticked);
        }
        changed = true;
    }
    ImGui::SameLine();
    const char* part = Translate("part");
    if (node.children.empty()) {
        ImGui::TextUnformatted(Format("%s %d%s", part, number).c_str());
        return changed;
    }
    char header[200];
    std::snprintf(header, sizeof header, "%s %d%s##%d", part, number, "", node.Id());
    if (!ImGui::CollapsingHeader(header)) {
        return changed;
    }
    ImGui::Indent(kProfileIndent);
    const char* profile = Translate("profile");
    int k = 1;
    for (PartTreeNode* child : node.SortedChildren()) {
        ImGui::PushID(child->Id());
        bool on = child->Profile::IsEnabled();
        if (ImGui::Checkbox(Format("%s %d%s", profile, k).c_str(), &on)) {
            child->SetEnabled(on);
            changed = true;
        }
        ImGui::PopID();
        ++k;
    }
    ImGui::PushID(node.Id());
    bool own = node.Profile::IsEnabled();
    if (ImGui::Checkbox(Format("%s %d%s", profile, k).c_str(), &own)) {
        node.SetEnabled(own);
        changed = true;
    }
    ImGui::PopID();
    ImGui::Unindent(kProfileIndent);
    return changed;
}

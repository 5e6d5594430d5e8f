// Panels, the dialog frame, confirmation, warning and options popups.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "core/Translation.h"
#include "gui/Gui.h"
#include "gui/GuiColors.h"
#include "gui/GuiFlags.h"
#include "gui/GuiWindows.h"

namespace {

constexpr ImGuiID kDialogClientId = 232322;
constexpr const char* kOptionsPopupId = "Options#1234";
constexpr float kDialogButtonWidth = 100.0f;  // pixels
constexpr float kDialogButtonGap = 3.0f;      // pixels between bar buttons

// A dialog never reaches past the display (a 1024 x 600 touch panel is lower
// than some dialogs): it shrinks to fit, and its client area scrolls.
ImVec2 FitToDisplay(const ImVec2& size) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // A display size not yet known leaves the size as asked; the minimum with 0 would be 0, which
    // the library reads as fit to content.
    if (!(display.x > 0.0f) || !(display.y > 0.0f))
        return size;
    // Each axis is cut by itself: 800 by 700 on a 1024 by 600 display becomes 800 by 600.
    return ImVec2(std::min(size.x, display.x), std::min(size.y, display.y));
}

// The client area and the panels: a borderless child with the frame's rounding
// and padding. Pushes two style values, popped by EndFramedChild.
bool BeginFramedChild(ImGuiID id, const ImVec2& size, int flags) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, style.FrameRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style.FramePadding);
    // The result only tells whether the child is visible. EndChild and the two pops are due either
    // way, so a caller of BeginPanel must call EndPanel even after false.
    return ImGui::BeginChild(id, size, false,
                             ToLibraryWindowFlags(flags, nullptr) | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_AlwaysUseWindowPadding);
}

void EndFramedChild() {
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
}

// The yes/no and ok rows of the confirmation and warning popups.
bool MessagePopup(const char* title, const std::string& text, int id, bool confirm) {
    // The library finds a popup by its title together with the id stack, so one opened by
    // OpenPopupUnder with id 5 shows only when 5 is pushed here too. An id of 0 pushes nothing.
    if (id != 0) {
        ImGui::PushID(id);
    }
    // Turns true only in the frame where yes is pressed; no, Ok and a closed popup all give false.
    bool result = false;
    PushOpaqueWindow();
    if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Dummy(ImVec2(20, 30));
        ImGui::Dummy(ImVec2(20, 0));
        ImGui::SameLine(0, 20);
        ImGui::TextUnformatted(text.c_str());
        ImGui::SameLine(0, 20);
        if (confirm) {
            if (ImGui::Button(Translate("yes"))) {
                ImGui::CloseCurrentPopup();
                result = true;
            }
            ImGui::SameLine();
            if (ImGui::Button(Translate("no"))) {
                ImGui::CloseCurrentPopup();
            }
            ImGui::SameLine(0, 20);
            ImGui::Dummy(ImVec2(20, 0));
        } else if (ImGui::Button(Translate("Ok"))) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::Dummy(ImVec2(20, 30));
        ImGui::EndPopup();
    }
    PopOpaqueWindow();
    if (id != 0) {
        ImGui::PopID();
    }
    return result;
}

void OpenPopupUnder(const char* title, int id) {
    if (id != 0) {
        ImGui::PushID(id);
    }
    ImGui::OpenPopup(title);
    if (id != 0) {
        ImGui::PopID();
    }
}

}  // namespace

// The pivot puts the window's middle on the middle of the display, so its size need not be known.
// The library takes a condition of 0 as always, which holds the window there.
void CenterNextWindow(int condition) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), condition,
                            ImVec2(0.5f, 0.5f));
}

// EndWindowOrPopup may follow only a true result, and with the same modal value.
bool BeginWindowOrPopup(const char* name, bool modal) {
    if (modal) {
        return ImGui::BeginPopupModal(name, nullptr, 0);
    }
    if (!ImGui::Begin(name, nullptr, 0)) {
        // The library needs its End even for a hidden window; the caller only
        // ends what it was told is open.
        ImGui::End();
        return false;
    }
    return true;
}

void EndWindowOrPopup(bool modal) {
    if (modal) {
        ImGui::EndPopup();
    } else {
        ImGui::End();
    }
}

// Bypasses the library's font stack, so no PopFont undoes it: the caller has to save the old font
// and set it again, as BeginDialog does.
void GuiSetCurrentFont(ImFont* font) { ImGui::SetCurrentFont(font); }

bool Gui::BeginChildFrame(unsigned id, const ImVec2& size, int flags) {
    return ImGui::BeginChildFrame(id, size, ToLibraryWindowFlags(flags, nullptr));
}

void Gui::EndChildFrame() { ImGui::EndChildFrame(); }

bool Gui::BeginPanel(unsigned id, const ImVec2& size, int flags) { return BeginFramedChild(id, size, flags); }

void Gui::EndPanel() { EndFramedChild(); }

void Gui::SameLine(float spacing) { ImGui::SameLine(0.0f, spacing); }

float Gui::GetContentRegionAvailWidth() { return ImGui::GetContentRegionAvail().x; }

float Gui::GetContentRegionAvailHeight() { return ImGui::GetContentRegionAvail().y; }

// After true, the opaque style, window, client child, clear Header colour, font and indent stay in
// force until EndDialog or EndDialogNoButtons undoes them. After false everything is already
// undone and no end call may follow.
bool Gui::BeginDialog(const char* title, const ImVec2& size, bool modal) {
    if (modal) {
        CenterNextWindow(0);
    }
    ImGui::SetNextWindowSize(FitToDisplay(size), ImGuiCond_Always);

    // Only the title bar, drawn while the window begins, uses the large font and
    // the wider frame padding; the window itself has no inner padding.
    ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 savedWindowPadding = style.WindowPadding;
    const ImVec2 savedFramePadding = style.FramePadding;
    ImFont* savedFont = ImGui::GetFont();
    style.WindowPadding = ImVec2(0, 0);
    style.FramePadding = ImVec2(10, 4);
    GuiSetCurrentFont(FontSans32());
    PushOpaqueWindow();
    bool open = false;
    if (modal) {
        open = ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_NoResize);
    } else {
        open = ImGui::Begin(title, nullptr, 0);
    }
    style.WindowPadding = savedWindowPadding;
    style.FramePadding = savedFramePadding;
    GuiSetCurrentFont(savedFont);
    if (!open) {
        if (!modal) {
            ImGui::End();
        }
        PopOpaqueWindow();
        return false;
    }
    // Kept because the end calls take no modal argument and must choose between EndPopup and End.
    dialogModal = modal;

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Height held back for the button bar: at a font size of 22 it is 66, of which the buttons in
    // DialogButtonBar, 1.5 times the font size high, take 33.
    const float buttonBarHeight = 3.0f * FontSans22()->FontSize;
    BeginFramedChild(kDialogClientId, ImVec2(avail.x, avail.y - buttonBarHeight), 0);
    PushAppColor(GuiColor::Header, ImVec4(0, 0, 0, 0));
    ImGui::PushFont(FontSans22());
    ImGui::Indent(10);
    return true;
}

void Gui::DialogButtonBar(const std::vector<DialogButton>& buttons) {
    const float height = 1.5f * FontSans22()->FontSize;
    const float width = ImGui::GetContentRegionAvail().x;
    const float count = static_cast<float>(buttons.size());
    ImGui::PushFont(FontSans22());
    ImGui::Dummy(ImVec2(1, 5));
    ImGui::Dummy(ImVec2(1, 1));
    // Pushes the row to the right. At a width of 500, two buttons start from 500 - 212 = 288; the
    // dummy of 1, two gaps of 3 and two buttons of 100 then end at 495.
    ImGui::SameLine(width - (kDialogButtonWidth * count + 12.0f), 0.0f);
    ImGui::Dummy(ImVec2(1, 1));
    for (const DialogButton& button : buttons) {
        ImGui::SameLine(0.0f, kDialogButtonGap);
        if (ImGui::Button(button.label.c_str(), ImVec2(kDialogButtonWidth, height))) {
            // Runs before the dialog's window is ended and with the bar's font still pushed. An
            // empty std::function would throw here, so each button needs an action.
            button.action();
        }
    }
    ImGui::PopFont();
}

// Undoes BeginDialog in reverse order. The bar is drawn after the client child has ended, so the
// buttons stay put while the client area scrolls.
void Gui::EndDialog(const std::vector<DialogButton>& buttons) {
    ImGui::Unindent(10);
    ImGui::PopFont();
    PopAppColor();
    EndFramedChild();
    DialogButtonBar(buttons);
    EndWindowOrPopup(dialogModal);
    PopOpaqueWindow();
}

void Gui::EndDialogOkCancel(std::function<void()> onOk, std::function<void()> onCancel) {
    EndDialog(MakeOkCancelButtons(std::move(onOk), std::move(onCancel)));
}

void Gui::EndDialogOk(std::function<void()> onOk) { EndDialog(MakeOkButtons(std::move(onOk))); }

// Repeats the steps of EndDialog without the bar, so a change to what BeginDialog pushes must be
// made in both. The height held back for the bar stays empty.
void Gui::EndDialogNoButtons() {
    ImGui::Unindent(10);
    ImGui::PopFont();
    PopAppColor();
    EndFramedChild();
    EndWindowOrPopup(dialogModal);
    PopOpaqueWindow();
}

std::vector<DialogButton> Gui::MakeOkCancelButtons(std::function<void()> onOk, std::function<void()> onCancel) {
    return {{Translate("ok"), std::move(onOk)}, {Translate("cancel"), std::move(onCancel)}};
}

std::vector<DialogButton> Gui::MakeOkButtons(std::function<void()> onOk) {
    return {{Translate("ok"), std::move(onOk)}};
}

// Unlike BeginDialog this adds no client area, opaque style or font, so EndDialogWindow has only
// the window to end. Call that only after true.
bool Gui::BeginDialogWindow(const char* name, const ImVec2& size, bool modal) {
    if (modal) {
        CenterNextWindow(0);
    }
    ImGui::SetNextWindowSize(FitToDisplay(size), ImGuiCond_Always);
    const bool open = BeginWindowOrPopup(name, modal);
    if (open) {
        dialogModal = modal;
    }
    return open;
}

void Gui::EndDialogWindow() { EndWindowOrPopup(dialogModal); }

void Gui::OpenConfirmDialog(int id) { OpenPopupUnder(Translate("confirmDlgTitle"), id); }

bool Gui::ConfirmDialog(const std::string& text, int id) {
    return MessagePopup(Translate("confirmDlgTitle"), text, id, true);
}

void Gui::OpenWarningDialog(int id) { OpenPopupUnder(Translate("warningDlgTitle"), id); }

void Gui::WarningDialog(const std::string& text, int id) {
    MessagePopup(Translate("warningDlgTitle"), text, id, false);
}

void Gui::ShowOptionsPopup(const std::string& text) {
    // Opened again on each call, so the popup stays up while this is called every frame and needs
    // no separate open call.
    ImGui::OpenPopup(kOptionsPopupId);
    if (ImGui::BeginPopup(kOptionsPopupId, ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::TextUnformatted(text.c_str());
        ImGui::EndPopup();
    }
}

bool Gui::OptionsPopup(const char* title, const std::vector<DialogButton>& buttons, int* chosen,
                       const int* visible) {
    // Returns before anything is pushed, so the pops at the end stay matched.
    if (visible == nullptr || *visible == 0) {
        return false;
    }
    CenterNextWindow(0);
    ImGui::SetNextWindowSize(ImVec2(480, 400), ImGuiCond_Always);
    PushAppColor(GuiColor::PopupBg, ImVec4(0, 0, 0, 0.5f));
    PushAppColor(GuiColor::Border, ImVec4(0, 0, 0, 0));
    bool result = false;
    if (ImGui::BeginPopup(title)) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        ImGui::PushFont(FontSans40());
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 10));
        ImGui::TextUnformatted(title);
        const float count = buttons.empty() ? 1.0f : static_cast<float>(buttons.size());
        // The buttons share nine tenths of the height but stop at 64: with 380 available, four
        // would get 85.5 and take 64, while eight get 42.75 each.
        const ImVec2 size(0.9f * avail.x, std::min(0.9f * avail.y / count, 64.0f));
        // Reset in each frame the popup shows, so a chosen index lasts only for the frame of its
        // press. While the popup is closed the value is left untouched.
        if (chosen != nullptr) {
            *chosen = -1;
        }
        for (size_t i = 0; i < buttons.size(); ++i) {
            if (ImGui::Button(buttons[i].label.c_str(), size)) {
                buttons[i].action();
                if (chosen != nullptr) {
                    *chosen = static_cast<int>(i);
                }
                result = true;
            }
        }
        ImGui::PopStyleVar();
        ImGui::PopFont();
        ImGui::EndPopup();
    }
    PopAppColor(2);
    return result;
}

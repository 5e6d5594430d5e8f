// The picker popup drawn in GUI frames with a GL context: its pictures are
// real textures (read back from GL), its clicks go through the widgets.

#include "wizards/WizardPickerView.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gui/Gui.h"
#include "gui/GuiColors.h"
#include "gui/ImGuiHarness.h"
#include "render/GlWindow.h"
#include "support/CiSkip.h"
#include "support/ScratchTempFolder.h"
#include "wizards/FontCaches.h"
#include "wizards/WizardList.h"
#include "wizards/WizardShapes.h"

namespace {

using gui_test::ImGuiHarness;

struct Box {
    ImVec2 min{1e9f, 1e9f};
    ImVec2 max{-1e9f, -1e9f};
    ImVec2 Centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

// Where the last frame drew each texture.
std::map<ImTextureID, Box> TextureBoxes() {
    std::map<ImTextureID, Box> boxes;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            Box& box = boxes[cmd.TextureId];
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const ImVec2 p = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos;
                box.min = ImVec2(std::min(box.min.x, p.x), std::min(box.min.y, p.y));
                box.max = ImVec2(std::max(box.max.x, p.x), std::max(box.max.y, p.y));
            }
        }
    }
    return boxes;
}

// The popup is drawn opaque: a colour as it shows there is packed with the
// theme's see-through alpha set aside.
template <class Colour>
ImU32 AsInTheDialog(Colour colour) {
    PushOpaqueWindow();
    const ImU32 packed = colour();
    PopOpaqueWindow();
    return packed;
}

ImU32 ErrorTextInTheDialog() {
    return AsInTheDialog([] { return GetAppColorU32(GuiColor::ErrorTextColor); });
}

ImTextureID Id(unsigned int texture) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)); }

// The texture's RGBA pixels and its size.
std::vector<uint8_t> ReadBack(unsigned int id, int& width, int& height) {
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

class WizardPickerViewTest : public ScratchTempFolderTest {
protected:
    void SetUp() override {
        ScratchTempFolderTest::SetUp();
        if (!window.Open(64, 64)) ZU_SKIP_OR_FAIL_UNDER_CI("no display");
        ReserveFontName();
        std::filesystem::create_directories(folder);
        harness = std::make_unique<ImGuiHarness>(ImVec2(1024, 768));
        SetupAppStyle(nullptr);
        view = std::make_unique<WizardPickerView>(
            list,
            [this](const std::string& path) {
                loaded.push_back(path);
                return true;
            },
            [this](ErrorCode code, const std::string& text) { reports.push_back({code, text}); });
    }
    void TearDown() override {
        if (fontName != 0) glDeleteTextures(1, &fontName);
        view.reset();
        harness.reset();
        ScratchTempFolderTest::TearDown();
    }
    // One frame of the main view: the toolbar's call, the popup opened first when asked.
    void Frame(bool open = false) {
        harness->Frame(
            [&] {
                if (open) ImGui::OpenPopup(kWizardPopupTitle);
                view->Show(gui);
            },
            true);
    }
    void Click(ImVec2 at) {
        harness->MoveMouse(at);
        harness->Press();
        Frame();
        harness->Release();
        Frame();
    }
    // Centre of the dialog's OK button, the first of the two buttons the
    // popup's own draw list fills in the button colour.
    ImVec2 OkButton() {
        Frame();  // a popup takes its place in the frame after it appears
        ImGuiWindow* popup = ImGui::FindWindowByName(kWizardPopupTitle);
        EXPECT_NE(popup, nullptr);
        if (popup == nullptr) return {};
        const ImU32 colour = AsInTheDialog([] { return ImGui::GetColorU32(ImGuiCol_Button); });
        Box bar;
        for (const ImDrawVert& v : popup->DrawList->VtxBuffer) {
            if (v.col != colour) continue;
            bar.min = ImVec2(std::min(bar.min.x, v.pos.x), std::min(bar.min.y, v.pos.y));
            bar.max = ImVec2(std::max(bar.max.x, v.pos.x), std::max(bar.max.y, v.pos.y));
        }
        const ImVec2 at(bar.min.x + 50, bar.Centre().y);
        harness->MoveMouse(at);
        Frame();
        EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId, ImHashStr("Ok", 0, popup->ID));
        return at;
    }
    // GL texture names start at 1, the name the harness gives the font
    // atlas: taking it first keeps the pictures' names apart from the font's.
    void ReserveFontName() { glGenTextures(1, &fontName); }

    GLuint fontName = 0;
    GlWindow window;
    std::unique_ptr<ImGuiHarness> harness;
    Gui gui;
    WizardList list;
    std::unique_ptr<WizardPickerView> view;
    std::vector<std::string> loaded;
    std::vector<std::pair<ErrorCode, std::string>> reports;
};

constexpr uint8_t kSteelBlue[] = {70, 130, 180};

}  // namespace

TEST_F(WizardPickerViewTest, FirstCallMakesTheThumbnailsOnceAndTheFlangeIsShown) {
    Frame();  // the toolbar calls every frame, popup closed: thumbnails only
    ASSERT_EQ(view->ThumbnailCount(), kWizardCount);
    EXPECT_EQ(view->EditorTexture(), 0u);
    const unsigned int first = view->ThumbnailTexture(0);
    Frame(true);
    Frame();
    EXPECT_EQ(view->ThumbnailTexture(0), first);  // not made again
    EXPECT_EQ(view->Picker().Selected(), 0u);
    ASSERT_NE(view->EditorTexture(), 0u);

    const auto boxes = TextureBoxes();
    ASSERT_TRUE(boxes.count(Id(view->EditorTexture())));
    ASSERT_TRUE(boxes.count(Id(first)));
    // The picture lies right of the thumbnails.
    EXPECT_GT(boxes.at(Id(view->EditorTexture())).min.x, boxes.at(Id(first)).max.x);

    // The flange: its centre hole at the middle of the picture, the ring
    // around it in the part's colour.
    int w = 0;
    int h = 0;
    const std::vector<uint8_t> pixels = ReadBack(view->EditorTexture(), w, h);
    ASSERT_GT(w, 400);
    ASSERT_GT(h, 300);
    int blue = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        blue += pixels[i] == kSteelBlue[0] && pixels[i + 1] == kSteelBlue[1] && pixels[i + 2] == kSteelBlue[2];
    }
    EXPECT_GT(blue, w * h / 5);
    const std::size_t centre = (static_cast<std::size_t>(h / 2) * static_cast<std::size_t>(w) + w / 2) * 4;
    EXPECT_EQ(pixels[centre + 2], 0);  // black, not steel blue
}

TEST_F(WizardPickerViewTest, ClickedThumbnailSwitchesTheEditor) {
    Frame(true);
    Frame();
    const auto boxes = TextureBoxes();
    ASSERT_TRUE(boxes.count(Id(view->ThumbnailTexture(2))));
    Click(boxes.at(Id(view->ThumbnailTexture(2))).Centre());
    EXPECT_EQ(view->Picker().Selected(), 2u);
    EXPECT_EQ(view->Picker().Editor().Wizard(), &list[2]);
    Frame();
    // The bracket's picture: part colour at the bottom corners, background
    // at the top corners beside its rounded top.
    int w = 0;
    int h = 0;
    const std::vector<uint8_t> pixels = ReadBack(view->EditorTexture(), w, h);
    auto at = [&](int x, int y) { return &pixels[(static_cast<std::size_t>(y) * w + x) * 4]; };
    const int margin = (w / 20) * 2;
    EXPECT_EQ(at(w / 2, h * 4 / 5)[2], kSteelBlue[2]);
    EXPECT_EQ(at(margin, margin)[2], 0);
}

TEST_F(WizardPickerViewTest, OkWritesAndLoadsTheProgramAndClosesThePopup) {
    view->Picker().Select(7);  // the rectangle
    list[7].FindProperty("Width")->value = 40;
    Frame(true);
    Frame();
    EXPECT_EQ(harness->BoxOfColour(ErrorTextInTheDialog()).count, 0);
    Click(OkButton());
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], folder + "/wizard.nc");
    EXPECT_TRUE(reports.empty());
    Frame();
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
    // Opened again: the same wizard with the value last entered.
    Frame(true);
    EXPECT_EQ(view->Picker().Selected(), 7u);
    EXPECT_EQ(list[7].FindProperty("Width")->value, 40);
}

TEST_F(WizardPickerViewTest, OkWithRefusedValuesReportsAndLoadsNothing) {
    view->Picker().Select(8);  // the disk
    list[8].FindProperty("OuterDiameter")->value = -10;
    Frame(true);
    Frame();
    // The reason stands over the picture, in the error colour.
    EXPECT_GT(harness->BoxOfColour(ErrorTextInTheDialog()).count, 0);
    Click(OkButton());
    EXPECT_TRUE(loaded.empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, ecWizardGenerateError);
    EXPECT_NE(reports[0].second.find(list[8].FindProperty("OuterDiameter")->label), std::string::npos);
    Frame();
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
}

// On the smallest screen, with the program's fonts, every wizard's labels
// stand left of their fields: a fixed label column let the longer ones
// ("Largura fundo (W2)") run under the field.
TEST_F(WizardPickerViewTest, EveryLabelStandsLeftOfItsFieldOnTheSmallestScreen) {
    harness.reset();
    harness = std::make_unique<ImGuiHarness>(ImVec2(1024, 600), gui_test::Fonts::Program);
    SetupAppStyle(nullptr);
    const ImU32 frameColour = AsInTheDialog([] { return ImGui::GetColorU32(ImGuiCol_FrameBg); });
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        view->Picker().Select(i);
        Frame(i == 0);
        Frame();
        // The rows' frame: the child window of that id, drawn in this frame.
        ImGuiWindow* rows = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            const std::string name = w->Name;
            if (w->WasActive && name.size() > 9 && name.compare(name.size() - 9, 9, "/0001E0F1") == 0) rows = w;
        }
        ASSERT_NE(rows, nullptr);
        float fieldLeft = 1e9f;
        for (const ImDrawVert& v : rows->DrawList->VtxBuffer) {
            if (v.col == frameColour) fieldLeft = std::min(fieldLeft, v.pos.x);
        }
        ASSERT_LT(fieldLeft, rows->Pos.x + rows->Size.x);
        // The frame stays within the screen.
        EXPECT_LE(rows->Pos.x + rows->Size.x, 1024);
        for (const WizardEditorRow& row : WizardEditorRows(list[i])) {
            if (row.property->IsSeparator()) continue;
            const float labelRight = rows->DC.CursorStartPos.x + ImGui::CalcTextSize(row.property->label.c_str()).x;
            EXPECT_LE(labelRight + 2, fieldLeft) << row.property->label;
        }
    }
}

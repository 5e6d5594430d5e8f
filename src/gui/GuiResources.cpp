/*
 * Serves the embedded fonts, icons and pictures as string views and turns them into ImGui fonts,
 * textures and the GLFW window icon. Two tables drive it: one gives each icon its name, bytes and
 * theme colour slot, the other gives each font its face and pixel size, and a row's position is
 * its index. The views point straight into constant program data, so the accessors neither copy
 * nor allocate. LoadGuiResources runs the start-up in a fixed order: theme, tints, fonts, icon
 * textures, splash picture.
 */
#include "gui/GuiResources.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <array>
#include <cstddef>

#include "gui/Gui.h"
#include "gui/GuiColors.h"
#include "render/BitmapDecoding.h"
#include "render/Texture.h"

// Written by the build (resources/EmbedFile.cmake).
#define ZU_EMBEDDED(sym)               \
    extern const unsigned char sym[]; \
    extern const std::size_t sym##_size;
ZU_EMBEDDED(zu_face_mono)
ZU_EMBEDDED(zu_face_sans)
ZU_EMBEDDED(zu_face_bold)
ZU_EMBEDDED(zu_face_script)
ZU_EMBEDDED(zu_icon_0)
ZU_EMBEDDED(zu_icon_1)
ZU_EMBEDDED(zu_icon_2)
ZU_EMBEDDED(zu_icon_3)
ZU_EMBEDDED(zu_icon_4)
ZU_EMBEDDED(zu_icon_5)
ZU_EMBEDDED(zu_icon_6)
ZU_EMBEDDED(zu_icon_7)
ZU_EMBEDDED(zu_icon_8)
ZU_EMBEDDED(zu_icon_9)
ZU_EMBEDDED(zu_icon_10)
ZU_EMBEDDED(zu_icon_11)
ZU_EMBEDDED(zu_icon_12)
ZU_EMBEDDED(zu_icon_13)
ZU_EMBEDDED(zu_icon_14)
ZU_EMBEDDED(zu_icon_15)
ZU_EMBEDDED(zu_icon_16)
ZU_EMBEDDED(zu_icon_17)
ZU_EMBEDDED(zu_splash_bmp)
ZU_EMBEDDED(zu_window_icon_svg)
#undef ZU_EMBEDDED

namespace {

std::string_view View(const unsigned char* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

struct IconEntry {
    const char* name;
    const unsigned char* data;
    // Held by address because the size's value lives in another translation unit. An address is
    // fixed at link time, so filling the table does not depend on the order in which units are
    // initialised.
    const std::size_t* size;
    int tintSlot;  // -1: the icon keeps its own colours
};

const IconEntry kIcons[] = {
    {"up-arrow", zu_icon_0, &zu_icon_0_size, -1},
    {"down-arrow", zu_icon_1, &zu_icon_1_size, -1},
    {"left-arrow", zu_icon_2, &zu_icon_2_size, -1},
    {"right-arrow", zu_icon_3, &zu_icon_3_size, -1},
    {"config", zu_icon_4, &zu_icon_4_size, GuiColor::Icons},
    {"CutParam", zu_icon_5, &zu_icon_5_size, GuiColor::Icons},
    {"laser", zu_icon_6, &zu_icon_6_size, -1},
    {"torch", zu_icon_7, &zu_icon_7_size, GuiColor::Icons},
    {"laserOn", zu_icon_8, &zu_icon_8_size, -1},
    {"TorchOn", zu_icon_9, &zu_icon_9_size, -1},
    {"warning", zu_icon_10, &zu_icon_10_size, -1},
    {"zup", zu_icon_11, &zu_icon_11_size, GuiColor::Icons},
    {"zdown", zu_icon_12, &zu_icon_12_size, GuiColor::Icons},
    {"switchOff", zu_icon_13, &zu_icon_13_size, GuiColor::SwitchOffIcon},
    {"switchOn", zu_icon_14, &zu_icon_14_size, GuiColor::SwitchOnIcon},
    {"previous-arrow", zu_icon_15, &zu_icon_15_size, -1},
    {"next-arrow", zu_icon_16, &zu_icon_16_size, -1},
    {"menu", zu_icon_17, &zu_icon_17_size, GuiColor::Icons},
};
// The bounds checks in the accessors use kIconCount, so the table must have exactly that many
// rows. Only the count is checked here, not the order.
static_assert(std::size(kIcons) == GuiTexture::kIconCount);

struct FontEntry {
    GuiFace face;
    float pixels;
};
// In GuiFont order.
constexpr FontEntry kFonts[] = {
    {GuiFace::Mono, 16},     {GuiFace::Sans, 22},   {GuiFace::Sans, 26},
    {GuiFace::Sans, 32},     {GuiFace::Sans, 40},   {GuiFace::Mono, 40},
    {GuiFace::BoldSans, 35}, {GuiFace::Script, 43}, {GuiFace::Mono, 22},
    {GuiFace::Sans, 80},
};
static_assert(std::size(kFonts) == GuiFont::kCount);

constexpr float kLargeFont = 64.0f;  // pixels; from here on one horizontal sample is enough

}  // namespace

std::string_view GuiFaceData(GuiFace face) {
    switch (face) {
        case GuiFace::Mono:
            return View(zu_face_mono, zu_face_mono_size);
        case GuiFace::Sans:
            return View(zu_face_sans, zu_face_sans_size);
        case GuiFace::BoldSans:
            return View(zu_face_bold, zu_face_bold_size);
        case GuiFace::Script:
            return View(zu_face_script, zu_face_script_size);
    }
    // Reached only when `face` holds a value outside the enum.
    return {};
}

std::string_view GuiIconSvg(int index) {
    if (index < 0 || index >= GuiTexture::kIconCount) {
        return {};
    }
    return View(kIcons[index].data, *kIcons[index].size);
}

const char* GuiIconName(int index) {
    if (index < 0 || index >= GuiTexture::kIconCount) {
        return "";
    }
    return kIcons[index].name;
}

std::string_view GuiSplashBmp() { return View(zu_splash_bmp, zu_splash_bmp_size); }
std::string_view GuiWindowIconSvg() { return View(zu_window_icon_svg, zu_window_icon_svg_size); }

// Looks the colour up on each call, since the table stores only the slot. Index 4 (`config`) gives
// the colour of GuiColor::Icons; index 0 has slot -1 and gives 0, as does an index outside the
// table.
uint32_t GuiIconTint(int index) {
    if (index < 0 || index >= GuiTexture::kIconCount || kIcons[index].tintSlot < 0) {
        return 0;
    }
    return GetAppColorU32(kIcons[index].tintSlot);
}

void LoadGuiFonts() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    for (const FontEntry& entry : kFonts) {
        const std::string_view data = GuiFaceData(entry.face);
        ImFontConfig config;
        // With ImGui's default of true the atlas would try to free this static array when it is
        // cleared.
        config.FontDataOwnedByAtlas = false;  // the data is the program's own constant
        // Of the sizes in kFonts only the 80 pixel one reaches this limit. One sample keeps its
        // glyph bitmaps narrow and the atlas smaller.
        if (entry.pixels >= kLargeFont) {
            config.OversampleH = 1;
        }
        atlas->AddFontFromMemoryTTF(const_cast<char*>(data.data()), static_cast<int>(data.size()), entry.pixels,
                                    &config);
    }
    atlas->Build();
}

void LoadGuiResources(Gui& gui) {
    SetupAppStyle(nullptr);
    // The tints are read once the theme is applied, so the icons follow it.
    std::array<uint32_t, GuiTexture::kIconCount> tints{};
    for (int i = 0; i < GuiTexture::kIconCount; ++i) {
        tints[static_cast<size_t>(i)] = GuiIconTint(i);
    }
    LoadGuiFonts();
    for (int i = 0; i < GuiTexture::kIconCount; ++i) {
        // release() gives up the smart pointer's ownership and passes on a raw pointer. The order
        // of these calls must stay that of the icon table.
        gui.AddTexture(TextureFromSvg(GuiIconSvg(i), tints[static_cast<size_t>(i)]).release());
    }
    gui.AddTexture(TextureFromImage(GuiSplashBmp()).release());
}

bool SetGuiWindowIcon(GLFWwindow* window) {
    std::optional<Bitmap> bitmap = BitmapFromSvg(GuiWindowIconSvg(), 0);
    if (!bitmap) {
        return false;
    }
    bitmap->FlipRows();  // the window library wants the top row first
    // GLFWimage only points at the pixels. GLFW copies them before glfwSetWindowIcon returns, so
    // the bitmap may be destroyed at the end of this function.
    GLFWimage image{static_cast<int>(bitmap->Width()), static_cast<int>(bitmap->Height()), bitmap->Pixels()};
    glfwSetWindowIcon(window, 1, &image);
    return true;
}

#pragma once
// The GUI's stored resources, embedded in the program at build time: the four
// font faces, the eighteen SVG icons, the splash picture (a 24-bit BMP) and the
// window icon; and the start-up routine that turns them into the GUI library's
// fonts and the view's textures.
//
// Thread rule: GUI thread; LoadGuiResources and MakeWindowIcon need the GL
// context current only for the textures.

#include <cstdint>
#include <string_view>
#include <vector>

class Gui;
struct GLFWwindow;

enum class GuiFace { Mono, Sans, BoldSans, Script };

std::string_view GuiFaceData(GuiFace face);
// The SVG text of icon `index` (a GuiTexture value below 18); empty outside.
std::string_view GuiIconSvg(int index);
// The document name of icon `index` ("up-arrow", ...).
const char* GuiIconName(int index);
std::string_view GuiSplashBmp();
std::string_view GuiWindowIconSvg();

// Adds the ten fonts of the GuiFont table to the current context's atlas, after
// clearing it, and builds the atlas.
void LoadGuiFonts();

// The GUI start-up: applies the theme, loads the fonts, and makes the icon
// textures (tinted from the theme's icon slots) and the picture, handing each
// to `gui` in GuiTexture order.
void LoadGuiResources(Gui& gui);

// The packed colour (red in the low byte) an icon is tinted with; 0 = keep its own.
uint32_t GuiIconTint(int index);

// Sets the window's icon from the embedded drawing; false when it gives no image.
bool SetGuiWindowIcon(GLFWwindow* window);

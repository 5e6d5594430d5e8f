#pragma once
// The base of every object that draws the operator interface (the main views and
// the cut-parameter dialog). It owns the GUI's textures, hands out fonts by
// GuiFont index and textures by GuiTexture index, and carries the widget kit's
// members, so that every view draws with the same kit. A widget that only needs
// the panel members makes a short-lived Gui of its own, which holds no textures.
//
// Thread rule: GUI thread only, inside frames of the GUI library.
// Failure rule: nothing throws, except calling an empty callable (a dialog
// button's action, a command's callables), which raises std::bad_function_call.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class Texture;
struct IdName;

// Fonts in the order the GUI start-up adds them to the atlas.
namespace GuiFont {
enum Index : int {
    Mono16 = 0,
    Sans22 = 1,
    Sans26 = 2,
    Sans32 = 3,
    Sans40 = 4,
    Mono40 = 5,
    BoldCaption35 = 6,
    Script43 = 7,
    Mono22 = 8,
    Sans80 = 9,
};
inline constexpr int kCount = 10;
}  // namespace GuiFont

// Textures in the order the GUI start-up adds them: 18 icons, then the picture.
namespace GuiTexture {
enum Index : int {
    UpArrow = 0,
    DownArrow = 1,
    LeftArrow = 2,
    RightArrow = 3,
    Config = 4,
    CutParam = 5,
    Laser = 6,
    Torch = 7,
    LaserOn = 8,
    TorchOn = 9,
    Warning = 10,
    ZUp = 11,
    ZDown = 12,
    SwitchOff = 13,
    SwitchOn = 14,
    PreviousArrow = 15,
    NextArrow = 16,
    Menu = 17,
    Picture = 18,
};
inline constexpr int kIconCount = 18;
inline constexpr int kCount = 19;
}  // namespace GuiTexture

// One button of a dialog's button bar; the action runs in the frame the button
// is pressed and must be set.
struct DialogButton {
    std::string label;  // already translated
    std::function<void()> action;
};

// One button of the main command row.
struct CommandButton {
    std::string label;                             // translation key of the caption
    std::function<void(bool, bool)> onClick;       // the command; called with (false, false)
    std::function<bool()> isEnabled;               // must be set
    std::function<bool()> popup;                   // popup body, may be empty; true when done
    std::function<bool()> opensPopup;              // asked on activation when popup is set
    std::function<void()> onRefused;               // pressed while disabled: says why; may be empty
    ImVec4 colour{0, 0, 0, 0};                     // alpha 0: the theme's Button colour
};

// Ends the window begun by Gui::BeginWindow when it goes out of scope.
class WindowScope {
public:
    WindowScope() = default;
    WindowScope(const WindowScope&) = delete;
    WindowScope& operator=(const WindowScope&) = delete;
    ~WindowScope();
};

// Pops the font pushed by Gui::PushFont when it goes out of scope.
class FontScope {
public:
    FontScope() = default;
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
    ~FontScope();
};

// Formats "##GUIID_%u" into one program-wide buffer and returns it; the next
// call overwrites it.
const char* MakeGuiId(unsigned n);

class Gui {
public:
    Gui();
    virtual ~Gui();
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    // ---- Textures and fonts ------------------------------------------------
    // The entry at a GuiTexture index; null outside the list.
    virtual Texture* GetTexture(int index);
    // (width, height) of a texture; (0, 0) when there is none at the index.
    virtual std::pair<float, float> GetTextureSize(int index);
    // Appends a texture (may be null) and takes ownership of it.
    virtual void AddTexture(Texture* texture);
    // The atlas font at a GuiFont index; the default font outside the atlas.
    virtual ImFont* GetFont(int index);
    virtual ImFont* FontMono16();
    virtual ImFont* FontSans22();
    virtual ImFont* FontSans26();
    virtual ImFont* FontSans32();
    virtual ImFont* FontSans40();
    virtual ImFont* FontMono40();
    virtual ImFont* FontMono22();
    virtual ImFont* FontSans80();

    size_t TextureCount() const { return textures.size(); }

    // A top-level window without close box and without saved settings; the
    // window ends when the returned scope ends. `size` applies every frame, so
    // the window follows a layout that changed with the framebuffer; a
    // negative alpha keeps the theme's background.
    [[nodiscard]] WindowScope BeginWindow(const std::string& name, const ImVec2& size, float backgroundAlpha,
                                          int flags);
    static void EndWindow();
    [[nodiscard]] FontScope PushFont(ImFont* font);
    static void PopFont();
    // The key went down in this frame (no repeat).
    static bool IsKeyPressed(int key);

    // ---- Panels and dialogs (GuiDialogs.cpp) ----------------------------------
    bool BeginChildFrame(unsigned id, const ImVec2& size, int flags);
    void EndChildFrame();
    bool BeginPanel(unsigned id, const ImVec2& size, int flags);
    void EndPanel();
    void SameLine(float spacing);
    float GetContentRegionAvailWidth();
    float GetContentRegionAvailHeight();

    bool BeginDialog(const char* title, const ImVec2& size, bool modal);
    void EndDialog(const std::vector<DialogButton>& buttons);
    void EndDialogOkCancel(std::function<void()> onOk, std::function<void()> onCancel);
    void EndDialogOk(std::function<void()> onOk);
    void EndDialogNoButtons();
    void DialogButtonBar(const std::vector<DialogButton>& buttons);
    std::vector<DialogButton> MakeOkCancelButtons(std::function<void()> onOk, std::function<void()> onCancel);
    std::vector<DialogButton> MakeOkButtons(std::function<void()> onOk);
    bool BeginDialogWindow(const char* name, const ImVec2& size, bool modal);
    void EndDialogWindow();

    void OpenConfirmDialog(int id);
    bool ConfirmDialog(const std::string& text, int id);
    void OpenWarningDialog(int id);
    void WarningDialog(const std::string& text, int id);
    void ShowOptionsPopup(const std::string& text);
    bool OptionsPopup(const char* title, const std::vector<DialogButton>& buttons, int* chosen, const int* visible);

    // ---- Buttons (GuiButtons.cpp) -----------------------------------------------
    bool Button(const char* label, const ImVec2& size);
    bool ImageButton(int texture, float width, float height);
    bool ImageToggle(const char* label, int texture, bool* state, ImVec2 size);
    bool ImageToggle(const std::string& label, int texture, bool* state, ImVec2 size);
    bool ImageHoldButton(int texture, int heldTexture, bool* held, bool enabled, float width, float height);
    ImVec2 GetContentRegionAvail();
    void Image(int texture);

    // ---- Fields (GuiFields.cpp) ------------------------------------------------------
    bool MenuItem(const char* label, const char* shortcut, bool selected, bool enabled);
    void Text(const std::string& text);
    void AlignedText(const std::string& text);
    void Separator();
    ImVec4 GetStyleColor(int slot);
    void SetColumns(const std::vector<int32_t>& widths);
    bool InputFloatClamped(int id, int width, float& value, int decimals, float min, float max, const char* unit);
    bool LabeledInputFloatColumns(int id, const char* label, int width, float& value, int decimals, float min,
                                  float max, const char* unit);
    bool ComboById(int id, int width, int& current, const char* items, int maxShown);
    bool KeyedCombo(int id, int width, int& key, const std::vector<IdName>& items, int maxShown);
    bool LabeledKeyedCombo(int id, const char* label, int width, int& key, const std::vector<IdName>& items,
                           int maxShown);
    bool CheckboxById(int id, bool& value);
    bool LabeledCheckboxColumns(int id, const char* label, bool& value);
    bool Checkbox(const char* label, bool& value);
    void BeginDisabled();
    void EndDisabled();
    ImVec4 ColorFromBytes(int r, int g, int b, int a);
    ImVec4 ColorFromRgbaWord(uint32_t rgba);
    void ApplyGreyScheme();

    // ---- Command row (GuiCommandButtons.cpp) -------------------------------------
    void CommandButtons(std::vector<CommandButton>& buttons, const CommandButton* trigger);

private:
    ImVec4 greyScheme[5]{};
    bool dialogModal = false;  // the open dialog was begun as a modal popup
    std::vector<Texture*> textures;
};

#pragma once
// Labelled input widgets of the forms: a label, then a numeric field with its
// unit, a text field, a combo box or a list box. The label is drawn as it stands
// and the field placed at x = labelWidth on the same line, so the fields of
// consecutive rows line up. Each widget edits the caller's value in place and
// returns true when the user changed it in this frame. Labels and units are
// never printf formats; a unit's "%%" shows as "%". GUI thread only.

#include <imgui.h>

#include <string>
#include <vector>

struct InputPin;

// The machine configuration's choices: axes (0 none, 1 X .. 6 C), pins (0 not
// used, 1 .. 18) and polarity (0 negative, 1 positive), translated at first use.
const std::vector<std::string>& AxisChoiceList();
const std::vector<std::string>& PinChoiceList();
const std::vector<std::string>& PolarityChoiceList();
std::vector<std::string> MakePinChoiceList();

// A float field clamped to min..max after each edit, then the unit; every
// keystroke applies (right-aligned while not edited).
bool LabeledInputFloat(const char* label, int labelWidth, int width, float* value, int decimals, float min,
                       float max, const char* unit);
bool LabeledInputFloat2(const char* label, int labelWidth, int width, float values[2], int decimals, float min,
                        float max, const char* unit);
bool LabeledInputFloat3(const char* label, int labelWidth, int width, float values[3], int decimals, float min,
                        float max, const char* unit);
// A float field of the current item width with the caller's flags (GuiFlags.h);
// no unit, no range. `id` is the identity, or null for the value's address.
bool LabeledInputFloatEx(const char* label, int labelWidth, float* value, int decimals, const void* id, int flags);
// hint, when given, is shown greyed while the buffer is empty.
bool LabeledInputText(const char* label, int labelWidth, int width, char* buffer, int bufferSize,
                      const char* hint = nullptr);
void LabeledText(const char* label, int labelWidth, const char* format, ...) IM_FMTARGS(3);
bool LabeledCombo(const char* label, int labelWidth, int width, int* current, const std::vector<std::string>& items,
                  int maxShown, const void* id);
bool AxisCombo(const char* label, int labelWidth, int width, int* axis);
bool PolarityCombo(const char* label, int labelWidth, int width, bool* polarity);
bool InputPinField(int id, const char* label, int labelWidth, int width, InputPin* pin);
bool ComboFromList(const char* label, int* current, const std::vector<std::string>& items, int maxShown);
bool ListBoxFromList(const char* label, int* current, const std::vector<std::string>& items, int heightInItems);

// The float field under all of the above: `flags` are the program's text-field
// flags (GuiFlags.h). Opens the keypad when the field starts an edit.
bool FloatField(const char* libraryLabel, float* value, int decimals, int flags);

// Shows a unit text: "%%" becomes "%", nothing else is interpreted.
void UnitText(const char* unit);

// value below min becomes min, above max becomes max.
float ClampToRange(float value, float min, float max);

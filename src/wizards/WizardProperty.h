#pragma once
// The records a shape wizard is described by: its named properties, which the
// property editor shows and edits, and the dimension lines its preview draws.
// A wizard owns its records by value and registers pointers to them; the
// section headers of the editor are shared records (WizardSeparator).
//
// Thread rule: GUI thread only.

#include <string>
#include <vector>

#include "core/Geometry.h"

// Name of the records that head a section of the property editor.
inline constexpr const char* kWizardSeparatorName = "@separator@";

// One row of the property editor: a number within [min, max], or a choice
// whose value is the index of one of its options.
struct WizardProperty {
    // A number; every argument is stored unchanged.
    WizardProperty(std::string name, std::string label, std::string help, float value, float min, float max);
    // A choice: the options are optionText split at ',' (blanks kept), min 0
    // and max the last option's index.
    WizardProperty(std::string name, std::string label, std::string help, float value,
                   const std::string& optionText);

    bool IsSeparator() const { return name == kWizardSeparatorName; }
    bool IsChoice() const { return !options.empty(); }
    // The value as a choice index or a loop count: truncated toward zero.
    int Index() const { return static_cast<int>(value); }

    std::string name;   // key of FindProperty ("Width", "LeadInType")
    std::string label;  // shown text, translated once at construction
    std::string help;   // kept with the property; no screen shows it
    std::vector<std::string> options;
    float value = 0;
    float min = 0;
    float max = 0;
    bool count = false;  // a number of things: shown and entered as a whole number
};

// The section headers, each made once (label translated at its first use)
// and never changed.
enum class WizardSection {
    LeadIn,
    LeadOut,
    Size,
    PartType,
    Holes,
    Diameter,
    BoltHoles,
};
WizardProperty* WizardSeparator(WizardSection section);

// A dimension line of the preview, from one point to the other, with its
// label at the middle. Build writes the points that depend on the values.
struct WizardDimension {
    explicit WizardDimension(std::string label) : label(std::move(label)) {}
    WizardDimension(const Vector3& from, const Vector3& to, std::string label)
        : from(from), to(to), label(std::move(label)) {}

    void Set(const Point& a, const Point& b) {
        from = Vector3(a.x, a.y, 0);
        to = Vector3(b.x, b.y, 0);
    }

    Vector3 from;
    Vector3 to;
    std::string label;
};

// A number whose label is the translation of labelKey.
WizardProperty WizardNumber(const char* name, const char* labelKey, const char* help, float value, float min,
                            float max);
// A number of things (holes, rows): as WizardNumber, whole numbers only.
WizardProperty WizardCount(const char* name, const char* labelKey, const char* help, float value, float min,
                           float max);
// A choice whose label and options are the translations of the two keys.
WizardProperty WizardChoice(const char* name, const char* labelKey, const char* help, float value,
                            const char* optionsKey);

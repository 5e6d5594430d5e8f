/*
 * Makes the editable values of the wizards: numbers, counts, choices and the headings between
 * them. The factory functions translate the label key and pass the rest to one of two
 * constructors, one taking a range and the other deriving it from a list of options. Headings are
 * properties too, but shared ones, looked up by section in a table whose order is checked at
 * compile time.
 */
#include "wizards/WizardProperty.h"

#include <array>
#include <utility>

#include "core/StringUtils.h"
#include "core/Translation.h"

WizardProperty::WizardProperty(std::string name, std::string label, std::string help, float value, float min,
                               float max)
    : name(std::move(name)), label(std::move(label)), help(std::move(help)), value(value), min(min), max(max) {}

// The value is an index into the options, so three texts give the range 0 to 2. The maximum is
// read from options, which must therefore be declared before max in the class.
WizardProperty::WizardProperty(std::string name, std::string label, std::string help, float value,
                               const std::string& optionText)
    : name(std::move(name)),
      label(std::move(label)),
      help(std::move(help)),
      options(Split(optionText, ',')),
      value(value),
      min(0),
      max(static_cast<float>(options.size()) - 1) {}

namespace {

struct SeparatorRow {
    WizardSection section;
    const char* labelKey;
};
constexpr SeparatorRow kSeparators[] = {
    {WizardSection::LeadIn, "leadIn"},  {WizardSection::LeadOut, "leadOut"},
    {WizardSection::Size, "wizSize"},   {WizardSection::PartType, "wizPartType"},
    {WizardSection::Holes, "wizHoles"}, {WizardSection::Diameter, "diameter"},
    {WizardSection::BoltHoles, "holes"},
};
constexpr std::size_t kSeparatorCount = std::size(kSeparators);
// WizardSeparator uses the section's number as an index, so a missing or misplaced row would show
// the wrong heading.
static_assert(static_cast<std::size_t>(WizardSection::BoltHoles) + 1 == kSeparatorCount);
constexpr bool RowsInSectionOrder() {
    for (std::size_t i = 0; i < kSeparatorCount; ++i) {
        if (static_cast<std::size_t>(kSeparators[i].section) != i) return false;
    }
    return true;
}
static_assert(RowsInSectionOrder(), "one separator row per section, in the enum's order");

}  // namespace

WizardProperty* WizardSeparator(WizardSection section) {
    // Made at the first call, after the language has been chosen; the
    // separators are never changed, so every wizard may point at them.
    static std::array<WizardProperty, kSeparatorCount> separators = [] {
        auto make = [](std::size_t i) {
            return WizardProperty(kWizardSeparatorName, Translate(kSeparators[i].labelKey), "", 0, -1000000,
                                  1000000);
        };
        // Written out one call per table row; a new section needs its call here as well.
        return std::array<WizardProperty, kSeparatorCount>{make(0), make(1), make(2), make(3),
                                                          make(4), make(5), make(6)};
    }();
    return &separators[static_cast<std::size_t>(section)];
}

WizardProperty WizardNumber(const char* name, const char* labelKey, const char* help, float value, float min,
                            float max) {
    return WizardProperty(name, Translate(labelKey), help, value, min, max);
}

WizardProperty WizardCount(const char* name, const char* labelKey, const char* help, float value, float min,
                           float max) {
    WizardProperty property = WizardNumber(name, labelKey, help, value, min, max);
    property.count = true;
    return property;
}

// The options are split at commas after translation, so each language must keep their number and
// order: the wizards compare the index, with 0 meaning a part in the part-or-hole choice.
WizardProperty WizardChoice(const char* name, const char* labelKey, const char* help, float value,
                            const char* optionsKey) {
    return WizardProperty(name, Translate(labelKey), help, value, Translate(optionsKey));
}

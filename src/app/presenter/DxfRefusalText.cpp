#include "app/presenter/DxfRefusalText.h"

#include <cstring>
#include <map>
#include <string_view>

#include "core/Translation.h"
#include "core/TranslationTable.h"

namespace {

constexpr const char* kReasonKeys[] = {
    "dxfUnableToOpen",   "dxfUnableToProcess", "dxfUnsupportedFormat",  "dxfBadCoordinate", "dxfBadSpline",
    "dxfBadSplineWhy",   "dxfNothingToCut",    "dxfTooLarge",           "dxfPartsFailed",   "dxfTooManyEntities",
    "dxfTooManyOwnEntities", "dxfTooDeep",     "dxfOutOfMemory",        "dxfFileTooLarge",  "dxfCancelled",
    "dxfIncompleteEntity", "dxfNothingToCutHeld", "dxfBadNumber", "dxfEmptyFile", "dxfNotDxf",
    "dxfBlockInsertsItself",
    // With a reason first: without one, its pattern would take the reason as
    // part of the line.
    "dxfBadSplineWhyAt", "dxfBadSplineAt", "dxfUnsupportedAt", "dxfBadCoordinateAt", "dxfCutShortIn",
    "dxfCutShortNoEof",
};

// The reasons a SPLINE's curve is refused for, shown in place of {why}.
constexpr const char* kSplineWhyKeys[] = {
    "dxfSplineFewPoints",     "dxfSplineKnotCount",      "dxfSplineKnotOrder",
    "dxfSplineEmptyDomain",   "dxfSplinePointNotFinite", "dxfSplineWeightCount",
    "dxfSplineWeightNotPositive", "dxfSplineDegree",     "dxfSplineTooManyPoints",
};

const char* EnglishOf(const char* key) {
    for (const TranslationRow& row : TranslationTable) {
        if (std::strcmp(row.key, key) == 0)
            return row.english;
    }
    return nullptr;
}

// Matches text against pattern, where "{name}" stands for any text of at
// least one character; the names' texts go into values.
bool Match(std::string_view pattern, std::string_view text, std::map<std::string, std::string>& values) {
    size_t at = 0;
    while (!pattern.empty()) {
        const size_t open = pattern.find('{');
        const std::string_view literal = pattern.substr(0, open);
        if (text.substr(at, literal.size()) != literal)
            return false;
        at += literal.size();
        if (open == std::string_view::npos)
            return at == text.size();
        const size_t close = pattern.find('}', open);
        if (close == std::string_view::npos)
            return false;
        const std::string name(pattern.substr(open, close + 1 - open));
        pattern.remove_prefix(close + 1);
        // The literal after the name ends the value: its last place when
        // nothing follows it, so a value may hold that literal itself.
        const std::string_view next = pattern.substr(0, pattern.find('{'));
        size_t end = text.size();
        if (next.size() == pattern.size())
            end = text.size() >= next.size() ? text.size() - next.size() : std::string_view::npos;
        else if (!next.empty())
            end = text.find(next, at + 1);
        if (end == std::string_view::npos || end <= at || end > text.size())
            return false;
        values[name] = std::string(text.substr(at, end - at));
        at = end;
    }
    return at == text.size();
}

}  // namespace

std::string DxfRefusalText(const std::string& reason) {
    for (const char* key : kReasonKeys) {
        const char* english = EnglishOf(key);
        std::map<std::string, std::string> values;
        if (english == nullptr || !Match(english, reason, values))
            continue;
        std::string text = Translate(key);
        for (auto& [name, value] : values) {
            if (name == "{why}") {
                for (const char* why : kSplineWhyKeys) {
                    const char* whyEnglish = EnglishOf(why);
                    if (whyEnglish != nullptr && value == whyEnglish)
                        value = Translate(why);
                }
            }
            const size_t at = text.find(name);
            if (at != std::string::npos)
                text.replace(at, name.size(), value);
        }
        return text;
    }
    return reason;
}

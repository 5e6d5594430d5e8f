/*
 * Answers the dialogs' questions from the arguments alone, without touching the GUI or the
 * machine. The lists are function-local statics, built at the first call and returned by
 * reference, so callers may keep the reference. The remaining functions check or limit one input
 * and hold no state between calls.
 */
#include "app/dialogs/DialogRules.h"

#include <string_view>

#include "core/Translation.h"

const std::set<std::string>& ProgramExtensions() {
    static const std::set<std::string> extensions{".nc", ".tap", ".cnc", ".zu", ".txt"};
    return extensions;
}

const std::set<std::string>& DxfExtensions() {
    static const std::set<std::string> extensions{".dxf"};
    return extensions;
}

const std::set<std::string>& SaveExtensions() {
    // IsValidSaveName has its own copy of these extensions; change both together.
    static const std::set<std::string> extensions{".nc", ".cnc", ".tap", ".txt"};
    return extensions;
}

bool IsValidSaveName(const std::string& name) {
    // The whole name, extension included, is made of these characters ...
    for (char ch : name) {
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                           ch == '_' || ch == '.' || ch == '-';
        if (!plain)
            return false;
    }
    // ... and ends in a listed extension after a stem of at least one.
    const std::string_view text(name);
    for (std::string_view extension : {".nc", ".cnc", ".tap", ".txt"}) {
        // The size check demands a stem: "a.nc" passes, ".nc" does not. An empty name gets past
        // the loop above and fails here.
        if (text.size() > extension.size() && text.ends_with(extension))
            return true;
    }
    return false;
}

float LimitPulsesPerMm(float pulsesPerMm, float velocity) {
    const float rate = velocity * pulsesPerMm;
    if (rate < 1.0f)
        return 1.0f;
    // At 500 mm/s, 600 pulses per mm would be 300000 pulses/s, so 250000 / 500 = 500 is returned.
    // A velocity of 0 has already left at the lower limit, so the division never meets it.
    if (rate > kMaxStepRate)
        return kMaxStepRate / velocity;
    return pulsesPerMm;
}

float LimitVelocity(float velocityMmPerMin, float pulsesPerMm) {
    const float velocity = velocityMmPerMin / 60.0f;
    const float rate = pulsesPerMm * velocity;
    if (rate < 1.0f)
        return 1.0f;
    // 60000 mm/min is 1000 mm/s; at 400 pulses per mm that is too fast, and 250000 / 400 = 625
    // mm/s comes back.
    if (rate > kMaxStepRate)
        return kMaxStepRate / pulsesPerMm;
    return velocity;
}

Position ManualCutTarget(const Position& tool, float dx, float dy) {
    Position target = tool;
    target.x += dx;
    target.y += dy;
    return target;
}

std::vector<int32_t> ReferenceTicks::Chosen(const std::vector<int32_t>& order) const {
    std::vector<int32_t> chosen;
    // With X and Z ticked, the order 2, 0, 1 gives 2, 0. A ticked axis missing from the order is
    // left out.
    for (int32_t axis : order) {
        if (axis >= 0 && axis < static_cast<int32_t>(ticked.size()) && ticked[static_cast<size_t>(axis)])
            chosen.push_back(axis);
    }
    return chosen;
}

int32_t RowIdToSave(const RirovoParameter& edited, const RirovoParameter& readAs) {
    // A row not stored, or one that does not match the copy, has nothing to be compared with and
    // keeps its rowid.
    if (edited.rowid == 0 || edited.rowid != readAs.rowid)
        return edited.rowid;
    const bool sameList = edited.processId == readAs.processId && edited.materialId == readAs.materialId &&
                          edited.quality == readAs.quality;
    // Row 7 read under process 1 and edited to process 2 gives 0; set back to 1 it gives 7 again.
    return sameList ? edited.rowid : 0;
}

int32_t RowIdToSave(const OxycutParameter& edited, const OxycutParameter& readAs) {
    if (edited.rowid == 0 || edited.rowid != readAs.rowid)
        return edited.rowid;
    return edited.nozzleId == readAs.nozzleId ? edited.rowid : 0;
}

// New entries belong at the end, as the index is what gets stored.
const std::vector<std::string>& DebounceOptions() {
    static const std::vector<std::string> options{"150us", "1ms",   "10ms",  "25ms",
                                                  "50ms",  "100ms", "250ms", "500ms"};
    return options;
}

const std::vector<std::string>& PulseTypeOptions() {
    static const std::vector<std::string> options{"CW CCW", "Step Dir"};
    return options;
}

const std::vector<std::string>& ImportUnitOptions() {
    static const std::vector<std::string> options{"Milimeter", "Centimeter", "Meters", "Inches"};
    return options;
}

const std::vector<std::string>& LeadTypeOptions() {
    static const std::vector<std::string> options{Translate("none"), Translate("perpendicular"),
                                                  Translate("tangent"), Translate("arc")};
    return options;
}

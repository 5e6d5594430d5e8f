/*
 * Copies the constant chart tables into lists that the caller owns. Each query scans its whole
 * table in order and, where it takes an id, keeps the records whose key matches, so table order
 * becomes list order and no state is shared between calls. Names pass through FieldText, which
 * turns a fixed-size field into a string. GetMaterialThicness goes the other way, from a sheet
 * gauge's id back to a number, and is the one query that throws on an unknown id.
 */
#include "cutcharts/CutChartQueries.h"

#include <charconv>
#include <stdexcept>
#include <string>
#include <system_error>

#include "cutcharts/BuiltinRecords.h"

namespace {

// A record's key is unsigned 16-bit; widened, it matches only non-negative
// arguments up to 65535, so a negative id simply finds nothing.
bool KeyMatches(uint16_t key, int32_t wanted) {
    return static_cast<int32_t>(key) == wanted;
}

// Text fields are zero-terminated inside their fixed size; never read past it.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    std::size_t length = 0;
    // The bound is tested before the character, so a field with all N characters in use is
    // returned whole.
    while (length < N && field[length] != '\0') {
        ++length;
    }
    return std::string(field, length);
}

}  // namespace

IdNameList GetBuiltinRirovoSystems() {
    IdNameList list;
    list.reserve(BuiltinRirovoSystems.size());
    for (const RirovoSystemRecord& r : BuiltinRirovoSystems) {
        list.push_back({r.id, FieldText(r.name)});
    }
    return list;
}

IdNameList GetBuiltinRirovoTorches(int32_t systemId) {
    IdNameList list;
    for (const RirovoTorchRecord& r : BuiltinRirovoTorches) {
        if (KeyMatches(r.systemId, systemId)) {
            list.push_back({r.id, FieldText(r.name)});
        }
    }
    return list;
}

// No sort is needed for ascending display order: displayOrder is the record's 1-based position in
// the table, and the scan keeps that order.
RirovoProcessList GetBuiltinRirovoProcesses(int32_t torchId) {
    RirovoProcessList list;
    for (const RirovoProcessRecord& r : BuiltinRirovoProcesses) {
        if (KeyMatches(r.torchId, torchId)) {
            list.push_back({r.id, FieldText(r.name), r.displayOrder});
        }
    }
    return list;
}

RirovoParameterList GetBuiltinRirovoParameters(int32_t torchId) {
    RirovoParameterList list;
    for (const RirovoChartRecord& r : BuiltinRirovoChart) {
        if (!KeyMatches(r.torchId, torchId)) {
            continue;
        }
        RirovoParameter p;
        // Zero makes SaveRirovoParameter insert the row. With r.id here, the save would instead
        // update whichever stored row has that rowid.
        p.rowid = 0;
        p.thickness = r.thickness;
        p.feedRate = r.feedRate;
        p.kerf = r.kerf;
        p.processId = r.processId;
        p.materialId = r.materialId;
        p.voltage = r.voltage;
        p.spare = 0;
        p.pierceTime = r.pierceTime;
        p.pierceHeight = r.pierceHeight;
        p.cutHeight = r.cutHeight;
        p.quality = r.quality != 0;
        list.push_back(p);
    }
    return list;
}

OxycutParameterList GetBuiltinOxycutParameters() {
    OxycutParameterList list;
    list.reserve(BuiltinOxycutChart.size());
    for (const OxycutChartRecord& r : BuiltinOxycutChart) {
        OxycutParameter p;
        p.rowid = 0;
        p.thickness = r.thickness;
        p.feedRate = r.feedRate;
        p.kerf = r.kerf;
        p.nozzleId = r.nozzleId;
        // The record has one time and one height; each is copied to both the preheat and the
        // pierce field, which can then be edited separately.
        p.preHeatTime = r.time;
        p.preHeatHeight = r.height;
        p.pierceTime = r.time;
        p.pierceHeight = r.height;
        p.cutHeight = r.cutHeight;
        list.push_back(p);
    }
    return list;
}

IdNameList GetBuiltinOxycutNozzles() {
    IdNameList list;
    list.reserve(BuiltinOxycutNozzles.size());
    for (const OxycutNozzleRecord& r : BuiltinOxycutNozzles) {
        list.push_back({r.id, FieldText(r.name)});
    }
    return list;
}

IdNameList GetBuiltinSheetThicknesses() {
    IdNameList list;
    list.reserve(BuiltinSheetGauges.size());
    for (const SheetGaugeRecord& r : BuiltinSheetGauges) {
        list.push_back({r.id, FieldText(r.thicknessText)});
    }
    return list;
}

// Parses the same text that GetBuiltinSheetThicknesses lists, so the number agrees with what that
// list shows. Ids start at 0, so 0 is a valid gauge, while -1 or 69 reaches the throw at the end.
float GetMaterialThicness(int32_t id) {
    for (const SheetGaugeRecord& r : BuiltinSheetGauges) {
        if (r.id == id) {
            // Parsed without the locale: the texts always use a decimal point.
            const std::string text = FieldText(r.thicknessText);
            float value = 0.0f;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // Tested before the general check below, which would also catch this code and report
            // it as not a number.
            if (ec == std::errc::result_out_of_range) {
                throw std::out_of_range("GetMaterialThicness: thickness out of range: " + text);
            }
            // from_chars stops without an error at the first character it cannot use, so "6.35mm"
            // would give 6.35; comparing end with the end of the text rejects it. An empty text
            // fails through ec.
            if (ec != std::errc() || end != text.data() + text.size()) {
                throw std::invalid_argument("GetMaterialThicness: not a number: " + text);
            }
            return value;
        }
    }
    throw std::runtime_error("GetMaterialThicness invalid id" + std::to_string(id));
}

#pragma once

// The value types that carry cut-chart lists and rows between the built-in
// charts, the process tables of the database and the presenter. They own all
// their data: names are copied out of the constant tables, so a copy shares
// nothing with its source.

#include <cstdint>
#include <string>
#include <vector>

// One entry of a choice list: a material, power source, torch, oxy-fuel
// nozzle or sheet gauge. `id` is unique within one list, `name` need not be.
struct IdName {
    int32_t id = 0;
    std::string name;

    bool operator==(const IdName&) const = default;
};

// One plasma process of a torch; also one row of table RirovoProcesses.
struct RirovoProcess {
    int32_t id = 0;            // the value chart rows carry in processId
    std::string name;          // "260", "FineCut 45", "LS FineCut 30", ...
    int32_t displayOrder = 0;  // lists are shown in ascending displayOrder

    bool operator==(const RirovoProcess&) const = default;
};

// One row of the plasma cut chart; also one row of table RirovoParameters.
struct RirovoParameter {
    int32_t rowid = 0;          // rowid in RirovoParameters; 0 = not stored, saving inserts
    float thickness = 0.0f;     // mm
    float feedRate = 0.0f;      // mm/min
    float kerf = 0.0f;          // mm
    int32_t processId = 0;      // RirovoProcess::id
    int32_t materialId = 0;     // 1 carbon steel, 2 stainless, 3 aluminium, 4 brass, 5 copper
    float voltage = 0.0f;       // V
    uint32_t spare = 0;         // always 0; no column holds it
    float pierceTime = 0.0f;    // s
    float pierceHeight = 0.0f;  // mm
    float cutHeight = 0.0f;     // mm
    bool quality = false;       // one of the chart's quality rows

    bool operator==(const RirovoParameter&) const = default;
};

// One row of the oxy-fuel cut chart; also one row of table OxycutParameters.
struct OxycutParameter {
    int32_t rowid = 0;           // rowid in OxycutParameters; 0 = not stored
    float thickness = 0.0f;      // mm
    float feedRate = 0.0f;       // mm/min
    float kerf = 0.0f;           // mm
    int32_t nozzleId = 0;        // IdName::id of the nozzle list
    float preHeatTime = 0.0f;    // s
    float preHeatHeight = 0.0f;  // mm
    float pierceTime = 0.0f;     // s
    float pierceHeight = 0.0f;   // mm
    float cutHeight = 0.0f;      // mm

    bool operator==(const OxycutParameter&) const = default;
};

using IdNameList = std::vector<IdName>;
using RirovoProcessList = std::vector<RirovoProcess>;
using RirovoParameterList = std::vector<RirovoParameter>;
using OxycutParameterList = std::vector<OxycutParameter>;

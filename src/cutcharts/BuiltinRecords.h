#pragma once

// The constant tables compiled into the program: the plasma power sources,
// torches and processes, the plasma cut chart, the oxy-fuel nozzles and chart,
// and the sheet gauges. Every table lives in read-only static storage, is
// constant-initialised (so it is complete before any code runs) and never
// changes. Text fields are fixed-size, zero-terminated and zero-filled.
//
// The queries in CutChartQueries.h are the only readers.

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kRirovoSystemCount = 26;
inline constexpr std::size_t kRirovoTorchCount = 41;
inline constexpr std::size_t kRirovoProcessCount = 184;
inline constexpr std::size_t kRirovoChartRowCount = 3699;
inline constexpr std::size_t kOxycutNozzleCount = 10;
inline constexpr std::size_t kOxycutChartRowCount = 37;
inline constexpr std::size_t kSheetGaugeCount = 69;

// Material ids of the built-in material list.
enum MaterialId : uint16_t {
    kMaterialCarbonSteel = 1,
    kMaterialStainless = 2,
    kMaterialAluminium = 3,
    kMaterialBrass = 4,
    kMaterialCopper = 5,
};

// One plasma power source.
struct RirovoSystemRecord {
    uint16_t id;    // 1..26, the record's 1-based position
    char name[32];
};

// One plasma torch.
struct RirovoTorchRecord {
    uint16_t id;        // 1..41, the record's 1-based position
    uint16_t systemId;  // RirovoSystemRecord::id
    char name[32];
};

// One cutting process of one torch.
struct RirovoProcessRecord {
    uint16_t id;           // 1..184; numbered torch by torch, by byte order of the names
    uint16_t torchId;      // RirovoTorchRecord::id
    char name[16];
    int32_t displayOrder;  // 1..184, the record's 1-based position
};

// One row of the plasma cut chart.
struct RirovoChartRecord {
    uint16_t id;          // 1..3699, the row's 1-based position
    uint16_t torchId;     // the lookup key
    uint16_t processId;   // always a process of torchId
    uint16_t materialId;  // 1..3
    float thickness;      // mm, always a sheet-gauge thickness
    float voltage;        // V
    float feedRate;       // mm/min
    float cutHeight;      // mm
    float pierceHeight;   // mm
    float pierceTime;     // s
    float kerf;           // mm
    uint8_t quality;      // 0 or 1
};

// One oxy-fuel nozzle.
struct OxycutNozzleRecord {
    uint16_t id;  // 1..10
    char name[32];
};

// One row of the oxy-fuel cut chart. The chart holds one height and one time
// per row: each serves both the preheat and the pierce.
struct OxycutChartRecord {
    uint16_t id;        // 1..37, the row's 1-based position
    uint16_t nozzleId;  // OxycutNozzleRecord::id
    float thickness;    // mm
    float feedRate;     // mm/min
    float kerf;         // mm
    float unused1;      // 10 in every row; nothing reads it
    float unused2;      // 10 in every row; nothing reads it
    float height;       // mm, preheat and pierce height
    float time;         // s, preheat and pierce time
    float cutHeight;    // mm
};

// One sheet size: a gauge number, a fraction of an inch, one metric size or "None".
struct SheetGaugeRecord {
    int32_t id;              // 0..68, the row's position
    char thicknessText[16];  // shortest decimal text of thickness, in mm
    char label[16];
    float thickness;         // mm
};

extern const std::array<RirovoSystemRecord, kRirovoSystemCount> BuiltinRirovoSystems;
extern const std::array<RirovoTorchRecord, kRirovoTorchCount> BuiltinRirovoTorches;
extern const std::array<RirovoProcessRecord, kRirovoProcessCount> BuiltinRirovoProcesses;
extern const std::array<RirovoChartRecord, kRirovoChartRowCount> BuiltinRirovoChart;
extern const std::array<OxycutNozzleRecord, kOxycutNozzleCount> BuiltinOxycutNozzles;
extern const std::array<OxycutChartRecord, kOxycutChartRowCount> BuiltinOxycutChart;
extern const std::array<SheetGaugeRecord, kSheetGaugeCount> BuiltinSheetGauges;

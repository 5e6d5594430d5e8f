#pragma once

// The columns of the two chart tables, RirovoParameters and OxycutParameters,
// each with the row field it holds. Reading and saving rows and writing the
// default database's SQL all walk these lists, so each column is named once.
// Names are spelled exactly as the tables declare them: a read looks its
// result columns up by name, case included.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "cutcharts/CutChartTypes.h"

// The field a column holds, by its kind: an id (stored as its unsigned 32-bit
// value), a measure (stored as the double its float widens to) or a flag
// (stored as 0 or 1).
template <typename Row>
using ChartField = std::variant<int32_t Row::*, float Row::*, bool Row::*>;

template <typename Row>
struct ChartColumn {
    const char* name;
    ChartField<Row> field;
};

// In the order the tables declare their columns. The rowid is SQLite's own,
// not a column; RirovoParameter::spare has no column.
inline constexpr ChartColumn<RirovoParameter> kRirovoParameterColumns[] = {
    {"RirovoProcessId", &RirovoParameter::processId},
    {"RirovoMaterialId", &RirovoParameter::materialId},
    {"RirovoThickness", &RirovoParameter::thickness},
    {"RirovoFeedRate", &RirovoParameter::feedRate},
    {"RirovoVoltage", &RirovoParameter::voltage},
    {"RirovoPierceTime", &RirovoParameter::pierceTime},
    {"RirovoPierceHeight", &RirovoParameter::pierceHeight},
    {"RirovoCutHeight", &RirovoParameter::cutHeight},
    {"RirovoKerf", &RirovoParameter::kerf},
    {"RirovoQuality", &RirovoParameter::quality},
};

inline constexpr ChartColumn<OxycutParameter> kOxycutParameterColumns[] = {
    {"OxyNozzleId", &OxycutParameter::nozzleId},
    {"OxyThickness", &OxycutParameter::thickness},
    {"OxyFeedRate", &OxycutParameter::feedRate},
    {"OxyPreHeatTime", &OxycutParameter::preHeatTime},
    {"OxyPreHeatHeight", &OxycutParameter::preHeatHeight},
    {"OxyPierceTime", &OxycutParameter::pierceTime},
    {"OxyPierceHeight", &OxycutParameter::pierceHeight},
    {"OxyCutHeight", &OxycutParameter::cutHeight},
    {"OxyKerf", &OxycutParameter::kerf},
};

// One text per column, text(column), joined by ", ": a column list, a
// parameter list, a values list.
template <typename Row, std::size_t N, typename Text>
std::string JoinColumns(const ChartColumn<Row> (&columns)[N], Text text) {
    std::string joined;
    for (std::size_t i = 0; i < N; ++i) {
        joined += i == 0 ? "" : ", ";
        joined += text(columns[i]);
    }
    return joined;
}

// "A, B, ..." for the columns A, B, ...
template <typename Row, std::size_t N>
std::string ColumnNames(const ChartColumn<Row> (&columns)[N]) {
    return JoinColumns(columns, [](const ChartColumn<Row>& column) { return std::string(column.name); });
}

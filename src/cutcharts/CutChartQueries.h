#pragma once

// Queries over the built-in cut charts: the only form in which the rest of the
// program sees the constant tables. Each call walks its table from first to
// last and builds a new list that belongs to the caller; no query sorts, merges
// or drops records, and an id that no record carries gives an empty list.
//
// Thread-safety: the tables never change, so calls may run on any thread and
// overlap.

#include <cstdint>

#include "cutcharts/CutChartTypes.h"

// The built-in material list, ids 1 to 5, named in the run's language. The
// same list on every call; read-only for the caller.
const IdNameList& GetBuiltinMaterials();

// All power sources, in table order (26 entries).
IdNameList GetBuiltinRirovoSystems();

// The torches of one power source, in table order.
IdNameList GetBuiltinRirovoTorches(int32_t systemId);

// The processes of one torch, in ascending display order.
RirovoProcessList GetBuiltinRirovoProcesses(int32_t torchId);

// The plasma chart rows of one torch, in chart order, each with rowid 0.
RirovoParameterList GetBuiltinRirovoParameters(int32_t torchId);

// The whole oxy-fuel chart, in chart order (37 rows), each with rowid 0.
OxycutParameterList GetBuiltinOxycutParameters();

// All oxy-fuel nozzles, in table order (10 entries).
IdNameList GetBuiltinOxycutNozzles();

// Every sheet gauge as its id and its thickness text (69 entries).
IdNameList GetBuiltinSheetThicknesses();

// The thickness in mm of the sheet gauge with that id. Throws
// std::runtime_error "GetMaterialThicness invalid id<id>" for an unknown id.
float GetMaterialThicness(int32_t id);

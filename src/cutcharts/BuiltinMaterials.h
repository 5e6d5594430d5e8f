#pragma once

// The materials the plasma cut data is keyed by, named in the run's language.

#include "cutcharts/CutChartTypes.h"

class Translator;

// The five materials, ids 1 to 5 (carbon steel, stainless steel, aluminium,
// brass, copper), each named by its translation key's text in translator.
// GetBuiltinMaterials keeps the list made with the process-wide translator.
IdNameList MakeMaterialList(Translator& translator);

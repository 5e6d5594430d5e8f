#include "cutcharts/BuiltinMaterials.h"

#include <array>

#include "core/Translation.h"
#include "cutcharts/BuiltinRecords.h"
#include "cutcharts/CutChartQueries.h"

namespace {

struct MaterialKey {
    int32_t id;
    const char* key;  // translation key of the name
};

constexpr std::array<MaterialKey, 5> kMaterialKeys = {{
    {kMaterialCarbonSteel, "carbonsteel"},
    {kMaterialStainless, "stainless"},
    {kMaterialAluminium, "aluminium"},
    {kMaterialBrass, "brass"},
    {kMaterialCopper, "copper"},
}};

}  // namespace

IdNameList MakeMaterialList(Translator& translator) {
    IdNameList list;
    list.reserve(kMaterialKeys.size());
    for (const MaterialKey& m : kMaterialKeys) {
        list.push_back({m.id, translator.Translate(m.key)});
    }
    return list;
}

const IdNameList& GetBuiltinMaterials() {
    // Made at the first call rather than during static initialisation, so the
    // translation table is certainly ready; the names keep the language the
    // translation settles on for the run. Never changed afterwards.
    static const IdNameList materials = MakeMaterialList(Translator::Instance());
    return materials;
}

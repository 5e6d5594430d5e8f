// The shape of the generated plasma cut chart: every count, order and bound
// the chart promises its readers, the rows known exactly, and the physical
// trends the generated values must follow.

#include "cutcharts/BuiltinRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Key = std::tuple<int, int, int, int>;  // torch, process, material, quality

// Quality is part of the key, so the quality rows and the plain rows of one torch, process and
// material count as separate combinations.
Key KeyOf(const RirovoChartRecord& r) { return {r.torchId, r.processId, r.materialId, r.quality}; }

// Torch ids start at 1, so torch 1 is at index 0. at() throws for an id outside the table,
// including 0, whose index -1 becomes a huge unsigned value.
const RirovoTorchRecord& TorchOf(int torchId) { return BuiltinRirovoTorches.at(torchId - 1); }

// Searches by id because the table is in display order, so the id cannot serve as an index. An
// unknown id throws, which fails the calling test.
const RirovoProcessRecord& ProcessOf(int processId) {
    for (const RirovoProcessRecord& p : BuiltinRirovoProcesses) {
        if (p.id == processId) {
            return p;
        }
    }
    throw std::out_of_range("no process " + std::to_string(processId));
}

struct ChartRun {
    Key key;
    std::size_t first = 0;  // index of the first row
    std::size_t length = 0;
};

// Splits the chart into stretches of neighbouring rows with the same key. Keys A A B A give three
// runs of lengths 2, 1 and 1, so a combination split in two shows up as two runs instead of being
// merged.
std::vector<ChartRun> Runs() {
    std::vector<ChartRun> runs;
    for (std::size_t i = 0; i < BuiltinRirovoChart.size(); ++i) {
        const Key key = KeyOf(BuiltinRirovoChart[i]);
        if (runs.empty() || runs.back().key != key) {
            // The length starts at 0 because the increment below also counts this first row.
            runs.push_back({key, i, 0});
        }
        ++runs.back().length;
    }
    return runs;
}

// The process's current and its family (plain, "FineCut", "LS FineCut").
std::pair<double, std::string> CurrentOf(int processId) {
    std::string name = ProcessOf(processId).name;
    std::string family;
    // rfind with position 0 matches only at the start of the name, so "FineCut " does not match
    // "LS FineCut 30". That name gives family "LS FineCut " and the rest "30", which becomes 30.0.
    // A plain "130" keeps an empty family.
    for (const char* prefix : {"LS FineCut ", "FineCut "}) {
        if (name.rfind(prefix, 0) == 0) {
            family = prefix;
            name = name.substr(std::strlen(prefix));
            break;
        }
    }
    return {std::stod(name), family};
}

// Thickness is left out on purpose: row 1016 counts as blank although it has a thickness of 6.35.
bool IsBlankRow(const RirovoChartRecord& r) {
    return r.voltage == 0 && r.feedRate == 0 && r.cutHeight == 0 && r.pierceHeight == 0 &&
           r.pierceTime == 0 && r.kerf == 0;
}

TEST(RirovoChart, RecordIdsFollowPosition) {
    // An ASSERT, because the row ids and counts checked in this suite make no sense if the chart
    // has another size.
    ASSERT_EQ(BuiltinRirovoChart.size(), 3699u);
    for (std::size_t i = 0; i < BuiltinRirovoChart.size(); ++i) {
        ASSERT_EQ(BuiltinRirovoChart[i].id, i + 1);
    }
}

TEST(RirovoChart, EveryTorchAndProcessHasRowsAndEveryProcessBelongsToItsTorch) {
    std::set<int> torches, processes;
    for (const RirovoChartRecord& r : BuiltinRirovoChart) {
        torches.insert(r.torchId);
        processes.insert(r.processId);
        ASSERT_EQ(ProcessOf(r.processId).torchId, r.torchId) << "row " << r.id;
    }
    // 41 distinct ids with smallest 1 and largest 41 leave no room for a gap. The process ids 1 to
    // 184 are checked the same way.
    EXPECT_EQ(torches.size(), 41u);
    EXPECT_EQ(*torches.begin(), 1);
    EXPECT_EQ(*torches.rbegin(), 41);
    EXPECT_EQ(processes.size(), 184u);
    EXPECT_EQ(*processes.begin(), 1);
    EXPECT_EQ(*processes.rbegin(), 184);
}

TEST(RirovoChart, RowsPerTorch) {
    // Entry t - 1 belongs to torch t. The 41 counts add up to 3699, the size of the chart, so a
    // change to one of them must be matched there.
    constexpr int kRows[41] = {59, 77, 76, 64, 92, 76, 37, 26, 84, 57, 22, 20, 41, 15,
                               12, 33, 35, 70, 16, 23, 33, 32, 48, 43, 59, 260, 384, 344,
                               88, 59, 136, 99, 42, 38, 194, 178, 194, 306, 42, 92, 93};
    std::map<int, int> rows;
    for (const RirovoChartRecord& r : BuiltinRirovoChart) {
        ++rows[r.torchId];
    }
    for (int t = 1; t <= 41; ++t) {
        EXPECT_EQ(rows[t], kRows[t - 1]) << "torch " << t;
    }
}

TEST(RirovoChart, MaterialsPerChartAndPerTorch) {
    std::map<int, int> rows;
    std::map<int, std::set<int>> materials;
    for (const RirovoChartRecord& r : BuiltinRirovoChart) {
        ++rows[r.materialId];
        materials[r.torchId].insert(r.materialId);
    }
    // The three counts add up to the full 3699 rows (1526 + 1243 + 930), so no row can have
    // another material.
    EXPECT_EQ(rows[kMaterialCarbonSteel], 1526);
    EXPECT_EQ(rows[kMaterialStainless], 1243);
    EXPECT_EQ(rows[kMaterialAluminium], 930);
    // count() is used because rows[...] would create the missing entry.
    EXPECT_EQ(rows.count(kMaterialBrass), 0u);
    EXPECT_EQ(rows.count(kMaterialCopper), 0u);
    const std::set<int> all = {1, 2, 3};
    int withAll = 0;
    for (int t = 1; t <= 41; ++t) {
        SCOPED_TRACE("torch " + std::to_string(t));
        if (t == 8 || t == 10) {
            EXPECT_EQ(materials[t], (std::set<int>{1, 2}));
        } else if (t == 11 || t == 14 || t == 15) {
            EXPECT_EQ(materials[t], (std::set<int>{1}));
        } else {
            EXPECT_EQ(materials[t], all);
        }
        withAll += materials[t] == all ? 1 : 0;
    }
    // 41 torches less the five handled separately above: 8, 10, 11, 14 and 15.
    EXPECT_EQ(withAll, 36);
}

TEST(RirovoChart, OrderedByPowerSourceThenMaterialBlocks) {
    // Within a power source the blocks come as aluminium (3), carbon steel (1), stainless steel
    // (2). The ids are mapped to ranks 0, 1 and 2 so that neighbours can be compared with <=.
    auto blockRank = [](int material) { return material == 3 ? 0 : (material == 1 ? 1 : 2); };
    for (std::size_t i = 1; i < BuiltinRirovoChart.size(); ++i) {
        const RirovoChartRecord& a = BuiltinRirovoChart[i - 1];
        const RirovoChartRecord& b = BuiltinRirovoChart[i];
        const int sa = TorchOf(a.torchId).systemId;
        const int sb = TorchOf(b.torchId).systemId;
        ASSERT_LE(sa, sb) << "row " << b.id;
        // The material order starts again with each power source, so it is only compared between
        // rows of the same one.
        if (sa == sb) {
            ASSERT_LE(blockRank(a.materialId), blockRank(b.materialId)) << "row " << b.id;
        }
    }
    EXPECT_EQ(TorchOf(BuiltinRirovoChart.front().torchId).systemId, 1);
    EXPECT_EQ(TorchOf(BuiltinRirovoChart.back().torchId).systemId, 26);
}

TEST(RirovoChart, EachCombinationFormsExactlyOneRun) {
    const std::vector<ChartRun> runs = Runs();
    EXPECT_EQ(runs.size(), 507u);
    std::set<Key> seen;
    for (const ChartRun& run : runs) {
        // insert reports false for a key already seen, which means the rows of one combination lie
        // in two separate places.
        EXPECT_TRUE(seen.insert(run.key).second) << "second run of row " << run.first + 1;
        EXPECT_GE(run.length, 1u);
        EXPECT_LE(run.length, 38u);
    }
    std::size_t longest = 0;
    for (const ChartRun& run : runs) {
        longest = std::max(longest, run.length);
    }
    // Together with the bound in the loop, this shows that 38 is actually reached and is not just
    // an upper limit.
    EXPECT_EQ(longest, 38u);
}

TEST(RirovoChart, TorchesOfOnePowerSourceInterleave) {
    // Power source 16 (torches 26 and 27): quality runs of both torches come
    // before the plain runs in the aluminium block.
    std::vector<int> torchesInOrder;
    for (const ChartRun& run : Runs()) {
        const auto [torch, process, material, quality] = run.key;
        // Consecutive runs of the same torch are folded into one entry, so the list records only
        // the changes from one torch to the other.
        if (TorchOf(torch).systemId == 16 && material == 3 &&
            (torchesInOrder.empty() || torchesInOrder.back() != torch)) {
            torchesInOrder.push_back(torch);
        }
    }
    EXPECT_EQ(torchesInOrder, (std::vector<int>{26, 27, 26, 27}));
    // Torch 5 shares power source 5 with torch 6 and lies in three stretches.
    int stretches = 0;
    // A stretch begins where torch 5 follows another torch. The i == 0 test comes first so that i
    // - 1 is never read for the first row.
    for (std::size_t i = 0; i < BuiltinRirovoChart.size(); ++i) {
        if (BuiltinRirovoChart[i].torchId == 5 && (i == 0 || BuiltinRirovoChart[i - 1].torchId != 5)) {
            ++stretches;
        }
    }
    EXPECT_EQ(stretches, 3);
}

TEST(RirovoChart, QualityRunsAndFlags) {
    // Groups the runs by torch, process and material without the quality, each entry holding the
    // quality flag and the index of the run's first row.
    std::map<std::tuple<int, int, int>, std::vector<std::pair<int, std::size_t>>> combos;
    for (const ChartRun& run : Runs()) {
        const auto [torch, process, material, quality] = run.key;
        combos[{torch, process, material}].push_back({quality, run.first});
    }
    int both = 0, onlyQuality = 0, onlyPlain = 0;
    for (const auto& [combo, runs] : combos) {
        // Two runs must be one quality and one plain run, since a repeated key would already break
        // the rule of one run per combination. The find_if calls confirm it before the order is
        // checked.
        if (runs.size() == 2) {
            ++both;
            const auto quality = std::find_if(runs.begin(), runs.end(), [](auto& r) { return r.first == 1; });
            const auto plain = std::find_if(runs.begin(), runs.end(), [](auto& r) { return r.first == 0; });
            ASSERT_TRUE(quality != runs.end() && plain != runs.end());
            // The quality run must come first in the chart, though other runs may lie between the
            // two.
            EXPECT_LT(quality->second, plain->second);
        } else if (runs.front().first == 1) {
            ++onlyQuality;
        } else {
            ++onlyPlain;
        }
    }
    // The totals agree with the 507 runs: 84 combinations with two runs each, plus 3 and 336 with
    // one, give 168 + 339 = 507.
    EXPECT_EQ(both, 84);
    EXPECT_EQ(onlyQuality, 3);
    EXPECT_EQ(onlyPlain, 336);

    const std::set<int> qualityTorches = {9, 10, 26, 27, 28, 35, 36, 37, 38};
    int flagged = 0;
    std::set<int> processes;
    for (const RirovoChartRecord& r : BuiltinRirovoChart) {
        ASSERT_LE(r.quality, 1);
        if (r.quality == 1) {
            ++flagged;
            processes.insert(r.processId);
            EXPECT_TRUE(qualityTorches.count(r.torchId)) << "row " << r.id;
        }
    }
    EXPECT_EQ(flagged, 888);
    EXPECT_EQ(processes.size(), 35u);
}

TEST(RirovoChart, ThicknessesWithinRunsAreNeitherSortedNorUnique) {
    int falling = 0, fallingAfterTypical = 0, repeating = 0, repeatingTypical = 0;
    for (const ChartRun& run : Runs()) {
        bool falls = false, fallsTypical = false;
        std::map<float, int> seen;
        for (std::size_t i = run.first; i < run.first + run.length; ++i) {
            const float t = BuiltinRirovoChart[i].thickness;
            // Only a drop from one row to the next counts. In 19.05, 50.8, 38.1, 50.8 the step
            // from 50.8 to 38.1 is the one that falls.
            if (i > run.first && t < BuiltinRirovoChart[i - 1].thickness) {
                falls = true;
                const float before = BuiltinRirovoChart[i - 1].thickness;
                fallsTypical = fallsTypical || before == 50.8f || before == 152.4f;
            }
            ++seen[t];
        }
        // Each run adds at most 1, however many drops it has, so the totals count runs and not
        // rows.
        falling += falls ? 1 : 0;
        fallingAfterTypical += fallsTypical ? 1 : 0;
        bool repeats = false, repeatsTypical = false;
        for (const auto& [t, n] : seen) {
            if (n > 1) {
                repeats = true;
                // One repeated value from this list is enough to mark the run. A run with 50.8
                // twice counts as repeating and as typical.
                repeatsTypical = repeatsTypical || t == 50.8f || t == 152.4f || t == 22.225f;
            }
        }
        repeating += repeats ? 1 : 0;
        repeatingTypical += repeatsTypical ? 1 : 0;
    }
    EXPECT_EQ(falling, 116);
    // Doubling the smaller count tests for more than half without integer division, which would
    // round down.
    EXPECT_GT(fallingAfterTypical * 2, falling);
    EXPECT_EQ(repeating, 42);
    EXPECT_GT(repeatingTypical * 2, repeating);
}

TEST(RirovoChart, ThicknessesAreSheetGaugeValues) {
    std::set<float> gauges;
    for (const SheetGaugeRecord& g : BuiltinSheetGauges) {
        gauges.insert(g.thickness);
    }
    std::set<float> used;
    int none = 0;
    for (const RirovoChartRecord& r : BuiltinRirovoChart) {
        // Compares floats exactly: a chart thickness must be the same stored value as a gauge, not
        // merely close to it.
        ASSERT_TRUE(gauges.count(r.thickness)) << "row " << r.id << " thickness " << r.thickness;
        used.insert(r.thickness);
        none += r.thickness == 0.0f ? 1 : 0;
    }
    EXPECT_EQ(used.size(), 40u);
    EXPECT_EQ(none, 13);
    EXPECT_EQ(*used.begin(), 0.0f);
    // Element 0 of the sorted set is the zero thickness, so the next one is the smallest real
    // plate.
    EXPECT_EQ(*std::next(used.begin()), 0.41656f);
    EXPECT_EQ(*used.rbegin(), 152.4f);
}

TEST(RirovoChart, ValueBoundsAndZeros) {
    struct Bound {
        const char* field;
        // A pointer to member lets one loop check each field in turn: r.*b.member reads the field
        // the table row names.
        float RirovoChartRecord::*member;
        float smallest;  // smallest non-zero value
        float largest;
        int zeros;
    };
    const Bound kBounds[] = {
        {"thickness", &RirovoChartRecord::thickness, 0.41656f, 152.4f, 13},
        {"voltage", &RirovoChartRecord::voltage, 13.0f, 233.0f, 1},
        {"feed rate", &RirovoChartRecord::feedRate, 46.0f, 13970.0f, 1},
        {"cut height", &RirovoChartRecord::cutHeight, 0.25f, 16.0f, 1},
        {"pierce height", &RirovoChartRecord::pierceHeight, 0.25f, 48.0f, 91},
        {"pierce time", &RirovoChartRecord::pierceTime, 0.1f, 8.0f, 830},
        {"kerf", &RirovoChartRecord::kerf, 0.38f, 16.64f, 1137},
    };
    for (const Bound& b : kBounds) {
        SCOPED_TRACE(b.field);
        // Starts far above the chart's values so that the first non-zero value replaces it.
        float smallest = 1e30f, largest = 0;
        int zeros = 0;
        for (const RirovoChartRecord& r : BuiltinRirovoChart) {
            const float v = r.*b.member;
            ASSERT_GE(v, 0.0f) << "row " << r.id;
            // Zeros are counted apart from the minimum, or the smallest value of each field would
            // simply be 0.
            if (v == 0) {
                ++zeros;
            } else {
                smallest = std::min(smallest, v);
            }
            largest = std::max(largest, v);
        }
        EXPECT_EQ(smallest, b.smallest);
        EXPECT_EQ(largest, b.largest);
        EXPECT_EQ(zeros, b.zeros);
    }
    // 13 V stands alone; every other voltage is 0 or at least 45, and 45 occurs.
    int odd = 0, at45 = 0;
    for (const RirovoChartRecord& r : BuiltinRirovoChart) {
        odd += r.voltage == 13.0f ? 1 : 0;
        at45 += r.voltage == 45.0f ? 1 : 0;
        EXPECT_TRUE(r.voltage == 0 || r.voltage == 13.0f || r.voltage >= 45.0f) << "row " << r.id;
    }
    EXPECT_EQ(odd, 1);
    EXPECT_GE(at45, 1);
}

TEST(RirovoChart, OneBlankRowAndNoneThicknessRows) {
    for (const RirovoChartRecord& r : BuiltinRirovoChart) {
        const bool blankSetting = r.voltage == 0 || r.feedRate == 0 || r.cutHeight == 0;
        // Comparing two bools checks both directions: row 1016 must have a zero among these
        // settings, and no other row may.
        EXPECT_EQ(blankSetting, r.id == 1016) << "row " << r.id;
        if (r.thickness == 0) {
            EXPECT_EQ(r.pierceTime, 0.0f) << "row " << r.id;
            EXPECT_EQ(r.kerf, 0.0f) << "row " << r.id;
        }
    }
    EXPECT_TRUE(IsBlankRow(BuiltinRirovoChart[1015]));
}

TEST(RirovoChart, KnownRows) {
    struct Known {
        int id, torch, process, material;
        float thickness, voltage, feed, cutHeight, pierceHeight, pierceTime, kerf;
        int quality;
    };
    // Values follow the order of Known, which puts voltage before feed rate. The first and last
    // chart rows are included, so both ends of the table are pinned.
    const Known kKnown[] = {
        {1, 1, 2, 3, 6.35f, 146, 2410, 3.2f, 3.84f, 0.1f, 0, 0},
        {42, 1, 1, 1, 0, 120, 3810, 2.5f, 2.5f, 0, 0, 0},
        {459, 9, 48, 3, 152.4f, 233, 200, 9.7f, 9.7f, 3.5f, 16.64f, 0},
        {1016, 23, 72, 1, 6.35f, 0, 0, 0, 0, 0, 0, 0},
        {1151, 26, 82, 3, 6.35f, 154, 6096, 4.57f, 9.14f, 0.5f, 1.91f, 1},
        {1235, 26, 82, 3, 6.35f, 159, 5994.4f, 4.57f, 9.14f, 0.5f, 1.91f, 0},
        {3699, 41, 182, 2, 50.8f, 200, 457.2f, 8.89f, 8.89f, 1, 6.35f, 0},
    };
    for (const Known& k : kKnown) {
        SCOPED_TRACE("row " + std::to_string(k.id));
        const RirovoChartRecord& r = BuiltinRirovoChart.at(k.id - 1);
        EXPECT_EQ(r.id, k.id);
        EXPECT_EQ(r.torchId, k.torch);
        EXPECT_EQ(r.processId, k.process);
        EXPECT_EQ(r.materialId, k.material);
        EXPECT_EQ(r.thickness, k.thickness);
        EXPECT_EQ(r.voltage, k.voltage);
        EXPECT_EQ(r.feedRate, k.feed);
        EXPECT_EQ(r.cutHeight, k.cutHeight);
        EXPECT_EQ(r.pierceHeight, k.pierceHeight);
        EXPECT_EQ(r.pierceTime, k.pierceTime);
        EXPECT_EQ(r.kerf, k.kerf);
        EXPECT_EQ(r.quality, k.quality);
    }
    // 1151 and 1235 open the quality and the plain run of one combination.
    EXPECT_NE(KeyOf(BuiltinRirovoChart[1149]), KeyOf(BuiltinRirovoChart[1150]));
    // Indexes are one less than row ids, so this compares rows 1234 and 1235. Different keys mean
    // that row 1235 starts a new run.
    EXPECT_NE(KeyOf(BuiltinRirovoChart[1233]), KeyOf(BuiltinRirovoChart[1234]));
}

TEST(RirovoChart, Torch2Process10AluminiumKeepsChartOrder) {
    std::vector<float> thicknesses;
    for (const RirovoChartRecord& r : BuiltinRirovoChart) {
        if (r.torchId == 2 && r.processId == 10 && r.materialId == 3) {
            thicknesses.push_back(r.thickness);
        }
    }
    EXPECT_EQ(thicknesses, (std::vector<float>{6.35f, 9.525f, 12.7f, 19.05f, 50.8f, 38.1f, 50.8f}));
}

// Within a run a thicker plate never cuts faster and never needs a lower
// voltage, a narrower kerf, a lower pierce height or a shorter pierce delay.
// The one blank row carries no settings and is left out.
TEST(RirovoChart, ValuesFollowThePlateThicknessWithinARun) {
    struct Trend {
        const char* field;
        float RirovoChartRecord::*member;
        int sign;  // +1 rises with thickness, -1 falls
    };
    const Trend kTrends[] = {
        {"voltage", &RirovoChartRecord::voltage, +1},
        {"feed rate", &RirovoChartRecord::feedRate, -1},
        {"cut height", &RirovoChartRecord::cutHeight, +1},
        {"pierce height", &RirovoChartRecord::pierceHeight, +1},
        {"pierce time", &RirovoChartRecord::pierceTime, +1},
        {"kerf", &RirovoChartRecord::kerf, +1},
    };
    int violations = 0;
    for (const ChartRun& run : Runs()) {
        // Thicknesses in a run are not sorted, so neighbours are not enough and all pairs are
        // tried. A pair is used only in the order where the first row is thinner, so none is
        // counted twice and equal thicknesses are skipped.
        for (std::size_t i = run.first; i < run.first + run.length; ++i) {
            for (std::size_t j = run.first; j < run.first + run.length; ++j) {
                const RirovoChartRecord& thin = BuiltinRirovoChart[i];
                const RirovoChartRecord& thick = BuiltinRirovoChart[j];
                if (IsBlankRow(thin) || IsBlankRow(thick) || !(thin.thickness < thick.thickness)) {
                    continue;
                }
                for (const Trend& t : kTrends) {
                    const float a = thin.*t.member;
                    const float b = thick.*t.member;
                    // Equal values pass. For feed rate the sign is -1, so a thin plate at 2000
                    // against a thicker one at 2400 counts as a violation, while for voltage the
                    // same two numbers are fine.
                    if (t.sign > 0 ? a > b : a < b) {
                        // Only the first ten violations are printed, but all are counted for the
                        // final check.
                        if (++violations <= 10) {
                            ADD_FAILURE() << t.field << ": rows " << thin.id << " (" << thin.thickness
                                          << " mm, " << a << ") and " << thick.id << " ("
                                          << thick.thickness << " mm, " << b << ")";
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(violations, 0);
}

TEST(RirovoChart, MoreCurrentCutsFasterOnOneTorchAndPlate) {
    // torch, material, quality, process family, thickness -> (current, feed, row)
    std::map<std::tuple<int, int, int, std::string, float>, std::vector<std::tuple<double, float, int>>> groups;
    for (const RirovoChartRecord& r : BuiltinRirovoChart) {
        if (IsBlankRow(r)) {
            continue;
        }
        const auto [amps, family] = CurrentOf(r.processId);
        // Rows are compared only within a group, so a "FineCut 40" row is never set against a
        // plain "45" row, nor a quality row against a plain one. A repeated thickness simply adds
        // more entries to its group.
        groups[{r.torchId, r.materialId, r.quality, family, r.thickness}].push_back({amps, r.feedRate, r.id});
    }
    int compared = 0;
    for (const auto& [key, rows] : groups) {
        for (const auto& [ampsA, feedA, idA] : rows) {
            for (const auto& [ampsB, feedB, idB] : rows) {
                // The strict test takes each pair once, from the lower to the higher current, and
                // skips rows with equal current.
                if (ampsA < ampsB) {
                    ++compared;
                    EXPECT_LE(feedA, feedB) << "rows " << idA << " and " << idB;
                }
            }
        }
    }
    // Guards against passing for lack of data: if the grouping left hardly any pairs, the loop
    // above would have checked almost nothing.
    EXPECT_GT(compared, 100);
}

TEST(RirovoChart, PierceAtOrAboveTheCutHeightAndFeedsWithinReason) {
    for (const RirovoChartRecord& r : BuiltinRirovoChart) {
        // Rows with pierce height 0 are skipped, since 0 would always lie below a positive cut
        // height.
        if (r.pierceHeight > 0) {
            EXPECT_GE(r.pierceHeight, r.cutHeight) << "row " << r.id;
        }
        // A plate an inch or more thick never cuts at sheet-metal speeds.
        if (r.thickness >= 25.0f) {
            // The limit of 25 lies just below the 25.4 mm of an inch, so inch plate is included
            // without an exact float comparison.
            EXPECT_LT(r.feedRate, 3000.0f) << "row " << r.id;
        }
    }
}

}  // namespace

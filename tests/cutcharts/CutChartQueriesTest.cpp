// The built-in catalogue, oxy-fuel chart, sheet gauges and materials, as the
// queries hand them out.

#include "cutcharts/CutChartQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/Translation.h"
#include "cutcharts/BuiltinMaterials.h"
#include "cutcharts/BuiltinRecords.h"

namespace {

// Drops the ids and keeps the list order, so a comparison checks both the names and their
// sequence.
std::vector<std::string> Names(const IdNameList& list) {
    std::vector<std::string> names;
    for (const IdName& e : list) {
        names.push_back(e.name);
    }
    return names;
}

// Ids start at 1 and equal the array index plus 1, so code may index these tables with id - 1.
// Processes are the exception: their position matches displayOrder, not id.
TEST(BuiltinCatalogue, IdsFollowPositionAndEveryLinkResolves) {
    for (std::size_t i = 0; i < BuiltinRirovoSystems.size(); ++i) {
        EXPECT_EQ(BuiltinRirovoSystems[i].id, i + 1);
        EXPECT_LE(std::strlen(BuiltinRirovoSystems[i].name), 12u);
    }
    std::map<int, int> torchesPerSystem, processesPerTorch;
    for (std::size_t i = 0; i < BuiltinRirovoTorches.size(); ++i) {
        const RirovoTorchRecord& t = BuiltinRirovoTorches[i];
        EXPECT_EQ(t.id, i + 1);
        EXPECT_GE(t.systemId, 1);
        EXPECT_LE(t.systemId, 26);
        EXPECT_LE(std::strlen(t.name), 17u);
        ++torchesPerSystem[t.systemId];
    }
    // With systemId held to 1..26 above, 26 distinct values mean that no power source is left
    // without a torch.
    EXPECT_EQ(torchesPerSystem.size(), 26u);
    for (std::size_t i = 0; i < BuiltinRirovoProcesses.size(); ++i) {
        const RirovoProcessRecord& p = BuiltinRirovoProcesses[i];
        EXPECT_EQ(p.displayOrder, static_cast<int32_t>(i + 1));
        EXPECT_LE(std::strlen(p.name), 13u);
        ++processesPerTorch[p.torchId];
    }
    EXPECT_EQ(processesPerTorch.size(), 41u);
    for (const auto& [torch, n] : processesPerTorch) {
        EXPECT_GE(n, 1) << "torch " << torch;
        EXPECT_LE(n, 9) << "torch " << torch;
    }
}

// Process ids run torch by torch in byte order of the names; display order is
// numbers by value, then "FineCut", then "LS FineCut".
TEST(BuiltinCatalogue, ProcessNumberingAndDisplayOrder) {
    // The nested map re-sorts the display-ordered table by torch and then by name, which is the
    // order in which ids were given out.
    std::map<int, std::map<std::string, int>> byTorch;  // torch -> name -> id
    for (const RirovoProcessRecord& p : BuiltinRirovoProcesses) {
        // emplace leaves an existing entry alone and reports false, so two processes of one torch
        // with the same name fail here.
        EXPECT_TRUE(byTorch[p.torchId].emplace(p.name, p.id).second) << "duplicate name " << p.name;
    }
    int expectedId = 1;
    for (const auto& [torch, names] : byTorch) {
        for (const auto& [name, id] : names) {  // std::map orders names bytewise
            EXPECT_EQ(id, expectedId) << "torch " << torch << " process " << name;
            ++expectedId;
        }
    }
    // The counter ends one past the last id, so 185 means 184 processes numbered 1 to 184 without
    // a gap.
    EXPECT_EQ(expectedId, 185);

    // Turns a name into (family, number), and pairs compare by family first. "105" gives (0, 105),
    // "FineCut 40" gives (1, 40) and "LS FineCut 30" gives (2, 30), so 105 comes before FineCut 40
    // despite its larger number. The substr offsets 8 and 11 are the prefix lengths including the
    // trailing space.
    auto rank = [](const std::string& name) {
        if (name.rfind("LS FineCut ", 0) == 0) {
            return std::make_pair(2, std::stoi(name.substr(11)));
        }
        if (name.rfind("FineCut ", 0) == 0) {
            return std::make_pair(1, std::stoi(name.substr(8)));
        }
        return std::make_pair(0, std::stoi(name));
    };
    // Compares neighbours across the whole table, not per torch, so the display order is global.
    // Equal ranks are allowed because different torches share process names.
    for (std::size_t i = 1; i < BuiltinRirovoProcesses.size(); ++i) {
        EXPECT_LE(rank(BuiltinRirovoProcesses[i - 1].name), rank(BuiltinRirovoProcesses[i].name))
            << "display order " << i + 1;
    }
}

TEST(CutChartQueries, PowerSourcesAndTorches) {
    const IdNameList systems = GetBuiltinRirovoSystems();
    ASSERT_EQ(systems.size(), 26u);
    EXPECT_EQ(systems.front(), (IdName{1, "FineLine100"}));
    EXPECT_EQ(systems[5], (IdName{6, "HPR"}));
    EXPECT_EQ(systems.back(), (IdName{26, "Spirit400"}));

    EXPECT_EQ(GetBuiltinRirovoTorches(6),
              (IdNameList{{7, "HPR"}, {8, "HPR Bevel"}, {9, "HPR XD"}, {10, "HPR XD Bevel"}, {11, "HPR XD Thick"}}));
    EXPECT_EQ(GetBuiltinRirovoTorches(5), (IdNameList{{5, "HPR"}, {6, "HT4400"}}));
    // The ids just outside the range and a negative one must give an empty list, not an error.
    // 65536 + 6 would turn into the valid id 6 if the query cut it down to 16 bits.
    for (int32_t unknown : {0, 27, -1, 65536 + 6}) {
        EXPECT_TRUE(GetBuiltinRirovoTorches(unknown).empty()) << unknown;
    }
    // Torch names repeat across power sources; only the id tells them apart.
    EXPECT_EQ(GetBuiltinRirovoTorches(16), (IdNameList{{26, "Duramax Hyamp"}, {27, "M105"}}));
    EXPECT_EQ(GetBuiltinRirovoTorches(17), (IdNameList{{28, "Duramax Hyamp"}}));
    // Every listed power source has a first torch to select.
    for (const IdName& s : systems) {
        EXPECT_FALSE(GetBuiltinRirovoTorches(s.id).empty()) << s.name;
    }
}

TEST(CutChartQueries, ProcessesOfATorchInDisplayOrder) {
    const RirovoProcessList torch1 = GetBuiltinRirovoProcesses(1);
    ASSERT_EQ(torch1.size(), 7u);
    EXPECT_EQ(torch1.front(), (RirovoProcess{7, "8", 3}));
    EXPECT_EQ(torch1.back(), (RirovoProcess{2, "100", 89}));

    const RirovoProcessList m105 = GetBuiltinRirovoProcesses(27);
    std::vector<std::string> names;
    std::vector<int32_t> ids;
    for (const RirovoProcess& p : m105) {
        names.push_back(p.name);
        ids.push_back(p.id);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"45", "65", "85", "105", "FineCut 40", "FineCut 45",
                                               "LS FineCut 30", "LS FineCut 40", "LS FineCut 45"}));
    // Ids follow the byte order of the names, where "105" sorts before "45", so 105 has id 88 but
    // is shown fourth, after 85 with id 91. Callers must not sort by id to get the display order.
    EXPECT_EQ(ids, (std::vector<int32_t>{89, 90, 91, 88, 92, 93, 94, 95, 96}));

    EXPECT_EQ(GetBuiltinRirovoProcesses(12), (RirovoProcessList{{52, "130", 100}}));
    // 65536 + 1 would become torch 1 if cut down to 16 bits.
    for (int32_t unknown : {0, 42, -7, 65536 + 1}) {
        EXPECT_TRUE(GetBuiltinRirovoProcesses(unknown).empty()) << unknown;
    }
}

TEST(CutChartQueries, PlasmaRowsOfATorch) {
    // Counted straight from the chart, so the query results are checked against the data and not
    // against another query.
    std::map<int, std::size_t> chartRows;
    for (const RirovoChartRecord& r : BuiltinRirovoChart) {
        ++chartRows[r.torchId];
    }
    for (int32_t torch = 1; torch <= 41; ++torch) {
        SCOPED_TRACE("torch " + std::to_string(torch));
        std::set<int32_t> processIds;
        for (const RirovoProcess& p : GetBuiltinRirovoProcesses(torch)) {
            processIds.insert(p.id);
        }
        const RirovoParameterList rows = GetBuiltinRirovoParameters(torch);
        EXPECT_EQ(rows.size(), chartRows[torch]);
        for (const RirovoParameter& row : rows) {
            EXPECT_EQ(row.rowid, 0);
            EXPECT_EQ(row.spare, 0u);
            // A row's process must be among those listed for the same torch, or a selected process
            // and its rows could not be matched.
            EXPECT_TRUE(processIds.count(row.processId)) << row.processId;
            EXPECT_GE(row.materialId, 1);
            EXPECT_LE(row.materialId, 3);
        }
    }
    EXPECT_EQ(GetBuiltinRirovoParameters(2).size(), 77u);
    for (int32_t unknown : {0, 42, -1, 65536 + 2}) {
        EXPECT_TRUE(GetBuiltinRirovoParameters(unknown).empty()) << unknown;
    }
}

TEST(CutChartQueries, PlasmaRowsCopyTheChartFieldsInChartOrder) {
    // Torch 26 from record 1151 on: the quality row, then later the plain row.
    const RirovoParameterList rows = GetBuiltinRirovoParameters(26);
    std::size_t firstOfTorch = 0;
    // Stops at the torch's first record. There is no bound check, so torch 26 must exist in the
    // chart.
    while (BuiltinRirovoChart[firstOfTorch].torchId != 26) {
        ++firstOfTorch;
    }
    ASSERT_EQ(BuiltinRirovoChart[firstOfTorch].id, 1151);
    const RirovoParameter& quality = rows.front();
    // The values are in the order of RirovoParameter, which is not the chart's: thickness, feed
    // rate, kerf, process, material, voltage, then after a zero the pierce time, pierce height,
    // cut height and quality flag.
    EXPECT_EQ(quality, (RirovoParameter{0, 6.35f, 6096.0f, 1.91f, 82, 3, 154.0f, 0, 0.5f, 9.14f, 4.57f, true}));
    // Same torch, process, material and thickness as the quality row. Voltage 159 instead of 154
    // and feed 5994.4 instead of 6096 tell them apart, along with the flag.
    const auto plain = std::find(rows.begin(), rows.end(),
                                 RirovoParameter{0, 6.35f, 5994.4f, 1.91f, 82, 3, 159.0f, 0, 0.5f, 9.14f, 4.57f, false});
    EXPECT_NE(plain, rows.end());

    // Torch 5 lies in three stretches of the chart; the query joins them in order.
    const RirovoParameterList torch5 = GetBuiltinRirovoParameters(5);
    // k steps through the query result while the loop walks the chart, so each chart row of torch
    // 5 must meet its copy at the same position.
    std::size_t k = 0;
    for (const RirovoChartRecord& r : BuiltinRirovoChart) {
        if (r.torchId != 5) {
            continue;
        }
        // Must be an ASSERT: going on after a failure would index past the end of torch5.
        ASSERT_LT(k, torch5.size());
        EXPECT_EQ(torch5[k].thickness, r.thickness);
        EXPECT_EQ(torch5[k].processId, r.processId);
        EXPECT_EQ(torch5[k].feedRate, r.feedRate);
        ++k;
    }
    // Catches extra rows at the end of the result, which the loop would not notice.
    EXPECT_EQ(k, torch5.size());

    // The blank row of torch 23 and the "None" rows come out like any other.
    const RirovoParameterList torch23 = GetBuiltinRirovoParameters(23);
    EXPECT_NE(std::find(torch23.begin(), torch23.end(),
                        RirovoParameter{0, 6.35f, 0, 0, 72, 1, 0, 0, 0, 0, 0, false}),
              torch23.end());
    const RirovoParameterList torch1 = GetBuiltinRirovoParameters(1);
    EXPECT_NE(std::find(torch1.begin(), torch1.end(),
                        RirovoParameter{0, 0.0f, 3810.0f, 0, 1, 1, 120.0f, 0, 0, 2.5f, 2.5f, false}),
              torch1.end());

    // Repeated thicknesses within a run are both returned, in chart order.
    std::vector<float> thicknesses;
    for (const RirovoParameter& r : GetBuiltinRirovoParameters(2)) {
        if (r.processId == 10 && r.materialId == 3) {
            thicknesses.push_back(r.thickness);
        }
    }
    EXPECT_EQ(thicknesses, (std::vector<float>{6.35f, 9.525f, 12.7f, 19.05f, 50.8f, 38.1f, 50.8f}));
}

TEST(OxycutChart, NozzlesAndRows) {
    const IdNameList nozzles = GetBuiltinOxycutNozzles();
    ASSERT_EQ(nozzles.size(), 10u);
    EXPECT_EQ(nozzles[0], (IdName{1, "HS106-00"}));
    EXPECT_EQ(nozzles[1], (IdName{2, "HS106-0"}));
    EXPECT_EQ(nozzles[9], (IdName{10, "HS106-8"}));

    const OxycutParameterList rows = GetBuiltinOxycutParameters();
    ASSERT_EQ(rows.size(), 37u);
    // Exact float lookup works because the chart must hold the very same float values as the gauge
    // table.
    std::set<float> gauges;
    for (const SheetGaugeRecord& g : BuiltinSheetGauges) {
        gauges.insert(g.thickness);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const OxycutParameter& r = rows[i];
        EXPECT_EQ(r.rowid, 0);
        EXPECT_EQ(r.preHeatHeight, 20.0f);
        EXPECT_EQ(r.pierceHeight, 20.0f);
        EXPECT_EQ(r.preHeatTime, 10.0f);
        EXPECT_EQ(r.pierceTime, 10.0f);
        EXPECT_EQ(r.cutHeight, 10.0f);
        EXPECT_TRUE(gauges.count(r.thickness));
        EXPECT_EQ(BuiltinOxycutChart[i].id, i + 1);
        EXPECT_EQ(BuiltinOxycutChart[i].unused1, 10.0f);
        EXPECT_EQ(BuiltinOxycutChart[i].unused2, 10.0f);
        // Going down the chart, nozzle id, thickness and kerf never fall and the feed rate never
        // rises. Equal neighbours are allowed, since several rows share a nozzle.
        if (i > 0) {
            EXPECT_LE(rows[i - 1].nozzleId, r.nozzleId);
            EXPECT_LE(rows[i - 1].thickness, r.thickness);
            EXPECT_LE(rows[i - 1].kerf, r.kerf);
            EXPECT_GE(rows[i - 1].feedRate, r.feedRate);
        }
    }
    EXPECT_EQ(rows.front().thickness, 4.8768f);
    EXPECT_EQ(rows.back().thickness, 152.4f);

    // Nozzle 2 has three rows for this one thickness, so nozzle and thickness together do not
    // identify a row. The feeds must come out in chart order.
    std::vector<float> feeds;
    std::set<int32_t> at152;
    for (const OxycutParameter& r : rows) {
        if (r.nozzleId == 2 && r.thickness == 7.9375f) {
            feeds.push_back(r.feedRate);
        }
        if (r.thickness == 152.4f) {
            at152.insert(r.nozzleId);
        }
    }
    EXPECT_EQ(feeds, (std::vector<float>{703.333f, 695.556f, 687.778f}));
    EXPECT_EQ(at152, (std::set<int32_t>{8, 9, 10}));
    EXPECT_EQ(rows[20], (OxycutParameter{0, 30.1625f, 500.0f, 2.0f, 5, 10, 20, 10, 20, 10}));
}

TEST(SheetGauges, TableAndQueries) {
    ASSERT_EQ(BuiltinSheetGauges.size(), 69u);
    for (std::size_t i = 0; i < BuiltinSheetGauges.size(); ++i) {
        const SheetGaugeRecord& g = BuiltinSheetGauges[i];
        SCOPED_TRACE(g.label);
        EXPECT_EQ(g.id, static_cast<int32_t>(i));
        // Equal neighbours are allowed: entries 63 and 64 are both 50.8.
        if (i > 0) {
            EXPECT_LE(BuiltinSheetGauges[i - 1].thickness, g.thickness);
        }
        // The text is the shortest decimal form of the stored float.
        char shortest[32];
        // Without a precision argument to_chars writes the fewest digits that read back as the
        // same float. It adds no terminating zero, so the text is built from the start and end
        // pointers below.
        const auto [end, ec] = std::to_chars(shortest, shortest + sizeof shortest, g.thickness);
        ASSERT_EQ(ec, std::errc());
        EXPECT_EQ(std::string(shortest, end), g.thicknessText);
    }
    EXPECT_STREQ(BuiltinSheetGauges[6].label, "5mm");
    EXPECT_EQ(BuiltinSheetGauges[6].thickness, 0.1968f);
    EXPECT_STREQ(BuiltinSheetGauges[63].label, "1\"");
    EXPECT_EQ(BuiltinSheetGauges[63].thickness, 50.8f);
    EXPECT_STREQ(BuiltinSheetGauges[21].label, "1/32\"");

    const IdNameList texts = GetBuiltinSheetThicknesses();
    ASSERT_EQ(texts.size(), 69u);
    EXPECT_EQ(texts[0], (IdName{0, "0"}));
    EXPECT_EQ(texts[6], (IdName{6, "0.1968"}));
    EXPECT_EQ(texts[63].name, "50.8");
    // Two gauge entries can show the same text, so only the id picks out one of them.
    EXPECT_EQ(texts[64].name, "50.8");
    EXPECT_EQ(texts[47].name, "7.9375");
    EXPECT_EQ(texts[49].name, "7.9375");

    EXPECT_EQ(GetMaterialThicness(68), 152.4f);
    EXPECT_EQ(GetMaterialThicness(0), 0.0f);
    EXPECT_EQ(GetMaterialThicness(54), 19.8438f);
    // The last valid id is 68, so 69 is the first one past the end.
    for (int32_t bad : {69, -1}) {
        try {
            (void)GetMaterialThicness(bad);
            // Reached only when the call did not throw.
            ADD_FAILURE() << "no error for " << bad;
        } catch (const std::runtime_error& e) {
            // The id follows the text without a space, as in "GetMaterialThicness invalid id69".
            EXPECT_EQ(std::string(e.what()), "GetMaterialThicness invalid id" + std::to_string(bad));
        }
    }
}

TEST(BuiltinMaterialsList, NamedInTheRunsLanguage) {
    Translator english([] { return std::string("en"); });
    EXPECT_EQ(Names(MakeMaterialList(english)),
              (std::vector<std::string>{"Carbon steel", "Stainless steel", "Aluminium", "Bronze", "Copper"}));
    Translator portuguese([] { return std::string(); });
    const IdNameList pt = MakeMaterialList(portuguese);
    EXPECT_EQ(Names(pt), (std::vector<std::string>{"Aço carbono", "Aço inox", "Aluminium", "Bronze", "Cobre"}));
    for (std::size_t i = 0; i < pt.size(); ++i) {
        // Ids run from 1 in list order and do not depend on the language, so a stored material id
        // means the same in both.
        EXPECT_EQ(pt[i].id, static_cast<int32_t>(i + 1));
    }

    // The program's list: one list, kept for the run, in the run's language.
    const IdNameList& first = GetBuiltinMaterials();
    // Compares addresses: the second call must return the same object, not an equal copy.
    EXPECT_EQ(&first, &GetBuiltinMaterials());
    // Both sides use the process-wide language, so this holds whichever language the machine
    // selects.
    EXPECT_EQ(first, MakeMaterialList(Translator::Instance()));
    // Brass and copper are listed though the plasma chart has no rows for them.
    EXPECT_EQ(first.size(), 5u);
}

// Changes a copy and then looks at the original. The names must be copied with the list, or
// editing one caller's list would alter another's.
TEST(CutChartTypes, CopiesShareNothing) {
    const IdNameList original = GetBuiltinRirovoTorches(16);
    IdNameList copy = original;
    copy[0].name = "changed";
    EXPECT_EQ(original[0].name, "Duramax Hyamp");
    RirovoProcessList processes = GetBuiltinRirovoProcesses(1);
    RirovoProcessList processCopy = processes;
    processCopy[0].name = "x";
    EXPECT_EQ(processes[0].name, "8");
}

}  // namespace

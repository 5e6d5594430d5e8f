/*
 * Pins down the rules behind the dialogs as plain function calls, with no window or database. Save
 * names, extension sets, pulse and velocity limits, manual cut targets, reference ticks and chart
 * row ids are each checked against fixed expected values. The larger tests loop over tables, and
 * since EXPECT failures don't stop a test, one run reports each bad entry under its trace label.
 */
#include "app/dialogs/DialogRules.h"

#include <gtest/gtest.h>

namespace {

TEST(SaveNameRule, AcceptsOnlyPlainNamesWithAListedExtension) {
    struct Case {
        const char* name;
        bool valid;
    };
    // "partanc" catches a pattern whose dot matches any character, and "part.nc\n" one whose end
    // anchor tolerates a final newline. The last literal is split because a hex escape takes every
    // hex digit after it, so the "a" would otherwise join \xa7.
    const Case cases[] = {
        {"part.nc", true},        {"Flange_2-B.cnc", true}, {"PLATE.tap", true},   {"notes.v2.txt", true},
        {"a.nc", true},           {"", false},              {".nc", false},        {".txt", false},
        {"part.NC", false},       {"part.zu", false},       {"part nc.nc", false}, {"my part.nc", false},
        {"../up.nc", false},      {"sub/part.nc", false},   {"part.nc.bak", false}, {"partxnc", false},
        {"partanc", false},       {"part.ncc", false},      {"part.nc\n", false},  {"pe\xc3\xa7" "a.nc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsValidSaveName(c.name), c.valid);
    }
}

TEST(ProgramDialogFilters, LoadListsTextProgramsAndSaveListsWhatItCanWrite) {
    EXPECT_EQ(ProgramExtensions(), (std::set<std::string>{".nc", ".tap", ".cnc", ".zu", ".txt"}));
    EXPECT_EQ(DxfExtensions(), (std::set<std::string>{".dxf"}));
    // Every listed save extension passes the rule, so a listed file can be saved over.
    for (const std::string& extension : SaveExtensions()) {
        SCOPED_TRACE(extension);
        EXPECT_TRUE(IsValidSaveName("x" + extension));
    }
    // A .zu program can be loaded but not saved, in line with "part.zu" being refused above.
    EXPECT_EQ(SaveExtensions().count(".zu"), 0u);
}

TEST(AxisStepRate, PulsesAndVelocityAreHeldWithinTheBoardsRate) {
    struct Case {
        const char* name;
        float typed, other, expected;
    };
    // Pulses per mm typed at a velocity in mm/s.
    const Case pulses[] = {
        {"too fast for 100 mm/s", 3000, 100, 2500},
        {"within", 2000, 100, 2000},
        {"exactly the limit", 2500, 100, 2500},
        {"below one pulse a second", 10, 0.05f, 1},
    };
    for (const Case& c : pulses) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(LimitPulsesPerMm(c.typed, c.other), c.expected);
    }
    // Velocity typed in mm/min for an axis of given pulses per mm; mm/s out.
    const Case velocities[] = {
        {"30000 mm/min at 1000 p/mm", 30000, 1000, 250},
        {"6000 mm/min at 1000 p/mm", 6000, 1000, 100},
        {"slower than a pulse a second", 1, 10, 1},
        {"no pulses configured", 600, 0, 1},
    };
    for (const Case& c : velocities) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(LimitVelocity(c.typed, c.other), c.expected);
    }
}

TEST(ManualCutTarget, MovesOnlyXAndY) {
    // Six different values, so a swapped or altered coordinate shows.
    const Position tool(10, 20, 30, 1, 2, 3);
    EXPECT_EQ(ManualCutTarget(tool, 100, 0), Position(110, 20, 30, 1, 2, 3));
    EXPECT_EQ(ManualCutTarget(tool, -15.5f, -40), Position(-5.5f, -20, 30, 1, 2, 3));
}

TEST(ReferenceTicks, ChosenFollowsTheHomingOrderAndSkipsUnknownAxes) {
    ReferenceTicks ticks;
    EXPECT_EQ(ticks.Chosen({0, 1, 2}), std::vector<int32_t>{2});  // only Z at first
    ticks.ticked = {true, true, true, false, false, false};
    EXPECT_EQ(ticks.Chosen({2, 0, 1}), (std::vector<int32_t>{2, 0, 1}));
    // Only indices 0 to 5 have a tick; -1, 7 and 6 must be dropped without reading outside the
    // array.
    EXPECT_EQ(ticks.Chosen({-1, 7, 1, 6}), std::vector<int32_t>{1});
    ticks.ticked.fill(false);
    EXPECT_TRUE(ticks.Chosen({0, 1, 2}).empty());
}

TEST(ChartRowRule, ARowMovedToAnotherListIsSavedAsANewRow) {
    RirovoParameter stored;
    stored.rowid = 12;
    stored.processId = 3;
    stored.materialId = 1;
    stored.thickness = 6;
    RirovoParameter edited = stored;
    edited.thickness = 8;  // an edit of the row itself updates it
    EXPECT_EQ(RowIdToSave(edited, stored), 12);
    struct Case {
        const char* name;
        void (*change)(RirovoParameter&);
    };
    const Case moves[] = {
        {"process", [](RirovoParameter& r) { r.processId = 4; }},
        {"material", [](RirovoParameter& r) { r.materialId = 2; }},
        {"quality", [](RirovoParameter& r) { r.quality = true; }},
    };
    for (const Case& c : moves) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new copy, so exactly one field differs while rowid stays 12; the
        // 0 expected below stands for a new row.
        RirovoParameter moved = stored;
        c.change(moved);
        EXPECT_EQ(RowIdToSave(moved, stored), 0);
    }
    RirovoParameter fresh;
    EXPECT_EQ(RowIdToSave(fresh, stored), 0);

    OxycutParameter nozzleRow;
    nozzleRow.rowid = 5;
    nozzleRow.nozzleId = 2;
    // For oxycut rows the nozzle also decides which list a row belongs to.
    OxycutParameter otherNozzle = nozzleRow;
    otherNozzle.nozzleId = 3;
    EXPECT_EQ(RowIdToSave(nozzleRow, nozzleRow), 5);
    EXPECT_EQ(RowIdToSave(otherNozzle, nozzleRow), 0);
}

}  // namespace

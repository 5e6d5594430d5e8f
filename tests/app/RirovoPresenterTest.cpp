// The plasma presenter without a board: the cut settings it keeps in the
// Settings table, its copies of the cut charts (and what a damaged process
// database does to them), the program origin and the stop position.

#include "app/presenter/ZuRirovoPresenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "app/PresenterFixture.h"
#include "cutcharts/CutChartQueries.h"

namespace presenter_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kNoSuchTorch = 987654;

// The first torch of each of the first two power sources that has a chart.
std::vector<int32_t> TorchesWithCharts() {
    std::vector<int32_t> torches;
    for (const IdName& system : GetBuiltinRirovoSystems()) {
        for (const IdName& torch : GetBuiltinRirovoTorches(system.id)) {
            if (!GetBuiltinRirovoParameters(torch.id).empty() && !GetBuiltinRirovoProcesses(torch.id).empty()) {
                torches.push_back(torch.id);
                break;
            }
        }
        if (torches.size() == 2)
            break;
    }
    return torches;
}

std::vector<IdName> ProcessNames(int32_t torch) {
    std::vector<IdName> names;
    for (const RirovoProcess& p : GetBuiltinRirovoProcesses(torch))
        names.push_back({p.id, p.name});
    return names;
}

class Rirovo : public RirovoTest {
protected:
    void SetUp() override {
        RirovoTest::SetUp();
        presenter->SetRirovoView(&view);
    }
    // Runs SQL on the database file through a connection of its own.
    void Sql(const std::string& statements) {
        SQLite::Database raw(db.Path(), SQLite::OPEN_READWRITE);
        raw.exec(statements);
    }
    std::string Setting(const std::string& key) {
        CncDb settings(db.Path());
        return settings.GetSetting(key, "<none>");
    }
    int RowCount(const std::string& table) {
        SQLite::Database raw(db.Path(), SQLite::OPEN_READONLY);
        return raw.execAndGet("select count(*) from " + table).getInt();
    }
};

// ---- Settings

// The first start takes the values of a row of the preselected process's
// chart (the one nearest the default thickness), not defaults the chart does
// not hold; reading the same settings again changes nothing more.
TEST_F(Rirovo, AnEmptySettingsTableGivesTheDefaultChoiceAndChangesNoOtherParameter) {
    presenter->Start();
    EXPECT_EQ(presenter->GetCurrentProcessId(), 1);
    EXPECT_EQ(presenter->GetCurrentMaterialId(), 1);
    EXPECT_EQ(presenter->GetCurrentOxycutNozzleId(), 1);
    const std::vector<RirovoParameter>& rows = presenter->GetRirovoParameters();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const RirovoParameter& r) {
        return r.processId == 1 && r.materialId == 1 && r.thickness == presenter->GetCurrentThickness();
    });
    ASSERT_NE(row, rows.end()) << "thickness " << presenter->GetCurrentThickness() << " is no row of process 1";
    EXPECT_EQ(params->CuttingFeedRate.Get(), row->feedRate);
    EXPECT_EQ(params->SetPointVoltage.Get(), row->voltage);
    EXPECT_EQ(params->PierceHeight.Get(), row->pierceHeight);
    EXPECT_EQ(params->PierceTime.Get(), row->pierceTime);
    EXPECT_EQ(params->CuttingHeight.Get(), row->cutHeight);
    EXPECT_EQ(params->Kerf.Get(), row->kerf);
    EXPECT_EQ(presenter->GetMachineMode(), static_cast<int32_t>(MachineModes::Vavere));

    // Read again with every flag down: only the mode and the offset come back
    // marked, the offset as it was.
    params->MachineMode.SetValue(static_cast<uint32_t>(MachineModes::Oxycut), false);
    params->ProgramOffset.SetValue(Position(1, 2, 3, 0, 0, 0), false);
    const float kerf = params->Kerf.Get();
    for (ParameterBase* p : params->ParameterList())
        p->modified.store(false);
    CncDb settings(db.Path());
    presenter->LoadSettings(settings);
    for (ParameterBase* p : params->ParameterList()) {
        const bool expected = p == &params->MachineMode || p == &params->ProgramOffset ||
                              p == &params->FeedRateOverride;  // the generic part's own
        EXPECT_EQ(p->modified.load(), expected) << p->name;
    }
    EXPECT_EQ(params->MachineMode.Get(), static_cast<uint32_t>(MachineModes::Vavere));
    EXPECT_EQ(params->ProgramOffset.Get().y, 2.0f);
    EXPECT_EQ(params->Kerf.Get(), kerf);
}

// A chart row whose arc voltage is beyond what the torch-height control
// takes gives the first start the bounded set point, not the row's value.
TEST_F(Rirovo, TheFirstStartBoundsTheSetPointOfItsChartRow) {
    Sql("update RirovoParameters set RirovoVoltage = 400");
    presenter->Start();
    EXPECT_EQ(params->SetPointVoltage.Get(), 250.0f);
}

// A new database preselects its chart's process and stores nothing else of
// the cut: that is still a first start, and the values in use are a row of
// the chosen process.
TEST_F(Rirovo, AStoredProcessChoiceAloneIsStillAFirstStart) {
    int process = 0;
    {
        SQLite::Database raw(db.Path(), SQLite::OPEN_READONLY);
        process = raw.execAndGet("select max(RirovoProcessId) from RirovoParameters").getInt();
    }
    ASSERT_GT(process, 1);
    Sql("INSERT INTO Settings (SettingKey, SettingValue) VALUES ('currentProcessId', '" + std::to_string(process) +
        "')");
    presenter->Start();
    EXPECT_EQ(presenter->GetCurrentProcessId(), process);
    const std::vector<RirovoParameter>& rows = presenter->GetRirovoParameters();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const RirovoParameter& r) {
        return r.processId == process && r.materialId == presenter->GetCurrentMaterialId() &&
               r.thickness == presenter->GetCurrentThickness();
    });
    ASSERT_NE(row, rows.end()) << "thickness " << presenter->GetCurrentThickness() << " is no row of process "
                               << process;
    EXPECT_EQ(params->CuttingFeedRate.Get(), row->feedRate);
    EXPECT_EQ(params->SetPointVoltage.Get(), row->voltage);
    EXPECT_EQ(params->Kerf.Get(), row->kerf);
}

TEST_F(Rirovo, CutSettingsComeBackAtTheNextStart) {
    presenter->Start();
    presenter->SetCurrentProcessId(12);
    presenter->SetCurrentMaterialId(3);
    presenter->SetCurrentThickness(2.5f);
    presenter->SetCurrentOxycutNozzleId(4);
    presenter->SetThcEnabled(false);
    presenter->SetSetPointVoltage(131.5f);
    presenter->SetKerf(1.35f);
    presenter->SetTouchMaximumDistance(7.25f);
    presenter->SetJogSpeedPercent(35.0f);
    params->MachineMode.Set(static_cast<uint32_t>(MachineModes::Oxycut));
    presenter->SaveParameters();
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();

    // The stored texts other programs and older versions read.
    EXPECT_EQ(Setting("currentProcessId"), "12.00000");
    EXPECT_EQ(Setting("currentThickness"), "2.50000");
    EXPECT_EQ(Setting("ThcEnabled"), "0");
    EXPECT_EQ(Setting("MachineMode"), "2.00000");
    EXPECT_EQ(Setting("ProgramOffset"), "0.000000,0.000000,0.000000,0.000000,0.000000,0.000000");
    EXPECT_NE(Setting("MachineCoordinate"), "<none>");

    MachineParameters other;
    ZuRirovoPresenter next(other, controller_test::FastTiming());
    next.Start();
    EXPECT_EQ(next.GetCurrentProcessId(), 12);
    EXPECT_EQ(next.GetCurrentMaterialId(), 3);
    EXPECT_EQ(next.GetCurrentThickness(), 2.5f);
    EXPECT_EQ(next.GetCurrentOxycutNozzleId(), 4);
    EXPECT_FALSE(next.GetThcEnabled());
    EXPECT_FLOAT_EQ(next.GetSetPointVoltage(), 131.5f);
    EXPECT_FLOAT_EQ(next.GetKerf(), 1.35f);
    EXPECT_FLOAT_EQ(next.GetTouchMaximumDistance(), 7.25f);
    EXPECT_FLOAT_EQ(next.GetJogSpeedPercent(), 35.0f);
    EXPECT_EQ(next.GetMachineMode(), static_cast<int32_t>(MachineModes::Oxycut));
}

// A stored value is cut to a whole number where the setting is one; a value
// that cannot be one (damaged, negative, out of range) gives the default and
// never stops the start.
TEST_F(Rirovo, StoredSettingsAreReadOrFallBackToTheirDefault) {
    struct Case {
        const char* key;
        const char* stored;
        std::function<float(ZuRirovoPresenter&, MachineParameters&)> read;
        float expected;
    };
    const auto process = [](ZuRirovoPresenter& p, MachineParameters&) {
        return static_cast<float>(p.GetCurrentProcessId());
    };
    const auto thickness = [](ZuRirovoPresenter& p, MachineParameters&) { return p.GetCurrentThickness(); };
    const auto mode = [](ZuRirovoPresenter&, MachineParameters& m) { return static_cast<float>(m.MachineMode.Get()); };
    const auto kerf = [](ZuRirovoPresenter&, MachineParameters& m) { return m.Kerf.Get(); };
    const auto volts = [](ZuRirovoPresenter&, MachineParameters& m) { return m.SetPointVoltage.Get(); };
    const auto jog = [](ZuRirovoPresenter&, MachineParameters& m) { return m.JogSpeedPercent.Get(); };
    const std::vector<Case> cases = {
        {"currentProcessId", "7.90000", process, 7},
        {"currentProcessId", "-2", process, 1},
        {"currentProcessId", "1e12", process, 1},
        {"currentProcessId", "lixo", process, 1},
        {"currentThickness", "2.50000", thickness, 2.5f},
        {"currentThickness", "nan", thickness, 6.0f},
        {"currentThickness", "", thickness, 6.0f},
        {"MachineMode", "2.00000", mode, 2},
        {"MachineMode", "9", mode, 1},
        {"Kerf", "0.75000", kerf, 0.75f},
        {"Kerf", "abc", kerf, 1.25f},
        // What the board would be sent is bounded as the operator's own
        // setting is: 400 V went to the torch-height control, and 1000 %
        // made the slow jog ten times the axis speed.
        {"Voltage", "400", volts, 250.0f},
        {"Voltage", "-3", volts, 0.0f},
        {"Voltage", "120.5", volts, 120.5f},
        {"JogSpeedPercent", "1000", jog, 100.0f},
        {"JogSpeedPercent", "-20", jog, 1.0f},
        {"JogSpeedPercent", "35", jog, 35.0f},
    };
    presenter->Start();
    CncDb settings(db.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = \"" + c.stored + "\"");
        params->Kerf.Set(1.25f);
        settings.SetSetting(c.key, c.stored);
        presenter->LoadSettings(settings);
        EXPECT_EQ(c.read(*presenter, *params), c.expected);
        Sql("delete from Settings");
    }
    EXPECT_TRUE(view.errors.empty());
}

// ---- Cut charts

TEST_F(Rirovo, ChartImportsReplaceTheTablesAndATorchWithoutAChartChangesNothing) {
    const std::vector<int32_t> torches = TorchesWithCharts();
    ASSERT_EQ(torches.size(), 2u);
    // A new database comes with the charts of the default torch: imported
    // here into empty tables.
    Sql("delete from RirovoProcesses; delete from RirovoParameters; delete from OxycutNozzles; "
        "delete from OxycutParameters");
    presenter->Start();
    EXPECT_TRUE(presenter->GetRirovoProcesses().empty());
    EXPECT_TRUE(presenter->GetRirovoParameters().empty());
    EXPECT_TRUE(presenter->GetOxycutNozzles().empty());
    EXPECT_TRUE(presenter->GetOxycutParameters().empty());
    presenter->SetCurrentMaterialId(3);
    presenter->SetCurrentThickness(99.0f);

    for (int32_t torch : torches) {
        SCOPED_TRACE("torch " + std::to_string(torch));
        ASSERT_TRUE(presenter->ImportBuiltinRirovoChart(torch));
        EXPECT_EQ(presenter->GetRirovoProcesses(), ProcessNames(torch));
        EXPECT_EQ(presenter->GetCurrentProcessId(), ProcessNames(torch).front().id);
        const std::vector<RirovoParameter>& rows = presenter->GetRirovoParameters();
        EXPECT_EQ(rows.size(), GetBuiltinRirovoParameters(torch).size());
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                                   [](const auto& a, const auto& b) { return a.thickness < b.thickness; }));
        EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const auto& r) { return r.rowid == 0; }));
        // The operator's material and plate stay, matched by the chart or not.
        EXPECT_EQ(presenter->GetCurrentMaterialId(), 3);
        EXPECT_EQ(presenter->GetCurrentThickness(), 99.0f);
    }

    const std::vector<IdName> processesBefore = presenter->GetRirovoProcesses();
    const std::vector<RirovoParameter> rowsBefore = presenter->GetRirovoParameters();
    presenter->SetCurrentProcessId(5);
    EXPECT_FALSE(presenter->ImportBuiltinRirovoChart(kNoSuchTorch));
    presenter->ReloadCutCharts();
    EXPECT_EQ(presenter->GetRirovoProcesses(), processesBefore);
    EXPECT_EQ(presenter->GetRirovoParameters(), rowsBefore);
    EXPECT_EQ(presenter->GetCurrentProcessId(), 5);

    ASSERT_TRUE(presenter->ImportBuiltinOxycutChart());
    std::vector<IdName> nozzles = GetBuiltinOxycutNozzles();
    std::sort(nozzles.begin(), nozzles.end(), [](const IdName& a, const IdName& b) { return a.id < b.id; });
    EXPECT_EQ(presenter->GetOxycutNozzles(), nozzles);
    EXPECT_EQ(presenter->GetOxycutParameters().size(), GetBuiltinOxycutParameters().size());
    EXPECT_EQ(presenter->GetCurrentOxycutNozzleId(), 1);
    EXPECT_TRUE(view.errors.empty());

    // What the presenter shows is what the next start reads.
    MachineParameters other;
    ZuRirovoPresenter next(other, controller_test::FastTiming());
    next.Start();
    EXPECT_EQ(next.GetRirovoProcesses(), processesBefore);
    EXPECT_EQ(next.GetRirovoParameters(), rowsBefore);
    EXPECT_EQ(next.GetOxycutNozzles(), nozzles);
}

TEST_F(Rirovo, RowsAreSavedAndDeletedOneAtATimeAndOnlyTheirListIsReadAgain) {
    const std::vector<int32_t> torches = TorchesWithCharts();
    ASSERT_FALSE(torches.empty());
    presenter->Start();
    ASSERT_TRUE(presenter->ImportBuiltinRirovoChart(torches.front()));
    ASSERT_TRUE(presenter->ImportBuiltinOxycutChart());

    // A new row, thinner than any, is stored and comes first.
    RirovoParameter row = presenter->GetRirovoParameters().front();
    row.rowid = 0;
    row.thickness = -1.0f;
    ASSERT_TRUE(presenter->SaveRirovoParameter(row, row.rowid));
    ASSERT_NE(row.rowid, 0);
    EXPECT_EQ(presenter->GetRirovoParameters().front(), row);
    row.voltage = 99.5f;
    ASSERT_TRUE(presenter->SaveRirovoParameter(row, row.rowid));
    EXPECT_EQ(presenter->GetRirovoParameters().front().voltage, 99.5f);

    // A row deleted elsewhere cannot be saved; the list stays.
    const std::vector<RirovoParameter> before = presenter->GetRirovoParameters();
    RirovoParameter ghost = row;
    ghost.rowid = 999999;
    EXPECT_FALSE(presenter->SaveRirovoParameter(ghost, ghost.rowid));
    EXPECT_EQ(presenter->GetRirovoParameters(), before);

    // An oxy-fuel change leaves the plasma list itself alone.
    const RirovoParameter* firstPlasma = &presenter->GetRirovoParameters().front();
    const size_t oxyRows = presenter->GetOxycutParameters().size();
    ASSERT_TRUE(presenter->DeleteOxycutParameter(presenter->GetOxycutParameters().back().rowid));
    EXPECT_EQ(presenter->GetOxycutParameters().size(), oxyRows - 1);
    EXPECT_EQ(&presenter->GetRirovoParameters().front(), firstPlasma);
    OxycutParameter oxy = presenter->GetOxycutParameters().front();
    oxy.rowid = 0;
    ASSERT_TRUE(presenter->SaveOxycutParameter(oxy, oxy.rowid));
    EXPECT_EQ(presenter->GetOxycutParameters().size(), oxyRows);

    ASSERT_TRUE(presenter->DeleteRirovoParameter(row.rowid));
    EXPECT_EQ(presenter->GetRirovoParameters().size(), before.size() - 1);
    EXPECT_FALSE(presenter->DeleteRirovoParameter(row.rowid));
    EXPECT_TRUE(view.errors.empty());
}

// A damaged process database must not end the program: the failure is shown
// and the operator keeps the charts the screen had.
TEST_F(Rirovo, ADamagedChartTableIsShownAndTheListsStayAsTheyWere) {
    const std::vector<int32_t> torches = TorchesWithCharts();
    ASSERT_EQ(torches.size(), 2u);
    presenter->Start();
    ASSERT_TRUE(presenter->ImportBuiltinRirovoChart(torches[0]));
    ASSERT_TRUE(presenter->ImportBuiltinOxycutChart());
    const std::vector<IdName> processes = presenter->GetRirovoProcesses();
    const std::vector<RirovoParameter> rows = presenter->GetRirovoParameters();
    const std::vector<IdName> nozzles = presenter->GetOxycutNozzles();
    const int32_t process = presenter->GetCurrentProcessId();
    const int storedProcesses = RowCount("RirovoProcesses");

    Sql("drop table RirovoParameters");
    presenter->ReloadCutCharts();
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_NE(view.errors[0].find("RirovoParameters"), std::string::npos) << view.errors[0];
    EXPECT_EQ(presenter->GetLastErrorCode(), ecReportError);
    EXPECT_EQ(presenter->GetRirovoProcesses(), processes);  // readable, but all lists or none
    EXPECT_EQ(presenter->GetRirovoParameters(), rows);
    EXPECT_EQ(presenter->GetOxycutNozzles(), nozzles);

    // The replacement fails half way and is undone whole.
    EXPECT_FALSE(presenter->ImportBuiltinRirovoChart(torches[1]));
    EXPECT_EQ(view.errors.size(), 2u);
    EXPECT_EQ(RowCount("RirovoProcesses"), storedProcesses);
    EXPECT_EQ(presenter->GetRirovoProcesses(), processes);
    EXPECT_EQ(presenter->GetCurrentProcessId(), process);

    // A row that cannot be stored is refused without a report of its own.
    RirovoParameter row = rows.front();
    row.rowid = 0;
    EXPECT_FALSE(presenter->SaveRirovoParameter(row, row.rowid));
    EXPECT_EQ(presenter->GetRirovoParameters(), rows);

    // Starting on the damaged file goes on with empty charts.
    presenter.reset();
    view.errors.clear();
    presenter = std::make_unique<ZuRirovoPresenter>(*params, controller_test::FastTiming());
    presenter->SetRirovoView(&view);
    presenter->Start();
    EXPECT_EQ(view.errors.size(), 1u);
    EXPECT_TRUE(presenter->GetRirovoProcesses().empty());
    EXPECT_EQ(presenter->GetCurrentThickness(), 6.0f);
}

// ---- Commands without a board

TEST_F(Rirovo, RefusedCommandsShowTheirCodeAndKeepTheirSideEffects) {
    const Position target(10, 20, 0, 0, 0, 0);
    struct Reported {
        const char* name;
        std::function<void(ZuRirovoPresenter&)> command;
        uint32_t stopPositionState;  // after the command, from 2 before it
    };
    // A refused start once cleared the stop position on its way to the
    // board, losing the point the next try should resume from; so did a stop
    // with no run to stop, and a refused program zero.
    const std::vector<Reported> reported = {
        {"cycle start", [](auto& p) {
             p.CmdCycleStart(nullptr);
             p.CompleteCycleStart();
         }, 2},
        {"cycle start at a point", [&](auto& p) { p.CmdCycleStart(&target); }, 2},
        {"stop", [](auto& p) { p.CmdStop(); }, 2},
        {"reference", [](auto& p) { p.CmdReference({2}); }, 2},
        {"program zero", [](auto& p) { p.CmdSetProgramZero(59, true); }, 2},
        {"hold", [](auto& p) { p.CmdHold(); }, 2},
        {"resume", [](auto& p) { p.CmdResume(); }, 2},
    };
    for (const Reported& c : reported) {
        SCOPED_TRACE(c.name);
        view.errors.clear();
        params->StopPositionState.SetValue(2u, false);
        c.command(*presenter);
        EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecControllerError)});
        EXPECT_EQ(params->StopPositionState.Get(), c.stopPositionState);
        EXPECT_TRUE(params->StopPositionState.modified.load() || c.stopPositionState == 2);
        EXPECT_FALSE(presenter->IsOriginSet());
    }
}

TEST_F(Rirovo, AnOriginTheBoardRefusedNeverCountsAsSet) {
    presenter->SetOriginSet(true);  // nothing was asked of the board yet
    EXPECT_FALSE(presenter->IsOriginSet());
    presenter->CmdSetProgramZero(59, true);  // no board: refused
    presenter->SetOriginSet(true);           // as the view does after every set-origin
    EXPECT_FALSE(presenter->IsOriginSet());
    EXPECT_FALSE(presenter->CanStartFromInput());
}

// Where a stop of a run may be taken up again: on the cut path when the tool
// stands within 2 mm of it, else nowhere (the tool position, state None). A
// stop with no run under way keeps the last run's point.
TEST_F(Rirovo, AStopNearTheCutPathRecordsTheNearestPointOnIt) {
    const fs::path program = fs::path(scratch) / "line.nc";
    std::ofstream(program) << "G21 G90\nG00 X0 Y0\nM3\nG01 X100 Y0\nM5\nM30\n";
    struct Case {
        const char* name;
        bool loaded;
        bool running;
        Position tool;
        uint32_t state;
        Position stop;
    };
    const Case cases[] = {
        {"1.5 mm beside the line", true, true, Position(40, 1.5f, 3, 0, 0, 0), 1, Position(40, 0, 0, 0, 0, 0)},
        {"3 mm beside the line", true, true, Position(40, 3, 3, 0, 0, 0), 0, Position(40, 3, 3, 0, 0, 0)},
        {"no program", false, true, Position(40, 0, 3, 0, 0, 0), 0, Position(40, 0, 3, 0, 0, 0)},
        {"no run", true, false, Position(40, 0, 3, 0, 0, 0), 2, Position()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.loaded)
            ASSERT_TRUE(LoadAndAwait(program.string()));
        else
            presenter->CloseProgram();
        ASSERT_TRUE(AwaitRebuild());
        params->CurrentPosition.Set(c.tool);
        params->StopPosition.SetValue(Position(), false);
        params->StopPositionState.SetValue(2u, false);
        if (c.running) {
            auto hold = MotionControllerTestAccess::Lock(presenter->Controller());
            ASSERT_TRUE(MotionControllerTestAccess::EnterExecute(presenter->Controller(), true));
        }
        presenter->CmdStop();  // refused without a board; the position is still recorded
        ASSERT_TRUE(FramesWhile([&] { return presenter->Controller().PendingAsks() != 0; }));  // done by the poll
        EXPECT_EQ(params->StopPositionState.Get(), c.state);
        EXPECT_EQ(params->StopPositionState.modified.load(), c.running);
        EXPECT_EQ(params->StopPosition.modified.load(), c.running);
        const Position stop = params->StopPosition.Get();
        for (int axis = 0; axis < 6; ++axis)
            EXPECT_NEAR(stop[axis], c.stop[axis], 1e-4) << "axis " << axis;
    }
}

}  // namespace
}  // namespace presenter_test

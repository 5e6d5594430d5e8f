// The process tables on a private copy of the default database: reads, single
// row saves and deletes, and whole-chart replacements, including the ones
// that fail part-way and must leave the old chart in place.

#include "cutcharts/ZuRirovoDb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include "core/Log.h"
#include "cutcharts/CutChartQueries.h"
#include "params/MachineParameters.h"

namespace fs = std::filesystem;

namespace {

// The application log of this test process goes to a folder of its own, so
// tests running in parallel never share (or truncate) one log file.
class PrivateLogFolder : public ::testing::Environment {
public:
    // Runs once before the first test, so ZU_TEMP_DIR is set by the time ReadLog() or a database
    // call brings up the logger. The process id in the folder name keeps parallel runs apart.
    void SetUp() override {
        folder = fs::temp_directory_path() / ("zu_cutcharts_log_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // Replace sets the mode to exactly owner read, write and execute, whatever the umask gave
        // the folder or an earlier run left on it.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("ZU_TEMP_DIR", (folder.string() + "/").c_str(), 1);
    }
    void TearDown() override {
        // The error_code overload keeps a folder that can't be removed from throwing out of the
        // teardown and failing a run whose tests passed.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

private:
    fs::path folder;
};

// The initializer runs before main, early enough for RUN_ALL_TESTS to see the environment.
// GoogleTest takes ownership of the object and deletes it, so nothing here may do so; the constant
// exists to make the registration happen.
const auto* const kLogFolder = ::testing::AddGlobalTestEnvironment(new PrivateLogFolder);

// Returns the whole log as it stands now. Instance() comes first so that the logger exists before
// its file is opened. A file that can't be opened gives an empty string, not an error. Tests call
// this before and after a step and compare the two texts.
std::string ReadLog() {
    Logger::Instance();
    std::ifstream in(LogFilePath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a database file and a connection of its own. Tests work through db and use a
// second raw connection on the same path when they need to look at or change the file behind its
// back.
class ZuRirovoDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GoogleTest builds a new fixture object for each test, so the counter has to be static to
        // keep counting. The first test of process 4711 gets zu_cutcharts_4711_0.db, the second
        // zu_cutcharts_4711_1.db.
        static std::atomic<int> counter{0};
        path = fs::temp_directory_path() /
               ("zu_cutcharts_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".db");
        // Copying the default file gives the tests its real table definitions, and the original is
        // never written to.
        fs::copy_file(fs::path(ZU_BINARY_DIR) / "data" / "ZuCnc.db", path, fs::copy_options::overwrite_existing);
        // The default database comes with the built-in charts; the table
        // operations are tested from empty tables.
        SQLite::Database(path.string(), SQLite::OPEN_READWRITE)
            .exec("delete from RirovoProcesses; delete from RirovoParameters; "
                  "delete from OxycutNozzles; delete from OxycutParameters;");
        // The unnamed connection above is destroyed at the end of its statement, so the file is
        // already emptied and closed again when ZuRirovoDb opens it.
        db = std::make_unique<ZuRirovoDb>(path.string());
    }
    void TearDown() override {
        // The connection is closed before its file is removed. A test may already have given db
        // away; resetting a null pointer does nothing.
        db.reset();
        fs::remove(path);
    }

    // Runs SQL on the file through a connection of its own, then opens the
    // database again, as the program would see a file changed elsewhere.
    void Sql(const std::string& statements) {
        // The order matters: db is closed before the raw connection changes tables, and the inner
        // block closes the raw connection before db is opened again. Pointers or references to the
        // old object are invalid afterwards, so callers must go through the db member each time.
        db.reset();
        {
            SQLite::Database raw(path.string(), SQLite::OPEN_READWRITE);
            raw.exec(statements);
        }
        db = std::make_unique<ZuRirovoDb>(path.string());
    }

    fs::path path;
    std::unique_ptr<ZuRirovoDb> db;
};

// Builds a row with rowid 0, which a save takes as "insert a new row". The values after it are
// thickness, feed rate, kerf, process, material, voltage, spare, pierce time, pierce height, cut
// height and quality. The spare field has no column in the table.
RirovoParameter PlasmaRow(float thickness, int32_t processId = 8) {
    return RirovoParameter{0, thickness, 2500.5f, 1.25f, processId, 1, 131.0f, 0, 0.3f, 3.75f, 2.5f, false};
}

// Also starts with rowid 0 for an insert. The order is thickness, feed rate, kerf, nozzle, then
// time and height for preheating, time and height for piercing, and the cut height.
OxycutParameter OxyRow(float thickness, int32_t nozzleId = 3) {
    return OxycutParameter{0, thickness, 640.0f, 1.35f, nozzleId, 10.5f, 20.25f, 11.5f, 21.25f, 9.75f};
}

// Empty tables are a normal result, not an error. CreateTables() must also succeed on a file that
// already has its tables.
TEST_F(ZuRirovoDbTest, EmptiedTablesGiveEmptyLists) {
    EXPECT_TRUE(db->GetRirovoParameters().empty());
    EXPECT_TRUE(db->GetOxycutParameters().empty());
    EXPECT_TRUE(db->GetRirovoProcesses().empty());
    EXPECT_TRUE(db->GetOxycutNozzles().empty());
    EXPECT_TRUE(db->CreateTables());
}

// A new database is ready to cut with: its process tables hold what importing
// the built-in charts of the default torch leaves, value for value.
TEST(DefaultDatabase, HoldsTheBuiltinChartsOfTheDefaultTorch) {
    // Two copies of the same file are compared: one stays as shipped, the other is emptied and
    // filled by a real import. The shipped content therefore has to be renewed whenever the
    // built-in charts or the default torch change.
    const std::string stem = "zu_cutcharts_default_" + std::to_string(::getpid());
    const fs::path shipped = fs::temp_directory_path() / (stem + ".db");
    const fs::path imported = fs::temp_directory_path() / (stem + "_imported.db");
    for (const fs::path& copy : {shipped, imported}) {
        fs::copy_file(fs::path(ZU_BINARY_DIR) / "data" / "ZuCnc.db", copy, fs::copy_options::overwrite_existing);
    }
    SQLite::Database(imported.string(), SQLite::OPEN_READWRITE)
        .exec("delete from RirovoProcesses; delete from RirovoParameters; "
              "delete from OxycutNozzles; delete from OxycutParameters;");
    const auto torch = static_cast<int32_t>(MachineParameters().RirovoTorchId.Get());
    {
        ZuRirovoDb expected(imported.string());
        // ASSERT stops the test if the import is refused, for instance because the default torch
        // has no processes. Without it, the front() call further down could run on an empty list.
        ASSERT_TRUE(expected.ReplaceRirovoTables(GetBuiltinRirovoProcesses(torch), GetBuiltinRirovoParameters(torch)));
        ASSERT_TRUE(expected.ReplaceOxycutTables(GetBuiltinOxycutNozzles(), GetBuiltinOxycutParameters()));
        ZuRirovoDb db(shipped.string());
        // The sizes are checked separately because EXPECT_TRUE on a list comparison reports no
        // more than false, while these show how many rows each side has.
        EXPECT_EQ(db.GetRirovoProcesses().size(), GetBuiltinRirovoProcesses(torch).size());
        EXPECT_EQ(db.GetRirovoParameters().size(), GetBuiltinRirovoParameters(torch).size());
        EXPECT_EQ(db.GetOxycutNozzles().size(), GetBuiltinOxycutNozzles().size());
        EXPECT_EQ(db.GetOxycutParameters().size(), GetBuiltinOxycutParameters().size());
        EXPECT_TRUE(db.GetRirovoProcesses() == expected.GetRirovoProcesses());
        EXPECT_TRUE(db.GetRirovoParameters() == expected.GetRirovoParameters());
        EXPECT_TRUE(db.GetOxycutNozzles() == expected.GetOxycutNozzles());
        EXPECT_TRUE(db.GetOxycutParameters() == expected.GetOxycutParameters());
        // And the chart's first process is the current one, as after an import.
        EXPECT_EQ(db.GetSetting("currentProcessId", "none"),
                  std::to_string(GetBuiltinRirovoProcesses(torch).front().id));
    }
    // Both connections ended with the block above, so the files are closed before they are
    // removed.
    fs::remove(shipped);
    fs::remove(imported);
}

// The move leaves db null and makes the delete go through a CncDb pointer, which is only valid
// while the base class has a virtual destructor. The raw delete afterwards shows that the file can
// still be opened and written.
TEST_F(ZuRirovoDbTest, DestroyedThroughTheBaseClass) {
    std::unique_ptr<CncDb> base = std::move(db);
    base.reset();  // must run ZuRirovoDb's destructor and close the file (ASan checks)
    SQLite::Database raw(path.string(), SQLite::OPEN_READWRITE);
    raw.exec("delete from RirovoParameters");
}

TEST_F(ZuRirovoDbTest, PlasmaRowInsertedUpdatedAndDeleted) {
    const RirovoParameter row = PlasmaRow(6.35f);
    int32_t rowid = 0;
    ASSERT_TRUE(db->SaveRirovoParameter(row, rowid));
    // An insert reports the new row's id through the second argument. The row passed in is const
    // and keeps its 0, which is why the expected copy below gets the id by hand.
    EXPECT_NE(rowid, 0);
    RirovoParameterList stored = db->GetRirovoParameters();
    ASSERT_EQ(stored.size(), 1u);
    RirovoParameter expected = row;
    expected.rowid = rowid;
    // Exact comparison works because SQLite stores reals as doubles: widening a float such as
    // 6.35f to double and narrowing it again gives the same float.
    EXPECT_EQ(stored[0], expected);  // every float comes back exactly

    // Every stored field differs from the first row, so a column missing from the update would
    // show. The nonzero rowid selects an update: the same id comes back and the list still has one
    // row.
    RirovoParameter changed{rowid, 9.525f, 1800.25f, 1.5f, 9, 2, 140.0f, 0, 0.6f, 4.5f, 3.25f, true};
    int32_t out = 0;
    ASSERT_TRUE(db->SaveRirovoParameter(changed, out));
    EXPECT_EQ(out, rowid);
    stored = db->GetRirovoParameters();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], changed);

    EXPECT_TRUE(db->DeleteRirovoParameter(rowid));
    EXPECT_TRUE(db->GetRirovoParameters().empty());
}

TEST_F(ZuRirovoDbTest, OxycutRowUpdateStoresAllNineValues) {
    int32_t rowid = 0;
    ASSERT_TRUE(db->SaveOxycutParameter(OxyRow(12.7f), rowid));
    const OxycutParameter changed{rowid, 15.875f, 600.5f, 1.4f, 4, 12.5f, 22.5f, 13.5f, 23.5f, 8.5f};
    int32_t out = 0;
    ASSERT_TRUE(db->SaveOxycutParameter(changed, out));
    EXPECT_EQ(out, rowid);
    const OxycutParameterList stored = db->GetOxycutParameters();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], changed);
    EXPECT_TRUE(db->DeleteOxycutParameter(rowid));
    // The second delete finds no row and returns false; it doesn't throw.
    EXPECT_FALSE(db->DeleteOxycutParameter(rowid));
}

TEST_F(ZuRirovoDbTest, UnknownRowidChangesNothingAndLogsNothing) {
    int32_t rowid = 0;
    ASSERT_TRUE(db->SaveRirovoParameter(PlasmaRow(3.175f), rowid));
    // Taken after the first save, so that only what the four refused calls write could make a
    // difference.
    const std::string logBefore = ReadLog();

    RirovoParameter missing = PlasmaRow(4.0f);
    // The table holds one row, so an id 1000 higher matches nothing. The update then changes no
    // row, which counts as a refusal and not as a database error: false is returned, the log stays
    // untouched, and the output still receives the id that was asked for.
    missing.rowid = rowid + 1000;
    int32_t out = 0;
    EXPECT_FALSE(db->SaveRirovoParameter(missing, out));
    EXPECT_EQ(out, rowid + 1000);
    OxycutParameter missingOxy = OxyRow(4.0f);
    missingOxy.rowid = 77;
    EXPECT_FALSE(db->SaveOxycutParameter(missingOxy, out));
    EXPECT_EQ(out, 77);
    EXPECT_FALSE(db->DeleteRirovoParameter(rowid + 1000));
    EXPECT_FALSE(db->DeleteOxycutParameter(5));

    EXPECT_EQ(ReadLog(), logBefore);
    ASSERT_EQ(db->GetRirovoParameters().size(), 1u);
    // The one existing row must keep its own thickness, 3.175, and not take the 4.0 of the refused
    // row.
    EXPECT_EQ(db->GetRirovoParameters()[0].thickness, 3.175f);
}

TEST_F(ZuRirovoDbTest, ListsComeInTheirOrder) {
    int32_t rowid = 0;
    // Neither the insertion order nor its reverse is sorted by thickness, so a list in plain table
    // order would fail. Reusing rowid is harmless: it is only an output, and the rows themselves
    // carry 0.
    for (float t : {12.7f, 0.5f, 6.35f}) {
        ASSERT_TRUE(db->SaveRirovoParameter(PlasmaRow(t), rowid));
        ASSERT_TRUE(db->SaveOxycutParameter(OxyRow(t), rowid));
    }
    std::vector<float> plasma, oxy;
    for (const RirovoParameter& r : db->GetRirovoParameters()) {
        plasma.push_back(r.thickness);
    }
    for (const OxycutParameter& r : db->GetOxycutParameters()) {
        oxy.push_back(r.thickness);
    }
    EXPECT_EQ(plasma, (std::vector<float>{0.5f, 6.35f, 12.7f}));
    EXPECT_EQ(oxy, (std::vector<float>{0.5f, 6.35f, 12.7f}));

    // Both tables are filled with the higher id first, the opposite of the expected order. The
    // inserts name no columns, so they depend on the column order in the table definition.
    Sql("insert into RirovoProcesses values (5, 'b', 20); insert into RirovoProcesses values (3, 'a', 10);"
        "insert into OxycutNozzles values (9, 'n9'); insert into OxycutNozzles values (2, 'n2');");
    EXPECT_EQ(db->GetRirovoProcesses(), (RirovoProcessList{{3, "a", 10}, {5, "b", 20}}));
    EXPECT_EQ(db->GetOxycutNozzles(), (IdNameList{{2, "n2"}, {9, "n9"}}));
}

// What one column of a chart table must hold for a given row.
struct ColumnValue {
    const char* column;
    // Compared without tolerance, so values must be exact in binary and within the six decimals
    // that std::to_string prints, such as 15.875 or 0.75. A value like 6.35 would differ between
    // float and double.
    double value;
};

// Each column holds its own field, both ways: a saved row lands in the right
// columns, and a row stored by column name reads back into the right fields.
// The values differ from column to column, so two swapped columns show.
TEST_F(ZuRirovoDbTest, EachColumnHoldsItsOwnField) {
    // Generic because the two tables have different row types. A failed ASSERT leaves only this
    // lambda, so the second table is still checked after the first one fails.
    auto check = [&](const std::string& table, const std::vector<ColumnValue>& columns, auto row, auto save,
                     auto read) {
        SCOPED_TRACE(table);
        int32_t rowid = 0;
        ASSERT_TRUE(save(row, rowid));
        std::string names, values;
        for (const ColumnValue& c : columns) {
            // A separate read-only connection sees what really reached the file, independent of
            // how ZuRirovoDb reads it.
            SQLite::Database raw(path.string());
            EXPECT_EQ(raw.execAndGet("select " + std::string(c.column) + " from " + table).getDouble(), c.value)
                << c.column;
            // Builds matching lists for the insert below: after two plasma columns, names is
            // "RirovoProcessId, RirovoMaterialId" and values is "8.000000, 3.000000".
            names += (names.empty() ? "" : ", ") + std::string(c.column);
            values += (values.empty() ? "" : ", ") + std::to_string(c.value);
        }
        // The second direction starts without the saved row. Naming the columns ties each value to
        // its column whatever their order in the table, so only the read is on trial here.
        Sql("delete from " + table + "; insert into " + table + " (" + names + ") values (" + values + ")");
        const auto stored = read();
        ASSERT_EQ(stored.size(), 1u);
        // SQLite numbered the inserted row itself, so its id is taken over before the whole rows
        // are compared.
        row.rowid = stored[0].rowid;
        EXPECT_EQ(stored[0], row);
    };
    // The save and read lambdas reach db through the fixture at each call. That is required,
    // because Sql() replaces the object between the save and the read.
    check("RirovoParameters",
          {{"RirovoProcessId", 8}, {"RirovoMaterialId", 3}, {"RirovoThickness", 6.5}, {"RirovoFeedRate", 2500.5},
           {"RirovoVoltage", 131.5}, {"RirovoPierceTime", 0.75}, {"RirovoPierceHeight", 3.25},
           {"RirovoCutHeight", 2.5}, {"RirovoKerf", 1.25}, {"RirovoQuality", 1}},
          RirovoParameter{0, 6.5f, 2500.5f, 1.25f, 8, 3, 131.5f, 0, 0.75f, 3.25f, 2.5f, true},
          [&](const RirovoParameter& r, int32_t& id) { return db->SaveRirovoParameter(r, id); },
          [&] { return db->GetRirovoParameters(); });
    check("OxycutParameters",
          {{"OxyNozzleId", 4}, {"OxyThickness", 15.875}, {"OxyFeedRate", 600.5}, {"OxyPreHeatTime", 12.5},
           {"OxyPreHeatHeight", 22.5}, {"OxyPierceTime", 13.5}, {"OxyPierceHeight", 23.5}, {"OxyCutHeight", 8.5},
           {"OxyKerf", 1.375}},
          OxycutParameter{0, 15.875f, 600.5f, 1.375f, 4, 12.5f, 22.5f, 13.5f, 23.5f, 8.5f},
          [&](const OxycutParameter& r, int32_t& id) { return db->SaveOxycutParameter(r, id); },
          [&] { return db->GetOxycutParameters(); });
}

TEST_F(ZuRirovoDbTest, QualityTwoReadsAsTrueAndIsWrittenBackAsOne) {
    Sql("insert into RirovoParameters (RirovoProcessId, RirovoMaterialId, RirovoThickness, RirovoFeedRate, "
        "RirovoVoltage, RirovoPierceTime, RirovoPierceHeight, RirovoCutHeight, RirovoKerf, RirovoQuality) "
        "values (8, 1, 2.0, 3000, 120, 0.1, 3, 2, 1, 2)");
    RirovoParameterList rows = db->GetRirovoParameters();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].quality);
    // No column supplies the spare field, so the read itself has to set it to 0.
    EXPECT_EQ(rows[0].spare, 0u);
    int32_t out = 0;
    // The row carries the rowid from the read, so this updates it in place and the query below
    // finds the one row with its quality now 1.
    ASSERT_TRUE(db->SaveRirovoParameter(rows[0], out));
    SQLite::Database raw(path.string());
    EXPECT_EQ(raw.execAndGet("select RirovoQuality from RirovoParameters").getInt(), 1);
}

TEST_F(ZuRirovoDbTest, ImportOfABuiltinTorchChart) {
    const RirovoProcessList processes = GetBuiltinRirovoProcesses(2);
    const RirovoParameterList rows = GetBuiltinRirovoParameters(2);
    ASSERT_TRUE(db->ReplaceRirovoTables(processes, rows));
    EXPECT_EQ(db->GetRirovoProcesses(), processes);
    RirovoParameterList stored = db->GetRirovoParameters();
    ASSERT_EQ(stored.size(), 77u);
    // Same rows apart from the rowid; the table lists them by thickness.
    auto key = [](RirovoParameter r) {
        r.rowid = 0;
        // Lists every stored field and leaves out the rowid. Being a tuple it also supplies the
        // ordering for the sorts below, which are needed because thickness alone doesn't settle
        // the order of equally thick rows.
        return std::make_tuple(r.thickness, r.processId, r.materialId, r.quality, r.feedRate, r.voltage, r.kerf,
                               r.pierceTime, r.pierceHeight, r.cutHeight);
    };
    std::vector<decltype(key(rows[0]))> a, b;
    // A set drops duplicates, so 77 entries for 77 rows prove that each row got a rowid of its
    // own.
    std::set<int32_t> rowids;
    for (const RirovoParameter& r : rows) a.push_back(key(r));
    for (const RirovoParameter& r : stored) {
        b.push_back(key(r));
        rowids.insert(r.rowid);
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    EXPECT_EQ(rowids.size(), 77u);

    // A second import replaces the first whole.
    ASSERT_TRUE(db->ReplaceRirovoTables(GetBuiltinRirovoProcesses(12), GetBuiltinRirovoParameters(12)));
    EXPECT_EQ(db->GetRirovoProcesses(), (RirovoProcessList{{52, "130", 100}}));
    EXPECT_EQ(db->GetRirovoParameters().size(), 20u);
}

TEST_F(ZuRirovoDbTest, ImportOfATorchWithoutRowsKeepsTheChart) {
    ASSERT_TRUE(db->ReplaceRirovoTables(GetBuiltinRirovoProcesses(12), GetBuiltinRirovoParameters(12)));
    // Three refusals: a torch without a chart, processes without rows, and rows without processes.
    // Each must return false before anything is lost, so the one process and 20 rows stay.
    EXPECT_FALSE(db->ReplaceRirovoTables(GetBuiltinRirovoProcesses(0), GetBuiltinRirovoParameters(0)));
    EXPECT_FALSE(db->ReplaceRirovoTables(GetBuiltinRirovoProcesses(12), {}));
    EXPECT_FALSE(db->ReplaceRirovoTables({}, GetBuiltinRirovoParameters(12)));
    EXPECT_EQ(db->GetRirovoProcesses().size(), 1u);
    EXPECT_EQ(db->GetRirovoParameters().size(), 20u);
}

TEST_F(ZuRirovoDbTest, ReplacementRefusedPartWayLeavesTheOldChart) {
    ASSERT_TRUE(db->ReplaceRirovoTables(GetBuiltinRirovoProcesses(12), GetBuiltinRirovoParameters(12)));
    const RirovoParameterList before = db->GetRirovoParameters();

    // A table that silently ignores a repeated process id: the second insert
    // changes no row, so the import stops and reports false.
    Sql("create table Copy as select * from RirovoProcesses; drop table RirovoProcesses;"
        "create table RirovoProcesses (RirovoProcessId INTEGER PRIMARY KEY ON CONFLICT IGNORE, "
        "RirovoProcessName VARCHAR, DisplayOrder INTEGER);"
        "insert into RirovoProcesses select * from Copy; drop table Copy;");
    // The first insert of id 1 changes one row, the second is ignored and changes none. By then
    // the old process 52 has been deleted, so finding it again below proves a rollback.
    const RirovoProcessList twice = {{1, "10", 5}, {1, "10", 5}};
    EXPECT_FALSE(db->ReplaceRirovoTables(twice, GetBuiltinRirovoParameters(1)));
    EXPECT_EQ(db->GetRirovoProcesses(), (RirovoProcessList{{52, "130", 100}}));
    EXPECT_EQ(db->GetRirovoParameters(), before);

    // A row the table refuses: the save fails after both deletes have run.
    Sql("create table Copy as select * from RirovoParameters; drop table RirovoParameters;"
        "create table RirovoParameters (RirovoProcessId INTEGER, RirovoMaterialId INTEGER, "
        "RirovoThickness REAL CHECK (RirovoThickness >= 0), RirovoFeedRate REAL, RirovoVoltage REAL, "
        "RirovoPierceTime REAL, RirovoPierceHeight REAL, RirovoCutHeight REAL, RirovoKerf REAL, "
        "RirovoQuality INTEGER);"
        "insert into RirovoParameters select * from Copy; drop table Copy;");
    // A new reference is needed: "select *" doesn't carry the hidden rowid, so the rebuilt table
    // may number its rows differently from the list in before.
    const RirovoParameterList rebuilt = db->GetRirovoParameters();
    RirovoParameterList rows = GetBuiltinRirovoParameters(1);
    // The fourth row breaks the CHECK on thickness, so the failure comes in the middle of the
    // list. A refused row makes the import return false, while a refused process throws, as the
    // next test shows.
    rows[3].thickness = -1.0f;
    EXPECT_FALSE(db->ReplaceRirovoTables(GetBuiltinRirovoProcesses(1), rows));
    EXPECT_EQ(db->GetRirovoProcesses(), (RirovoProcessList{{52, "130", 100}}));
    EXPECT_EQ(db->GetRirovoParameters(), rebuilt);
}

TEST_F(ZuRirovoDbTest, ReplacementThatThrowsLeavesTheOldChart) {
    ASSERT_TRUE(db->ReplaceRirovoTables(GetBuiltinRirovoProcesses(12), GetBuiltinRirovoParameters(12)));
    const RirovoParameterList before = db->GetRirovoParameters();
    // The default table refuses a repeated process id with an error.
    const RirovoProcessList twice = {{1, "10", 5}, {1, "10", 5}};
    EXPECT_THROW((void)db->ReplaceRirovoTables(twice, GetBuiltinRirovoParameters(1)), SQLite::Exception);
    EXPECT_EQ(db->GetRirovoProcesses(), (RirovoProcessList{{52, "130", 100}}));
    EXPECT_EQ(db->GetRirovoParameters(), before);

    ASSERT_TRUE(db->ReplaceOxycutTables(GetBuiltinOxycutNozzles(), GetBuiltinOxycutParameters()));
    const IdNameList nozzles = {{1, "a"}, {1, "b"}};
    // An empty row list is allowed for oxy-fuel, so the repeated nozzle id is the only cause of
    // the error. The 37 rows counted below must come back although the new list had none.
    EXPECT_THROW((void)db->ReplaceOxycutTables(nozzles, {}), SQLite::Exception);
    EXPECT_EQ(db->GetOxycutNozzles(), GetBuiltinOxycutNozzles());
    EXPECT_EQ(db->GetOxycutParameters().size(), 37u);
    // The connection is usable after the rollback.
    int32_t rowid = 0;
    EXPECT_TRUE(db->SaveOxycutParameter(OxyRow(3.0f), rowid));
}

TEST_F(ZuRirovoDbTest, ImportOfTheBuiltinOxycutChart) {
    ASSERT_TRUE(db->ReplaceOxycutTables(GetBuiltinOxycutNozzles(), GetBuiltinOxycutParameters()));
    EXPECT_EQ(db->GetOxycutNozzles(), GetBuiltinOxycutNozzles());
    OxycutParameterList stored = db->GetOxycutParameters();
    ASSERT_EQ(stored.size(), 37u);
    OxycutParameterList builtin = GetBuiltinOxycutParameters();
    // Used for sorting only; whole rows are compared afterwards. It relies on these four fields
    // telling the rows apart, since std::sort gives equal keys no fixed order.
    auto key = [](const OxycutParameter& r) { return std::make_tuple(r.thickness, r.nozzleId, r.feedRate, r.kerf); };
    for (OxycutParameter& r : stored) {
        EXPECT_NE(r.rowid, 0);
        r.rowid = 0;
    }
    auto byKey = [&](const OxycutParameter& a, const OxycutParameter& b) { return key(a) < key(b); };
    std::sort(stored.begin(), stored.end(), byKey);
    std::sort(builtin.begin(), builtin.end(), byKey);
    EXPECT_EQ(stored, builtin);

    // Empty lists empty the oxy-fuel chart.
    ASSERT_TRUE(db->ReplaceOxycutTables({}, {}));
    // Unlike the plasma import, which refuses an empty list, this one accepts it and clears both
    // tables.
    EXPECT_TRUE(db->GetOxycutNozzles().empty());
    EXPECT_TRUE(db->GetOxycutParameters().empty());
}

TEST_F(ZuRirovoDbTest, DatabaseErrorsReachTheCaller) {
    // A plasma table without its kerf column: the read names the missing
    // column, a save fails with SQLite's text in the log.
    Sql("drop table RirovoParameters;"
        "create table RirovoParameters (RirovoProcessId INTEGER, RirovoMaterialId INTEGER, RirovoThickness REAL, "
        "RirovoFeedRate REAL, RirovoVoltage REAL, RirovoPierceTime REAL, RirovoPierceHeight REAL, "
        "RirovoCutHeight REAL, RirovoQuality INTEGER);"
        "insert into RirovoParameters values (8, 1, 2, 3000, 120, 0.1, 3, 2, 0);");
    // Written out because EXPECT_THROW can't look at the message. ADD_FAILURE covers the case that
    // nothing is thrown.
    try {
        (void)db->GetRirovoParameters();
        ADD_FAILURE() << "read without a kerf column succeeded";
    } catch (const SQLite::Exception& e) {
        EXPECT_STREQ(e.what(), "Unknown column name.");
    }
    const std::string logBefore = ReadLog();
    int32_t rowid = 0;
    EXPECT_FALSE(db->SaveRirovoParameter(PlasmaRow(1.0f), rowid));
    EXPECT_EQ(rowid, 0);
    const std::string logAfter = ReadLog();
    // Guards the substr() below, which throws when its start lies beyond the end of the text.
    ASSERT_GE(logAfter.size(), logBefore.size());
    // Cutting off the old text leaves just what this save wrote: one entry with SQLite's general
    // text for the error code, without the name of the missing column.
    EXPECT_EQ(logAfter.substr(logBefore.size()), "\nSqlLite Exception SQL logic error\n");

    // A missing table: every read throws an error the caller can show.
    Sql("drop table OxycutNozzles;");
    EXPECT_THROW((void)db->GetOxycutNozzles(), SQLite::Exception);
    EXPECT_THROW((void)db->ReplaceOxycutTables({{1, "a"}}, {}), SQLite::Exception);
    // False here means that no row 1 exists in the emptied table, not that the call failed.
    EXPECT_FALSE(db->DeleteOxycutParameter(1));  // the other oxy-fuel table is still there
}

TEST(ZuRirovoDbOpen, MissingFileThrows) {
    const fs::path missing = fs::temp_directory_path() / "zu_cutcharts_no_such_file.db";
    // Clears a leftover from an earlier run; removing a file that isn't there is no error.
    fs::remove(missing);
    EXPECT_THROW(ZuRirovoDb db(missing.string()), SQLite::Exception);
    // SQLite can create a missing file when opened with its create flag. Opening must not do that,
    // or a wrong path would yield an empty database instead of an error.
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace

#pragma once

// The editable process tables of the settings database: RirovoProcesses and
// RirovoParameters (the plasma chart of the configured torch) and
// OxycutNozzles and OxycutParameters (the oxy-fuel chart). The tables come
// with the database file; nothing here creates them.
//
// Failure rule: the single-row saves and deletes catch SQLite::Exception, log
// "\nSqlLite Exception <SQLite's text for the result code>" to the application
// log and return false. The reads and the chart replacements let
// SQLite::Exception (a std::runtime_error) pass to the caller, which shows it;
// a replacement runs in one transaction, so when it fails or throws the old
// chart stays in place whole.
// Thread rule: one thread at a time (the GUI thread), like CncDb.

#include <cstdint>
#include <string>

#include "cutcharts/CutChartTypes.h"
#include "params/CncDb.h"

class ZuRirovoDb : public CncDb {
public:
    // Opens the database file; throws SQLite::Exception when it cannot.
    explicit ZuRirovoDb(const std::string& fileName, WorksTable works = WorksTable::CreateWhenMissing);
    ~ZuRirovoDb() override = default;

    // Creates nothing: the process tables come with the file.
    bool CreateTables() override;

    // Every stored row, with its rowid, in ascending thickness.
    RirovoParameterList GetRirovoParameters();
    OxycutParameterList GetOxycutParameters();
    // Every process, in ascending display order.
    RirovoProcessList GetRirovoProcesses();
    // Every nozzle, in ascending nozzle id.
    IdNameList GetOxycutNozzles();

    // Updates the stored row when row.rowid is non-zero (rowid then receives
    // row.rowid), else inserts it and hands back the new rowid. False when no
    // row changed or the database failed.
    [[nodiscard]] bool SaveRirovoParameter(const RirovoParameter& row, int32_t& rowid);
    [[nodiscard]] bool SaveOxycutParameter(const OxycutParameter& row, int32_t& rowid);

    // True when the row was there and is deleted.
    [[nodiscard]] bool DeleteRirovoParameter(int32_t rowid);
    [[nodiscard]] bool DeleteOxycutParameter(int32_t rowid);

    // Makes the two plasma tables hold exactly these processes and rows. An
    // empty process or row list is refused (false, tables untouched): it would
    // leave the operator without a chart, or without a current process.
    [[nodiscard]] bool ReplaceRirovoTables(const RirovoProcessList& processes, const RirovoParameterList& rows);
    // Makes the two oxy-fuel tables hold exactly these nozzles and rows.
    [[nodiscard]] bool ReplaceOxycutTables(const IdNameList& nozzles, const OxycutParameterList& rows);
};

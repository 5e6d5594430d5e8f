#include "cutcharts/ZuRirovoDb.h"

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/Log.h"
#include "cutcharts/ChartColumns.h"

namespace {

// Ids and rowids are stored as the unsigned 32-bit value of their field.
int64_t IdValue(int32_t id) { return static_cast<int64_t>(static_cast<uint32_t>(id)); }

void LogDatabaseError(const SQLite::Exception& e) {
    Logger::Instance();
    LogStream() << "\nSqlLite Exception " << sqlite3_errstr(e.getErrorCode()) << "\n";
    LogStream().flush();
}

// Runs a save or delete: an SQLite failure is logged and reported as false;
// the one statement either took effect whole or not at all.
template <typename Body>
bool Guarded(Body&& body) {
    try {
        return body();
    } catch (const SQLite::Exception& e) {
        LogDatabaseError(e);
        return false;
    }
}

// A stored value into a row field, by the field's kind.
void Assign(int32_t& id, const SQLite::Column& value) { id = value.getInt(); }
void Assign(float& measure, const SQLite::Column& value) { measure = static_cast<float>(value.getDouble()); }
void Assign(bool& flag, const SQLite::Column& value) { flag = value.getInt() != 0; }

// A row field into its statement parameter, by the field's kind.
void Bind(SQLite::Statement& s, const std::string& parameter, int32_t id) { s.bind(parameter, IdValue(id)); }
void Bind(SQLite::Statement& s, const std::string& parameter, float measure) {
    s.bind(parameter, static_cast<double>(measure));
}
void Bind(SQLite::Statement& s, const std::string& parameter, bool flag) { s.bind(parameter, flag ? 1 : 0); }

// Every result row of a "SELECT *,rowid" over a chart table, with its rowid.
template <typename Row, std::size_t N>
std::vector<Row> ReadRows(SQLite::Statement& s, const ChartColumn<Row> (&columns)[N]) {
    std::vector<Row> rows;
    while (s.executeStep()) {
        Row row;
        row.rowid = static_cast<int32_t>(s.getColumn("rowid").getInt64());
        for (const ChartColumn<Row>& column : columns) {
            const SQLite::Column value = s.getColumn(column.name);
            std::visit([&](auto field) { Assign(row.*field, value); }, column.field);
        }
        rows.push_back(row);
    }
    return rows;
}

// Updates the chart row row.rowid when it is non-zero, else inserts the row,
// and reports the row's id: its own, or the one the insert made (rowid is
// left alone when the insert changed nothing). Each column's parameter is
// named after the column.
template <typename Row, std::size_t N>
bool StoreRow(SQLite::Database& db, const std::string& table, const ChartColumn<Row> (&columns)[N], const Row& row,
              int32_t& rowid) {
    const bool update = row.rowid != 0;
    const auto parameter = [](const ChartColumn<Row>& column) { return std::string(":") + column.name; };
    const auto assignment = [&](const ChartColumn<Row>& column) {
        return std::string(column.name) + " = " + parameter(column);
    };
    const std::string sql =
        update ? "update " + table + " set " + JoinColumns(columns, assignment) + " WHERE rowid = :rowid"
               : "insert into " + table + " (" + ColumnNames(columns) + ") values (" +
                     JoinColumns(columns, parameter) + ")";
    SQLite::Statement s(db, sql);
    for (const ChartColumn<Row>& column : columns) {
        std::visit([&](auto field) { Bind(s, parameter(column), row.*field); }, column.field);
    }
    if (update) {
        s.bind(":rowid", IdValue(row.rowid));
        rowid = row.rowid;
        return s.exec() > 0;
    }
    if (s.exec() == 0) {
        return false;
    }
    rowid = static_cast<int32_t>(db.getLastInsertRowid());
    return true;
}

}  // namespace

ZuRirovoDb::ZuRirovoDb(const std::string& fileName, WorksTable works)
    : CncDb(fileName, kDatabaseBusyTimeoutMs, works) {}

bool ZuRirovoDb::CreateTables() { return true; }

RirovoParameterList ZuRirovoDb::GetRirovoParameters() {
    SQLite::Statement s(db, "SELECT *,rowid FROM RirovoParameters order by RirovoThickness");
    return ReadRows(s, kRirovoParameterColumns);
}

OxycutParameterList ZuRirovoDb::GetOxycutParameters() {
    SQLite::Statement s(db, "SELECT *,rowid FROM OxycutParameters order by OxyThickness");
    return ReadRows(s, kOxycutParameterColumns);
}

RirovoProcessList ZuRirovoDb::GetRirovoProcesses() {
    SQLite::Statement s(db, "SELECT * FROM RirovoProcesses order by DisplayOrder");
    RirovoProcessList list;
    while (s.executeStep()) {
        RirovoProcess p;
        p.id = s.getColumn("RirovoProcessId").getInt();
        p.name = s.getColumn("RirovoProcessName").getString();
        p.displayOrder = s.getColumn("DisplayOrder").getInt();
        list.push_back(p);
    }
    return list;
}

IdNameList ZuRirovoDb::GetOxycutNozzles() {
    SQLite::Statement s(db, "SELECT * FROM OxycutNozzles order by OxycutNozzleId");
    IdNameList list;
    while (s.executeStep()) {
        IdName n;
        n.id = static_cast<int32_t>(s.getColumn("OxycutNozzleId").getInt64());
        n.name = s.getColumn("OxycutNozzleName").getString();
        list.push_back(n);
    }
    return list;
}

bool ZuRirovoDb::SaveRirovoParameter(const RirovoParameter& row, int32_t& rowid) {
    return Guarded([&] { return StoreRow(db, "RirovoParameters", kRirovoParameterColumns, row, rowid); });
}

bool ZuRirovoDb::SaveOxycutParameter(const OxycutParameter& row, int32_t& rowid) {
    return Guarded([&] { return StoreRow(db, "OxycutParameters", kOxycutParameterColumns, row, rowid); });
}

bool ZuRirovoDb::DeleteRirovoParameter(int32_t rowid) {
    return Guarded([&] {
        SQLite::Statement s(db, "delete from RirovoParameters where rowid = :rowid");
        s.bind(":rowid", IdValue(rowid));
        return s.exec() > 0;
    });
}

bool ZuRirovoDb::DeleteOxycutParameter(int32_t rowid) {
    return Guarded([&] {
        SQLite::Statement s(db, "delete from OxycutParameters where rowid = :rowid");
        s.bind(":rowid", IdValue(rowid));
        return s.exec() > 0;
    });
}

bool ZuRirovoDb::ReplaceRirovoTables(const RirovoProcessList& processes, const RirovoParameterList& rows) {
    if (processes.empty() || rows.empty()) {
        return false;
    }
    // Rolled back by its destructor unless committed: on a false result and
    // on an exception alike, the old chart stays whole.
    SQLite::Transaction transaction(db);
    db.exec("delete from RirovoProcesses");
    for (const RirovoProcess& p : processes) {
        SQLite::Statement s(db, "insert into RirovoProcesses values (:id, :name, :display)");
        s.bind(":id", IdValue(p.id));
        s.bind(":name", p.name);
        s.bind(":display", IdValue(p.displayOrder));
        if (s.exec() == 0) {
            return false;
        }
    }
    db.exec("delete from RirovoParameters");
    for (const RirovoParameter& row : rows) {
        int32_t scratch = 0;
        if (!SaveRirovoParameter(row, scratch)) {
            return false;
        }
    }
    transaction.commit();
    return true;
}

bool ZuRirovoDb::ReplaceOxycutTables(const IdNameList& nozzles, const OxycutParameterList& rows) {
    SQLite::Transaction transaction(db);
    db.exec("delete from OxycutParameters");
    db.exec("delete from OxycutNozzles");
    for (const IdName& n : nozzles) {
        SQLite::Statement s(db, "insert into OxycutNozzles values (:id, :name)");
        s.bind(":id", IdValue(n.id));
        s.bind(":name", n.name);
        if (s.exec() == 0) {
            return false;
        }
    }
    for (const OxycutParameter& row : rows) {
        int32_t scratch = 0;
        if (!SaveOxycutParameter(row, scratch)) {
            return false;
        }
    }
    transaction.commit();
    return true;
}

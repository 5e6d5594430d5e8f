#include "cutcharts/ZuRirovoDb.h"

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/Log.h"

namespace {

// Ids and rowids are stored as the unsigned 32-bit value of their field.
int64_t IdValue(int32_t id) { return static_cast<int64_t>(static_cast<uint32_t>(id)); }

float Measure(SQLite::Statement& s, const char* column) {
    return static_cast<float>(s.getColumn(column).getDouble());
}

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

}  // namespace

ZuRirovoDb::ZuRirovoDb(const std::string& fileName, WorksTable works)
    : CncDb(fileName, kDatabaseBusyTimeoutMs, works) {}

bool ZuRirovoDb::CreateTables() { return true; }

RirovoParameterList ZuRirovoDb::GetRirovoParameters() {
    SQLite::Statement s(db, "SELECT *,rowid FROM RirovoParameters order by RirovoThickness");
    RirovoParameterList list;
    while (s.executeStep()) {
        RirovoParameter p;
        p.rowid = static_cast<int32_t>(s.getColumn("rowid").getInt64());
        p.thickness = Measure(s, "RirovoThickness");
        p.feedRate = Measure(s, "RirovoFeedRate");
        p.kerf = Measure(s, "RirovoKerf");
        p.processId = s.getColumn("RirovoProcessId").getInt();
        p.materialId = s.getColumn("RirovoMaterialId").getInt();
        p.voltage = Measure(s, "RirovoVoltage");
        p.spare = 0;
        p.pierceTime = Measure(s, "RirovoPierceTime");
        p.pierceHeight = Measure(s, "RirovoPierceHeight");
        p.cutHeight = Measure(s, "RirovoCutHeight");
        p.quality = s.getColumn("RirovoQuality").getInt() != 0;
        list.push_back(p);
    }
    return list;
}

OxycutParameterList ZuRirovoDb::GetOxycutParameters() {
    SQLite::Statement s(db, "SELECT *,rowid FROM OxycutParameters order by OxyThickness");
    OxycutParameterList list;
    while (s.executeStep()) {
        OxycutParameter p;
        p.rowid = static_cast<int32_t>(s.getColumn("rowid").getInt64());
        p.thickness = Measure(s, "OxyThickness");
        p.feedRate = Measure(s, "OxyFeedRate");
        p.kerf = Measure(s, "OxyKerf");
        p.nozzleId = s.getColumn("OxyNozzleId").getInt();
        p.preHeatTime = Measure(s, "OxyPreHeatTime");
        p.preHeatHeight = Measure(s, "OxyPreHeatHeight");
        p.pierceTime = Measure(s, "OxyPierceTime");
        p.pierceHeight = Measure(s, "OxyPierceHeight");
        p.cutHeight = Measure(s, "OxyCutHeight");
        list.push_back(p);
    }
    return list;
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

// Runs a prepared update (of the row `existing`) or insert and reports the
// row's id: the existing one, or the one the insert made.
bool ZuRirovoDb::ExecuteStore(SQLite::Statement& s, bool update, int32_t existing, int32_t& rowid) {
    if (update) {
        s.bind(":rowid", IdValue(existing));
        rowid = existing;
        return s.exec() > 0;
    }
    if (s.exec() == 0) {
        return false;
    }
    rowid = static_cast<int32_t>(db.getLastInsertRowid());
    return true;
}

bool ZuRirovoDb::StoreRirovoParameter(const RirovoParameter& row, int32_t& rowid) {
    const bool update = row.rowid != 0;
    SQLite::Statement s(
        db, update ? "update RirovoParameters set RirovoProcessId = :processId, RirovoMaterialId = :type, "
                     "RirovoThickness = :thickness, RirovoFeedrate = :feedRate, RirovoVoltage = :voltage, "
                     "RirovoPierceTime = :pierceTime, RirovoPierceHeight = :pierceHeight, "
                     "RirovoCutHeight = :cuttingHeight, RirovoKerf = :kerf, RirovoQuality = :quality "
                     "WHERE rowid = :rowid"
                   : "insert into RirovoParameters (RirovoProcessId, RirovoMaterialId, RirovoThickness, "
                     "RirovoFeedrate, RirovoVoltage, RirovoPierceTime, RirovoPierceHeight, RirovoCutHeight, "
                     "RirovoKerf, RirovoQuality) values (:processId, :type, :thickness, :feedRate, :voltage, "
                     ":pierceTime, :pierceHeight, :cutHeight, :kerf, :quality)");
    s.bind(":processId", IdValue(row.processId));
    s.bind(":type", IdValue(row.materialId));
    s.bind(":thickness", static_cast<double>(row.thickness));
    s.bind(":feedRate", static_cast<double>(row.feedRate));
    s.bind(":voltage", static_cast<double>(row.voltage));
    s.bind(":pierceTime", static_cast<double>(row.pierceTime));
    s.bind(":pierceHeight", static_cast<double>(row.pierceHeight));
    s.bind(update ? ":cuttingHeight" : ":cutHeight", static_cast<double>(row.cutHeight));
    s.bind(":kerf", static_cast<double>(row.kerf));
    s.bind(":quality", row.quality ? 1 : 0);
    return ExecuteStore(s, update, row.rowid, rowid);
}

bool ZuRirovoDb::StoreOxycutParameter(const OxycutParameter& row, int32_t& rowid) {
    const bool update = row.rowid != 0;
    SQLite::Statement s(
        db, update ? "update OxycutParameters set OxyNozzleId = :nozzleId, OxyThickness = :thickness, "
                     "OxyFeedrate = :feedRate, OxyPreHeatHeight = :preHeatHeight, OxyPreHeatTime = :preHeatTime, "
                     "OxyPierceHeight = :pierceHeight, OxyPierceTime = :pierceTime, "
                     "OxyCutHeight = :cuttingHeight, OxyKerf = :kerf WHERE rowid = :rowid"
                   : "insert into OxycutParameters (OxyNozzleId, OxyThickness, OxyFeedrate, OxyPreHeatTime, "
                     "OxyPreHeatHeight, OxyPierceTime, OxyPierceHeight, OxyCutHeight, OxyKerf) values "
                     "(:nozzleId, :thickness, :feedRate, :preHeatTime, :preHeatHeight, :pierceTime, "
                     ":pierceHeight, :cuttingHeight, :kerf)");
    s.bind(":nozzleId", IdValue(row.nozzleId));
    s.bind(":thickness", static_cast<double>(row.thickness));
    s.bind(":feedRate", static_cast<double>(row.feedRate));
    s.bind(":preHeatTime", static_cast<double>(row.preHeatTime));
    s.bind(":preHeatHeight", static_cast<double>(row.preHeatHeight));
    s.bind(":pierceTime", static_cast<double>(row.pierceTime));
    s.bind(":pierceHeight", static_cast<double>(row.pierceHeight));
    s.bind(":cuttingHeight", static_cast<double>(row.cutHeight));
    s.bind(":kerf", static_cast<double>(row.kerf));
    return ExecuteStore(s, update, row.rowid, rowid);
}

bool ZuRirovoDb::SaveRirovoParameter(const RirovoParameter& row, int32_t& rowid) {
    return Guarded([&] { return StoreRirovoParameter(row, rowid); });
}

bool ZuRirovoDb::SaveOxycutParameter(const OxycutParameter& row, int32_t& rowid) {
    return Guarded([&] { return StoreOxycutParameter(row, rowid); });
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

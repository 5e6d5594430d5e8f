#include "params/CncDb.h"

#include <stdexcept>

#include <SQLiteCpp/Backup.h>
#include <sqlite3.h>

#include "core/Translation.h"
#include "platform/FileLocks.h"

std::string DatabaseFileName = "ZuCnc.db";
std::atomic<const std::atomic<int>*> DatabaseWaitsEndOn{nullptr};

namespace {

// The program's only own table; its rows are not used yet. The text, with its
// runs of blanks, is the one existing databases were created with.
constexpr const char* kCreateWorks =
    "CREATE TABLE Works(             WorkId              INTEGER  PRIMARY KEY AUTOINCREMENT"
    "             UNIQUE             NOT NULL,             WorkDate            DATETIME UNIQUE,"
    "             WorkFilename        VARCHAR  NOT NULL,             WorkOptions         VARCHAR "
    " NOT NULL,             WorkMachinePosition VARCHAR,             WorkProgramOffset   VARCHAR,"
    "             WorkStopPosition    VARCHAR);";

// The code of the refusal of a file without the settings tables; SQLite
// itself never returns it.
constexpr int kNotSettingsDatabase = SQLITE_EMPTY;
// The code of the refusal of a settings database whose tables have other
// columns (another version of the program made it); unused by SQLite too.
constexpr int kOtherVersion = SQLITE_FORMAT;

// The columns the statements rely on, in their order: the inserts give the
// values by position, the reads name them (exactly, case included) or take
// them by index.
struct TableLayout {
  const char* table;
  std::vector<std::string> columns;  // an empty name: any name
};

const TableLayout kLayouts[] = {
    {"Settings", {"", "SettingKey", "SettingValue"}},
    {"ConfigParameters", {"ID", "Value"}},
};

}  // namespace

std::string DescribeDatabaseFailure(const std::string& fileName, const std::exception& error) {
  int code = SQLITE_ERROR;
  if (const auto* sql = dynamic_cast<const SQLite::Exception*>(&error)) {
    code = sql->getErrorCode() & 0xff;  // the primary code of an extended one
  }
  std::string text;
  switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      text = Translate("dbLocked");
      break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      text = Translate("dbDamaged");
      break;
    case kNotSettingsDatabase:
      text = Translate("dbNotSettings");
      break;
    case kOtherVersion:
      text = Translate("dbOtherVersion");
      break;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_IOERR:
    case SQLITE_FULL:
      text = Translate("dbUnusable");
      break;
    default:
      text = Translate("dbFailed");
      break;
  }
  text += "\n";
  text += fileName;
  text += "\n(";
  text += error.what();
  text += ")";
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
    for (const platform::LockHolder& holder : platform::FileLockHolders(fileName)) {
      text += "\n";
      text += Translate("dbHeldBy");
      text += " " + (holder.program.empty() ? std::string("?") : holder.program) + " (pid " +
              std::to_string(holder.pid) + ")";
    }
  }
  return text;
}

// Read and write, never create: a missing file is an error, not a new empty
// database.
CncDb::CncDb(const std::string& fileName, int busyTimeoutMs, WorksTable works)
    : db(fileName, SQLite::OPEN_READWRITE), lockWaitMs(busyTimeoutMs) {
  sqlite3_busy_handler(db.getHandle(), &CncDb::WaitForLock, this);
  // Checked before anything is written: Works created in a file that is not
  // the settings database would change the file the operator named.
  for (const char* table : {"Settings", "ConfigParameters"}) {
    if (!TableExists(table)) {
      throw SQLite::Exception(std::string("not a settings database: the table ") + table + " is missing",
                              kNotSettingsDatabase);
    }
  }
  for (const TableLayout& layout : kLayouts) {
    // The table's name is one of ours, never the caller's.
    SQLite::Statement info(db, std::string("PRAGMA table_info(") + layout.table + ")");
    std::vector<std::string> found;
    while (info.executeStep()) found.push_back(info.getColumn("name").getString());
    bool same = found.size() == layout.columns.size();
    for (std::size_t i = 0; same && i < found.size(); ++i) {
      same = layout.columns[i].empty() || found[i] == layout.columns[i];
    }
    if (!same) {
      std::string text = std::string("the table ") + layout.table + " has the columns";
      for (const std::string& name : found) text += " " + name;
      text += " where this program reads";
      for (const std::string& name : layout.columns) text += " " + (name.empty() ? std::string("(any)") : name);
      throw SQLite::Exception(text, kOtherVersion);
    }
  }
  if (works == WorksTable::CreateWhenMissing) AddWorksTable();
}

CncDb::~CncDb() = default;

int CncDb::WaitForLock(void* self, int attempts) {
  // Short steps: a request to stop is seen within one.
  constexpr int kStepMs = 20;
  const auto* db = static_cast<const CncDb*>(self);
  if (const std::atomic<int>* request = DatabaseWaitsEndOn.load(); request != nullptr && request->load() != 0) return 0;
  if (attempts >= db->lockWaitMs / kStepMs) return 0;
  sqlite3_sleep(kStepMs);
  return 1;
}

void CncDb::AddWorksTable() {
  if (!TableExists("Works")) {
    SQLite::Statement create(db, kCreateWorks);
    create.exec();
  }
}

bool CncDb::CreateTables() {
  if (TableExists("Works")) return false;
  SQLite::Statement create(db, kCreateWorks);
  return create.exec() != 0;
}

bool CncDb::TableExists(const std::string& name) {
  // The name is bound, never pasted into the SQL.
  SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type='table' AND name=:name");
  query.bind(":name", name);
  return query.executeStep();
}

std::vector<std::pair<int, std::string>> CncDb::ReadConfigParameters() {
  std::vector<std::pair<int, std::string>> rows;
  SQLite::Statement query(db, "SELECT * FROM ConfigParameters");
  while (query.executeStep()) {
    rows.emplace_back(query.getColumn(0).getInt(), query.getColumn(1).getString());
  }
  return rows;
}

bool CncDb::Upsert(SQLite::Statement& update, SQLite::Statement& insert) {
  if (update.exec() != 0) return true;
  return insert.exec() != 0;
}

bool CncDb::WriteConfigParameter(int id, const std::string& value) {
  SQLite::Statement update(db, "update ConfigParameters set Value = :value WHERE ID = :id");
  update.bind(":value", value);
  update.bind(":id", id);
  SQLite::Statement insert(db, "insert into ConfigParameters values (:id, :value )");
  insert.bind(":id", id);
  insert.bind(":value", value);
  return Upsert(update, insert);
}

std::string CncDb::GetSetting(const std::string& key, const std::string& defaultValue) {
  SQLite::Statement query(db, "SELECT * FROM  Settings WHERE SettingKey = :key");
  query.bind(":key", key);
  if (!query.executeStep()) return defaultValue;
  return query.getColumn("SettingValue").getString();
}

bool CncDb::SetSetting(const std::string& key, const std::string& value) {
  SQLite::Statement update(db, "update Settings set SettingValue = :value WHERE SettingKey = :key");
  update.bind(":value", value);
  update.bind(":key", key);
  SQLite::Statement insert(db, "insert into Settings values (NULL,:key, :value )");
  insert.bind(":key", key);
  insert.bind(":value", value);
  return Upsert(update, insert);
}

bool CncDb::BeginTransaction() {
  db.exec("BEGIN TRANSACTION;");
  return true;
}

bool CncDb::CommitTransaction() {
  db.exec("COMMIT TRANSACTION;");
  return true;
}

void CncDb::RollbackTransaction() noexcept {
  if (sqlite3_get_autocommit(db.getHandle()) != 0) return;  // no transaction open
  try {
    db.exec("ROLLBACK TRANSACTION;");
  } catch (const SQLite::Exception&) {
    // Nothing more can be done: SQLite rolls back when the connection closes.
  }
}

void CncDb::LoadSettings() {
  settings.clear();
  SQLite::Statement query(db, "SELECT * FROM  Settings");
  while (query.executeStep()) {
    settings[query.getColumn("SettingKey").getString()] = query.getColumn("SettingValue").getString();
  }
}

void CncDb::SaveSettings() {
  // All entries or none: a half-saved Settings table mixes two configurations.
  BeginTransaction();
  try {
    for (const auto& [key, value] : settings) {
      if (!SetSetting(key, value)) {
        throw std::runtime_error("Unable to save the setting " + key + ".");
      }
    }
    CommitTransaction();
  } catch (...) {
    RollbackTransaction();
    throw;
  }
}

void CncDb::Backup(const std::string& fileName) {
  SQLite::Database target(fileName, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  SQLite::Backup backup(target, "main", db, "main");
  backup.executeStep(-1);
}

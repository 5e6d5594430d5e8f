#include "params/CncDb.h"

#include <stdexcept>

#include <SQLiteCpp/Backup.h>
#include <sqlite3.h>

std::string DatabaseFileName = "ZuCnc.db";

namespace {

// The program's only own table; its rows are not used yet. The text, with its
// runs of blanks, is the one existing databases were created with.
constexpr const char* kCreateWorks =
    "CREATE TABLE Works(             WorkId              INTEGER  PRIMARY KEY AUTOINCREMENT"
    "             UNIQUE             NOT NULL,             WorkDate            DATETIME UNIQUE,"
    "             WorkFilename        VARCHAR  NOT NULL,             WorkOptions         VARCHAR "
    " NOT NULL,             WorkMachinePosition VARCHAR,             WorkProgramOffset   VARCHAR,"
    "             WorkStopPosition    VARCHAR);";

}  // namespace

// Read and write, never create: a missing file is an error, not a new empty
// database. No busy time-out.
CncDb::CncDb(const std::string& fileName) : db(fileName, SQLite::OPEN_READWRITE, 0) {
  if (!TableExists("Works")) {
    SQLite::Statement create(db, kCreateWorks);
    create.exec();
  }
}

CncDb::~CncDb() = default;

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

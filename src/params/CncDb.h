#pragma once
// The settings database: one open SQLite connection to the file that holds the
// tables Settings (operator settings, key and text value), ConfigParameters
// (saved machine parameters, id and text form) and Works. The file must exist
// and bring Settings and ConfigParameters with it; only Works is created here.
//
// Failure rule: any SQLite failure, a missing file or table among them,
// surfaces as SQLite::Exception from the call whose statement failed. A
// failed constructor leaves nothing behind: the connection is closed and no
// file is created or changed. A file without the tables Settings and
// ConfigParameters (an empty file, which SQLite would take for an empty
// database, among them) is refused before anything is written to it.
// A statement that finds the file locked by another program waits for it up
// to the busy time-out before it fails with SQLITE_BUSY, or less: at once
// when the program has been asked to stop (DatabaseWaitsEndOn).
// Thread rule: a CncDb is used by one thread at a time; open one per use.

#include <atomic>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

// Path of the database file, "ZuCnc.db" in the working folder at start; the
// program entry may replace it before the first connection is opened.
extern std::string DatabaseFileName;

// The program's request to stop, set by its signal handler (non-zero once
// made): a statement waiting for another program's lock gives up as soon as
// it is set, so a request made during the wait is acted on at once, not when
// the wait would have run out. Null: every wait runs to its time-out. Set by
// the program entry before the first connection is opened.
extern std::atomic<const std::atomic<int>*> DatabaseWaitsEndOn;

// How long a statement waits for another program's lock on the file: long
// enough for another program's short write, short enough for a start.
inline constexpr int kDatabaseBusyTimeoutMs = 5000;

// The operator's text for a failure of the database at fileName: what is
// wrong (locked, and by which program; damaged; not a settings database) and
// where the file is, with SQLite's own reason.
std::string DescribeDatabaseFailure(const std::string& fileName, const std::exception& error);

class CncDb {
 public:
  // Whether opening adds the table Works when it is missing. The start opens
  // with Later and adds it (AddWorksTable) only once everything it reads has
  // been read: a start refused for what the file holds leaves it as it was.
  enum class WorksTable { CreateWhenMissing, Later };

  explicit CncDb(const std::string& fileName, int busyTimeoutMs = kDatabaseBusyTimeoutMs,
                 WorksTable works = WorksTable::CreateWhenMissing);
  virtual ~CncDb();
  CncDb(const CncDb&) = delete;
  CncDb& operator=(const CncDb&) = delete;

  // Creates Works when it is missing; false when it exists already.
  virtual bool CreateTables();
  // Creates Works when it is missing, whatever a derived class does in
  // CreateTables (the constructor's own step, for a connection opened with
  // WorksTable::Later).
  void AddWorksTable();
  bool TableExists(const std::string& name);

  // Every ConfigParameters row as (id, text), in the order SQLite returns them.
  std::vector<std::pair<int, std::string>> ReadConfigParameters();
  // Updates the row of the id, or inserts one; false when no row changed.
  [[nodiscard]] bool WriteConfigParameter(int id, const std::string& value);

  // The value stored under key, or defaultValue when there is none (nothing
  // is written).
  std::string GetSetting(const std::string& key, const std::string& defaultValue);
  // Updates the row of the key, or inserts one; false when no row changed.
  bool SetSetting(const std::string& key, const std::string& value);

  bool BeginTransaction();
  bool CommitTransaction();
  // Undoes an open transaction; does nothing when none is open.
  void RollbackTransaction() noexcept;
  // A transaction undone unless committed, so a failed save leaves the
  // database as it was and the connection usable.
  class Transaction {
   public:
    explicit Transaction(CncDb& database) : db(database) { db.BeginTransaction(); }
    ~Transaction() {
      if (!committed) db.RollbackTransaction();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit() {
      db.CommitTransaction();
      committed = true;
    }

   private:
    CncDb& db;
    bool committed = false;
  };

  // The settings cache: LoadSettings reads the whole Settings table into it,
  // SaveSettings writes every entry back in key order, in one transaction:
  // a failure throws (std::runtime_error or SQLite::Exception) and leaves the
  // table as it was.
  void LoadSettings();
  void SaveSettings();

  // Copies the whole open database into fileName (created when missing).
  void Backup(const std::string& fileName);

 protected:
  SQLite::Database db;

 private:
  // SQLite's busy handler: waits a step and tries again while the time-out
  // lasts and no stop was asked for.
  static int WaitForLock(void* self, int attempts);
  // Runs update; when it changed no row, runs insert. Both come bound.
  static bool Upsert(SQLite::Statement& update, SQLite::Statement& insert);

  std::map<std::string, std::string> settings;
  int lockWaitMs;  // how long a statement waits for another program's lock
};

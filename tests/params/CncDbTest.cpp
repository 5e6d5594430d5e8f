#include "params/CncDb.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TempDatabase.h"
#include "core/Translation.h"

namespace {

int Count(const std::string& path, const std::string& sql) {
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  return db.execAndGet(sql).getInt();
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opening `path` fails with the message of `messageKey`, then the file's
// name, and leaves the file as it was.
void ExpectRefusedUnchanged(const std::string& path, const char* messageKey) {
  const std::string before = FileBytes(path);
  try {
    CncDb db(path);
    ADD_FAILURE() << "opened";
  } catch (const SQLite::Exception& e) {
    const std::string text = DescribeDatabaseFailure(path, e);
    EXPECT_EQ(text.rfind(std::string(Translate(messageKey)) + "\n" + path + "\n", 0), 0u) << text;
  }
  EXPECT_EQ(FileBytes(path), before);
}

TEST(CncDb, MissingFileThrowsAndCreatesNothing) {
  TempDatabase temp;
  const std::string missing = temp.File("nothing-here.db");
  EXPECT_THROW(CncDb db(missing), SQLite::Exception);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(CncDb, WorksIsCreatedOnce) {
  TempDatabase temp;
  EXPECT_EQ(Count(temp.Path(), "SELECT count(*) FROM sqlite_master WHERE name='Works'"), 0)
      << "the default file does not bring Works";
  {
    CncDb db(temp.Path());
    EXPECT_TRUE(db.TableExists("Works"));
    EXPECT_FALSE(db.CreateTables()) << "already there";
  }
  const auto sql = [&] {
    SQLite::Database db(temp.Path(), SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT sql FROM sqlite_master WHERE name='Works'").getString();
  };
  const std::string first = sql();
  // SQLite keeps the statement without its final semicolon.
  EXPECT_EQ(first.size(), 401u);
  EXPECT_EQ(first.rfind("CREATE TABLE Works(             WorkId              INTEGER  PRIMARY KEY", 0), 0u);
  { CncDb again(temp.Path()); }
  EXPECT_EQ(sql(), first);
  EXPECT_EQ(Count(temp.Path(), "SELECT count(*) FROM sqlite_master WHERE name='Works'"), 1);
}

TEST(CncDb, TableExistsTakesTheNameAsData) {
  TempDatabase temp;
  CncDb db(temp.Path());
  EXPECT_TRUE(db.TableExists("Settings"));
  EXPECT_TRUE(db.TableExists("ConfigParameters"));
  EXPECT_FALSE(db.TableExists("Nope"));
  // Pasted into the SQL this would match every table.
  EXPECT_FALSE(db.TableExists("x' OR '1'='1"));
}

TEST(CncDb, SettingsUpsertAndDefaults) {
  TempDatabase temp;
  CncDb db(temp.Path());
  EXPECT_EQ(db.GetSetting("ConfigPassowrd", "none"), "none");
  EXPECT_EQ(Count(temp.Path(), "SELECT count(*) FROM Settings"), 0) << "a read writes nothing";

  EXPECT_TRUE(db.SetSetting("Thickness", "6.00000"));
  EXPECT_EQ(Count(temp.Path(), "SELECT count(*) FROM Settings"), 1);
  EXPECT_EQ(Count(temp.Path(), "SELECT count(*) FROM Settings WHERE SettingId IS NOT NULL"), 1);
  EXPECT_TRUE(db.SetSetting("Thickness", "8.00000"));
  EXPECT_EQ(Count(temp.Path(), "SELECT count(*) FROM Settings"), 1) << "the second set updates";
  EXPECT_EQ(db.GetSetting("Thickness", ""), "8.00000");
  // Keys and values with quotes are data, not SQL.
  EXPECT_TRUE(db.SetSetting("it's", "a 'quoted' value"));
  EXPECT_EQ(db.GetSetting("it's", ""), "a 'quoted' value");
}

TEST(CncDb, SettingsCacheLoadsAndSaves) {
  TempDatabase temp;
  {
    CncDb db(temp.Path());
    ASSERT_TRUE(db.SetSetting("a", "1"));
    ASSERT_TRUE(db.SetSetting("b", "2"));
    db.LoadSettings();
    db.SaveSettings();
  }
  CncDb db(temp.Path());
  EXPECT_EQ(db.GetSetting("a", ""), "1");
  EXPECT_EQ(db.GetSetting("b", ""), "2");
  EXPECT_EQ(Count(temp.Path(), "SELECT count(*) FROM Settings"), 2);
}

TEST(CncDb, ConfigParameterRows) {
  TempDatabase temp;
  CncDb db(temp.Path());
  EXPECT_TRUE(db.ReadConfigParameters().empty());
  EXPECT_TRUE(db.WriteConfigParameter(10008, "2500.000000"));
  EXPECT_TRUE(db.WriteConfigParameter(10008, "2600.000000"));
  EXPECT_TRUE(db.WriteConfigParameter(1, "2"));
  auto rows = db.ReadConfigParameters();
  ASSERT_EQ(rows.size(), 2u);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows[0], std::make_pair(1, std::string("2")));
  EXPECT_EQ(rows[1], std::make_pair(10008, std::string("2600.000000")));
}

TEST(CncDb, TransactionsAndBackup) {
  TempDatabase temp;
  {
    CncDb db(temp.Path());
    EXPECT_TRUE(db.BeginTransaction());
    ASSERT_TRUE(db.WriteConfigParameter(5, "x"));
    db.RollbackTransaction();
    EXPECT_TRUE(db.ReadConfigParameters().empty());
    EXPECT_TRUE(db.BeginTransaction());
    ASSERT_TRUE(db.WriteConfigParameter(6, "y"));
    EXPECT_TRUE(db.CommitTransaction());
    db.Backup(temp.File("backup.db"));
  }
  CncDb copy(temp.File("backup.db"));
  ASSERT_EQ(copy.ReadConfigParameters().size(), 1u);
  EXPECT_EQ(copy.ReadConfigParameters()[0].second, "y");
}

// A file that is not the settings database is refused before anything is
// written to it: SQLite takes an empty file for an empty database, and a
// start on it used to leave the table Works in the file the operator named.
TEST(CncDb, FileWithoutTheSettingsTablesIsRefusedUnchanged) {
  TempDatabase temp;
  {
    SQLite::Database raw(temp.File("settings-only.db"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    raw.exec("CREATE TABLE Settings(Id INTEGER, SettingKey TEXT, SettingValue TEXT)");
  }
  std::ofstream(temp.File("empty.db"));
  for (const char* name : {"empty.db", "settings-only.db"}) {
    SCOPED_TRACE(name);
    const std::string path = temp.File(name);
    ExpectRefusedUnchanged(path, "dbNotSettings");
  }
}

// A settings database of another version (a column renamed, added or taken
// away) is refused by name, and before anything is written to it: the table
// Works used to be created first, and the first read failed after it.
TEST(CncDb, SettingsDatabaseOfAnotherVersionIsRefusedUnchanged) {
  TempDatabase temp;
  const struct {
    const char* name;
    const char* settings;
    const char* parameters;
  } kVersions[] = {
      {"renamed-value.db", "CREATE TABLE Settings(Id INTEGER, SettingKey TEXT, Valor TEXT)",
       "CREATE TABLE ConfigParameters(ID INTEGER, Value TEXT)"},
      {"extra-column.db", "CREATE TABLE Settings(Id INTEGER, SettingKey TEXT, SettingValue TEXT, Stamp TEXT)",
       "CREATE TABLE ConfigParameters(ID INTEGER, Value TEXT)"},
      {"renamed-id.db", "CREATE TABLE Settings(Id INTEGER, SettingKey TEXT, SettingValue TEXT)",
       "CREATE TABLE ConfigParameters(ParameterId INTEGER, Value TEXT)"},
      // The reads find a column by its exact name.
      {"other-case.db", "CREATE TABLE Settings(Id INTEGER, SettingKey TEXT, SETTINGVALUE TEXT)",
       "CREATE TABLE ConfigParameters(ID INTEGER, Value TEXT)"},
  };
  for (const auto& v : kVersions) {
    SCOPED_TRACE(v.name);
    const std::string path = temp.File(v.name);
    {
      SQLite::Database raw(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      raw.exec(v.settings);
      raw.exec(v.parameters);
    }
    ExpectRefusedUnchanged(path, "dbOtherVersion");
  }
}

// A damaged file is named as damaged, with its place, not as an internal
// error.
TEST(CncDb, DamagedFileIsDescribedAsDamagedWithItsPlace) {
  TempDatabase temp;
  struct Damage {
    const char* name;
    std::size_t at;  // offset of the overwritten bytes
  };
  // The header's magic, and the first page's schema table.
  const Damage kDamages[] = {{"header", 0}, {"schema", 100}};
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    const std::string path = temp.File(std::string(d.name) + ".db");
    std::filesystem::copy_file(temp.Path(), path);
    {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(d.at));
      const std::string junk(64, '\x5a');
      file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    try {
      CncDb db(path);
      (void)db.ReadConfigParameters();
      ADD_FAILURE() << "opened";
    } catch (const SQLite::Exception& e) {
      const std::string text = DescribeDatabaseFailure(path, e);
      EXPECT_EQ(text.rfind(std::string(Translate("dbDamaged")) + "\n" + path + "\n(", 0), 0u) << text;
    }
  }
}

// Another program's write lock: the open waits for it (the busy time-out)
// instead of failing at once, and when the lock stays, the failure names the
// program that holds it.
TEST(CncDb, LockOfAnotherProgramIsWaitedForAndNamed) {
  TempDatabase temp;
  const std::string path = temp.Path();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const auto holdLock = [&](int holdMs) {
    const pid_t child = fork();
    if (child == 0) {
      prctl(PR_SET_NAME, "zu-lock-holder");
      SQLite::Database other(path, SQLite::OPEN_READWRITE);
      other.exec("BEGIN EXCLUSIVE");
      (void)!write(ready[1], "x", 1);
      usleep(static_cast<useconds_t>(holdMs) * 1000);
      other.exec("COMMIT");
      _exit(0);
    }
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    return child;
  };

  pid_t child = holdLock(600);
  EXPECT_NO_THROW({
    CncDb db(path, 3000);
    (void)db.ReadConfigParameters();
  });
  waitpid(child, nullptr, 0);

  child = holdLock(5000);
  try {
    CncDb db(path, 200);
    (void)db.ReadConfigParameters();
    ADD_FAILURE() << "opened";
  } catch (const SQLite::Exception& e) {
    const std::string text = DescribeDatabaseFailure(path, e);
    EXPECT_EQ(text.rfind(std::string(Translate("dbLocked")) + "\n" + path + "\n", 0), 0u) << text;
    EXPECT_NE(text.find(std::string(Translate("dbHeldBy")) + " zu-lock-holder (pid " + std::to_string(child) + ")"), std::string::npos) << text;
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

TEST(CncDb, SettingsSaveThatFailsPartWayChangesNothing) {
  TempDatabase temp;
  CncDb db(temp.Path());
  ASSERT_TRUE(db.SetSetting("a", "1"));
  ASSERT_TRUE(db.SetSetting("b", "2"));
  db.LoadSettings();
  {
    // Another writer changes "a" and forbids any write of "b".
    SQLite::Database other(temp.Path(), SQLite::OPEN_READWRITE);
    other.exec("update Settings set SettingValue = 'changed' where SettingKey = 'a'");
    other.exec("create trigger refuse before update on Settings when new.SettingKey = 'b' "
               "begin select raise(abort, 'refused'); end");
  }
  EXPECT_THROW(db.SaveSettings(), SQLite::Exception);
  // "a" was written back first, then rolled back with the failed "b".
  EXPECT_EQ(db.GetSetting("a", ""), "changed");
  EXPECT_EQ(db.GetSetting("b", ""), "2");
}

}  // namespace

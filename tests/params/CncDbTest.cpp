#include "params/CncDb.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <filesystem>

#include "TempDatabase.h"

namespace {

int Count(const std::string& path, const std::string& sql) {
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  return db.execAndGet(sql).getInt();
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

TEST(CncDb, MissingTablesThrow) {
  TempDatabase temp;
  {
    SQLite::Database raw(temp.File("bare.db"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  }
  CncDb db(temp.File("bare.db"));  // Works is created
  EXPECT_THROW(db.ReadConfigParameters(), SQLite::Exception);
  EXPECT_THROW(db.GetSetting("a", ""), SQLite::Exception);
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

#pragma once
// A private copy of the default database the build makes (data/ZuCnc.db), in a
// folder of its own that is removed with the fixture.

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

class TempDatabase {
 public:
  TempDatabase() {
    std::random_device random;
    folder = std::filesystem::temp_directory_path() /
             ("zu-params-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path source = std::filesystem::path(ZU_BINARY_DIR) / "data" / "ZuCnc.db";
    if (!std::filesystem::exists(source)) {
      ADD_FAILURE() << "default database missing: build the target zu_default_db (" << source << ")";
    } else {
      std::filesystem::copy_file(source, folder / "ZuCnc.db");
      // The default database comes with a few rows (the table's wiring, the
      // current cut process); these tests start from empty tables.
      SQLite::Database((folder / "ZuCnc.db").string(), SQLite::OPEN_READWRITE)
          .exec("DELETE FROM Settings; DELETE FROM ConfigParameters;");
    }
  }
  ~TempDatabase() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  std::string Path() const { return (folder / "ZuCnc.db").string(); }
  std::string File(const std::string& name) const { return (folder / name).string(); }

 private:
  std::filesystem::path folder;
};

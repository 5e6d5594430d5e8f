/*
 * Tests how a parameter set is stored and read back, in the SQLite table and in the XML file. A
 * typical test gives the persistent parameters values unlike their defaults, writes them, reads
 * them into a fresh set and compares the text forms. The two stores follow different rules: a
 * database save writes modified persistent parameters inside one transaction and a load stops at
 * the first bad row, while an XML export writes the persistent parameters whatever their flags and
 * an import changes nothing unless the whole file is good. Failures are provoked with a trigger,
 * broken files and a simulated write failure.
 */
#include "params/MachineParameters.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "TempDatabase.h"
#include "params/CncDb.h"
#include "support/CommaLocale.h"
#include "platform/AtomicFile.h"
#include "support/FileText.h"

namespace {

// A value unlike the default for every class, different for each parameter.
std::string DistinctText(const ParameterBase& p, int i) {
  // The number is the parameter's place in the list. It goes into the text so that a value stored
  // under the wrong id shows up in the comparison.
  const std::string n = std::to_string(i);
  if (dynamic_cast<const ParameterString*>(&p)) return "text \"" + n + "\" <&>";
  // A bool has just one other value, so the present one is flipped. The parameter must still hold
  // its default at this point, or the result may equal the default.
  if (dynamic_cast<const ParameterBool*>(&p)) return p.ToString() == "1" ? "0" : "1";
  if (dynamic_cast<const ParameterFloat*>(&p)) return n + ".250000";
  if (dynamic_cast<const ParameterUInt*>(&p)) return std::to_string(1000 + i);
  if (dynamic_cast<const ParameterPoint*>(&p)) return n + ".500000,-" + n + ".000000";
  if (dynamic_cast<const ParameterPosition*>(&p)) return "1.000000,2.000000,3.000000,4.000000,5.000000," + n + ".000000";
  if (dynamic_cast<const ParameterInputPin*>(&p) || dynamic_cast<const ParameterOutputPin*>(&p)) {
    // Keeps the number within 1 to 64. It repeats after 64 places, so i = 1 and i = 65 both give
    // pin 2.
    return std::to_string(i % 64 + 1) + ",1";
  }
  // A persistent parameter of a class without a branch above lands here, which makes the test fail
  // instead of quietly leaving that class out.
  ADD_FAILURE() << "no distinct value for " << p.name;
  return {};
}

// Gives every persistent parameter a value of its own and marks it modified.
void SetAllPersistent(MachineParameters& params) {
  int i = 0;
  for (ParameterBase* p : params.ParameterList()) {
    // Counted before the skip, so the number stays the list position and does not depend on how
    // many state parameters come earlier.
    ++i;
    if (!p->IsPersistent()) continue;
    p->FromString(DistinctText(*p, i));
    // Must come after FromString, which does not set the flag and even clears it for text.
    // SaveToDb passes over parameters that are not marked.
    p->modified = true;
  }
}

// Takes in state parameters as well, so a failed import that touched one of them would also show.
std::vector<std::string> Texts(const MachineParameters& params) {
  std::vector<std::string> texts;
  for (const ParameterBase* p : params.ParameterList()) texts.push_back(p->name + "=" + p->ToString());
  return texts;
}

void ExpectSameValues(const MachineParameters& a, const MachineParameters& b, bool persistentOnly) {
  const auto& la = a.ParameterList();
  const auto& lb = b.ParameterList();
  // Guards the indexing of lb below. A failed ASSERT returns from this helper alone, and the
  // calling test carries on.
  ASSERT_EQ(la.size(), lb.size());
  for (size_t i = 0; i < la.size(); ++i) {
    if (persistentOnly && !la[i]->IsPersistent()) continue;
    EXPECT_EQ(la[i]->ToString(), lb[i]->ToString()) << la[i]->name;
  }
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller reads it.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

int RowCount(const std::string& path) {
  // Opens a second, read-only connection, so it counts what has been committed to the file and not
  // what another connection still holds in a transaction.
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  return db.execAndGet("SELECT count(*) FROM ConfigParameters").getInt();
}

TEST(ParameterDatabase, EveryPersistentParameterSurvivesSaveAndLoad) {
  TempDatabase temp;
  MachineParameters saved;
  SetAllPersistent(saved);
  {
    // The inner scope closes this connection before the file is counted and opened again, so the
    // load cannot draw on anything kept in memory.
    CncDb db(temp.Path());
    saved.SaveToDb(db);
  }
  EXPECT_EQ(RowCount(temp.Path()), 312) << "one row per persistent parameter";

  // A fresh set holds defaults, and the saved values differ from these, so a row that was lost or
  // skipped shows up as a difference.
  MachineParameters loaded;
  {
    CncDb db(temp.Path());
    loaded.LoadFromDb(db);
  }
  ExpectSameValues(saved, loaded, true);
  // The four parameters that once shared two ids keep their own values.
  EXPECT_EQ(loaded.HoleOptimizerEnabled.Get(), false);
  EXPECT_EQ(loaded.ProgramJogBackwards.ToString(), saved.ProgramJogBackwards.ToString());
  EXPECT_EQ(loaded.HoleOptimizerMaxHoleSize.Get(), saved.HoleOptimizerMaxHoleSize.Get());
  EXPECT_EQ(loaded.HoleOptimizerSpeed.Get(), saved.HoleOptimizerSpeed.Get());
  // State is never saved.
  MachineParameters defaults;
  EXPECT_EQ(loaded.MotionState.Get(), defaults.MotionState.Get());
}

TEST(ParameterDatabase, LoadSkipsUnknownAndStateRows) {
  TempDatabase temp;
  {
    CncDb db(temp.Path());
    // Rows are written directly because SaveToDb would not produce these two: one belongs to a
    // state parameter, the other to no parameter.
    ASSERT_TRUE(db.WriteConfigParameter(1000, "5"));        // MotionState: state, not loaded
    ASSERT_TRUE(db.WriteConfigParameter(4242, "1"));        // no such parameter
    ASSERT_TRUE(db.WriteConfigParameter(10009, "1.5"));     // Kerf
    ASSERT_TRUE(db.WriteConfigParameter(10056, "Cutter"));  // SoftwareName
  }
  MachineParameters params;
  // Set first so that the check below can see the load clear it.
  params.SoftwareName.modified = true;
  CncDb db(temp.Path());
  params.LoadFromDb(db);
  EXPECT_EQ(params.MotionState.Get(), 0u);
  EXPECT_EQ(params.Find(4242), nullptr);
  EXPECT_EQ(params.Kerf.Get(), 1.5f);
  EXPECT_FALSE(params.Kerf.modified);
  EXPECT_EQ(params.SoftwareName.Get(), "Cutter");
  EXPECT_FALSE(params.SoftwareName.modified) << "a loaded text is not modified";
}

TEST(ParameterDatabase, BadRowStopsTheLoad) {
  TempDatabase temp;
  {
    CncDb db(temp.Path());
    ASSERT_TRUE(db.WriteConfigParameter(10008, "2500"));
    // The unreadable row sits between two good ones, which lets the test tell what was applied
    // before the failure from what was not reached.
    ASSERT_TRUE(db.WriteConfigParameter(10009, "abc"));
    ASSERT_TRUE(db.WriteConfigParameter(10011, "3,4"));
  }
  MachineParameters params;
  CncDb db(temp.Path());
  EXPECT_THROW(params.LoadFromDb(db), StoredValueError);
  EXPECT_EQ(params.CuttingFeedRate.Get(), 2500.0f) << "rows before the bad one stay applied";
  // Kerf keeps its default since its text did not parse, and LaserOffset keeps its default since
  // its row comes after the failure. A load that throws therefore leaves a partly updated set.
  EXPECT_EQ(params.Kerf.Get(), 0.0f);
  EXPECT_EQ(params.LaserOffset.ToString(), "0.000000,0.000000");
}

// The refusal names what the operator or a service engineer must find in the
// file: the parameter's id and name, the stored text and the parser's reason
// (which alone said only "Wrong number of values in point.").
TEST(ParameterDatabase, AnUnreadableRowNamesItsParameterAndValue) {
  const struct {
    int id;
    const char* name;
    const char* text;
    const char* reason;
  } kRows[] = {
      {10012, "LaserOutput", "pino 3", "Wrong number of values in point."},
      {10009, "Kerf", "abc", ""},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    TempDatabase temp;
    {
      CncDb db(temp.Path());
      ASSERT_TRUE(db.WriteConfigParameter(row.id, row.text));
    }
    MachineParameters params;
    CncDb db(temp.Path());
    try {
      params.LoadFromDb(db);
      ADD_FAILURE() << "loaded";
    } catch (const StoredValueError& e) {
      EXPECT_EQ(e.id, row.id);
      EXPECT_EQ(e.name, row.name);
      EXPECT_EQ(e.value, row.text);
      const std::string what = e.what();
      // Searching backwards from position 0 can match at the start alone, so a result of 0 means
      // "starts with". For the second row the expected beginning is parameter 10009 Kerf: "abc" (
      // and the parser's reason follows the bracket.
      EXPECT_EQ(what.rfind("parameter " + std::to_string(row.id) + " " + row.name + ": \"" + row.text + "\" (", 0),
                0u) << what;
      EXPECT_NE(what.find(row.reason), std::string::npos) << what;
    }
  }
}

TEST(ParameterDatabase, SaveWritesOnlyModifiedParameters) {
  TempDatabase temp;
  MachineParameters params;
  CncDb db(temp.Path());
  params.SaveToDb(db);
  EXPECT_EQ(RowCount(temp.Path()), 0) << "nothing modified, nothing written";

  params.CuttingFeedRate.Set(2500.0f);
  // Set marks this one too, so the flag is not enough for a save: the parameter must also be
  // persistent.
  params.CurrentVoltage.Set(99.0f);  // state: never saved
  params.SaveToDb(db);
  auto rows = db.ReadConfigParameters();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], std::make_pair(10008, std::string("2500.000000")));
  EXPECT_TRUE(params.CuttingFeedRate.modified) << "saving keeps the flag";
  // Because the flag is kept, the same row is written a second time. The count stays at 1, so a
  // save has to replace the row with that id and not add another.
  params.SaveToDb(db);
  EXPECT_EQ(db.ReadConfigParameters().size(), 1u);
}

TEST(ParameterDatabase, FailedSaveWritesNothing) {
  TempDatabase temp;
  {
    // A row the database refuses to take: the insert is silently dropped.
    SQLite::Database raw(temp.Path(), SQLite::OPEN_READWRITE);
    // RAISE(IGNORE) drops the insert without reporting an SQL error. The save therefore has to
    // notice for itself that no row was written; waiting for an exception from SQLite would let
    // the loss pass.
    raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON ConfigParameters WHEN NEW.ID = 10009 "
             "BEGIN SELECT RAISE(IGNORE); END;");
  }
  MachineParameters params;
  // Comes before Kerf in the list, so its row is already written when the refused one fails. That
  // gives the rollback something to undo.
  params.CuttingFeedRate.Set(2500.0f);  // saved first, in list order
  params.Kerf.Set(1.0f);
  CncDb db(temp.Path());
  try {
    params.SaveToDb(db);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Erro al salvar a configuração.");
  }
  EXPECT_TRUE(db.ReadConfigParameters().empty()) << "the rows before the failure are rolled back";
  // The connection is usable again: no transaction was left open.
  params.Kerf.modified = false;
  // With Kerf unmarked the trigger no longer fires. SQLite refuses to begin a transaction inside
  // an open one, so this save would fail if the earlier one had not been ended.
  params.SaveToDb(db);
  EXPECT_EQ(db.ReadConfigParameters().size(), 1u);
}

TEST(ParameterXml, ExportOfDefaults) {
  TempDatabase temp;
  MachineParameters params;
  const std::string path = temp.File("params.xml");
  // No parameter has been modified here and the file is still complete, unlike a database save,
  // which would write nothing.
  params.ExportXml(path);
  std::istringstream lines(ReadFileText(path));
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  // 312 persistent parameters at one line apiece, plus the opening and the closing tag.
  ASSERT_EQ(all.size(), 314u);
  EXPECT_EQ(all.front(), "<parameters>");
  // MotionState, id 1000, is state and is left out, so the elements begin with 1001.
  EXPECT_EQ(all[1], "<param name=\"DeviceName\" id=\"1001\" value=\"\" />");
  EXPECT_EQ(all[2], "<param name=\"TouchOptimizeEnable\" id=\"1003\" value=\"0\" />");
  EXPECT_EQ(all.back(), "</parameters>");
}

TEST(ParameterXml, EveryPersistentParameterSurvivesExportAndImport) {
  TempDatabase temp;
  MachineParameters exported;
  SetAllPersistent(exported);
  // Covers the five characters that XML reserves; in an attribute the ampersand and the double
  // quote would otherwise end or corrupt the value.
  exported.DeviceName.Set(std::string("a\"b' <c> & d"));
  // A reader normalises line ends inside attributes (CR becomes LF), so they
  // are written as character references.
  exported.HomeAxisOrder.Set(std::string("Z\r\nX\tY"));
  const std::string path = temp.File("params.xml");
  exported.ExportXml(path);
  EXPECT_NE(ReadFileText(path).find("value=\"a&quot;b&apos; &lt;c&gt; &amp; d\""), std::string::npos);
  // The references carry the character codes: 13 for CR, 10 for LF and 9 for tab. Written raw,
  // they would reach the reader as altered white space.
  EXPECT_NE(ReadFileText(path).find("value=\"Z&#13;&#10;X&#9;Y\""), std::string::npos);

  MachineParameters imported;
  imported.ImportXml(path);
  ExpectSameValues(exported, imported, true);
  EXPECT_EQ(imported.DeviceName.Get(), "a\"b' <c> & d");
  EXPECT_EQ(imported.HomeAxisOrder.Get(), "Z\r\nX\tY");
}

TEST(ParameterXml, FilesWithFormerIdsImport) {
  // Files exported before HoleOptimizerEnabled and ProgramJogBackwards were
  // renumbered name them with the ids they shared with two other parameters.
  TempDatabase temp;
  const std::string path = temp.File("old.xml");
  WriteFile(path,
            "<parameters>\n"
            "<param name=\"HoleOptimizerEnabled\" id=\"10034\" value=\"0\" />\n"
            "<param name=\"ProgramJogBackwards\" id=\"10035\" value=\"3,1\" />\n"
            "<param name=\"HoleOptimizerMaxHoleSize\" id=\"10034\" value=\"33.000000\" />\n"
            "<param name=\"HoleOptimizerSpeed\" id=\"10035\" value=\"44.000000\" />\n"
            "</parameters>\n");
  MachineParameters params;
  // Ids 10034 and 10035 each occur under two names, so the name has to decide. Matched by id
  // alone, the "0" meant for HoleOptimizerEnabled would go to HoleOptimizerMaxHoleSize.
  params.ImportXml(path);
  EXPECT_FALSE(params.HoleOptimizerEnabled.Get());
  EXPECT_EQ(params.ProgramJogBackwards.ToString(), "3,1");
  EXPECT_EQ(params.HoleOptimizerMaxHoleSize.Get(), 33.0f);
  EXPECT_EQ(params.HoleOptimizerSpeed.Get(), 44.0f);
}

TEST(ParameterXml, BadFilesChangeNothing) {
  struct Case {
    const char* name;
    const char* body;  // elements after one valid element that sets Kerf
    const char* message;
  };
  // Name and id must belong to the same persistent parameter: Kerf is 10009, so Kerf with 10008 is
  // refused although both exist. An id that is not a number gets the same message as a missing
  // one. For a bad value the message quotes the text and adds the parser's own reason in brackets.
  const Case cases[] = {
      {"unknown element", "<parm name=\"Kerf\" id=\"10009\" value=\"1\" />", "Config unknown xml element 'parm'."},
      {"no name", "<param id=\"10009\" value=\"1\" />", "Config parameter field 'name' not found"},
      {"no id", "<param name=\"Kerf\" value=\"1\" />", "Config parameter field 'id' not found"},
      {"id not a number", "<param name=\"Kerf\" id=\"x\" value=\"1\" />", "Config parameter field 'id' not found"},
      {"unknown id", "<param name=\"Kerf\" id=\"4242\" value=\"1\" />",
       "Config parameter 'Kerf' with id 4242 is not a saved parameter of this machine."},
      {"name and id disagree", "<param name=\"Kerf\" id=\"10008\" value=\"1\" />",
       "Config parameter 'Kerf' with id 10008 is not a saved parameter of this machine."},
      {"state parameter", "<param name=\"MotionState\" id=\"1000\" value=\"5\" />",
       "Config parameter 'MotionState' with id 1000 is not a saved parameter of this machine."},
      {"bad float", "<param name=\"CuttingFeedRate\" id=\"10008\" value=\"fast\" />",
       "Config parameter 'CuttingFeedRate' has an invalid value 'fast' (stof)."},
      {"bad position", "<param name=\"StopPosition\" id=\"10005\" value=\"1,2\" />",
       "Config parameter 'StopPosition' has an invalid value '1,2' (Wrong number of values in position.)."},
  };
  TempDatabase temp;
  const std::string path = temp.File("bad.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The good Kerf element comes first on purpose. An import that applied elements as it read
    // them would already have stored 2.5 when it met the bad one, so the whole file has to be
    // checked before the first value is set.
    WriteFile(path, std::string("<parameters>\n<param name=\"Kerf\" id=\"10009\" value=\"2.5\" />\n") + c.body +
                        "\n</parameters>\n");
    MachineParameters params;
    const auto before = Texts(params);
    try {
      params.ImportXml(path);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Compares name and text of the full list, Kerf included, with the state before the import.
    EXPECT_EQ(Texts(params), before);
  }
}

TEST(ParameterXml, UnreadableFiles) {
  TempDatabase temp;
  MachineParameters params;
  const std::string missing = temp.File("missing.xml");
  try {
    params.ImportXml(missing);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Arquivo de configuração não encontrado (" + missing + ").");
  }
  const std::string broken = temp.File("broken.xml");
  // The text breaks off inside a tag, so the XML parser itself fails, before any element can be
  // checked.
  WriteFile(broken, "<parameters><param name=\"Kerf\"");
  try {
    params.ImportXml(broken);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    // Just the beginning is compared, because an error code follows it.
    EXPECT_EQ(std::string(e.what()).rfind("Arquivo de configuração invalido! (codigo: ", 0), 0u) << e.what();
  }
  // The folder does not exist. An export must report that with an exception and not return as if
  // the file had been written.
  EXPECT_THROW(params.ExportXml(temp.File("no-such-folder/params.xml")), std::runtime_error);
}

TEST(ParameterXml, AnExportInterruptedPartWayKeepsThePreviousFile) {
  TempDatabase temp;
  const std::string path = temp.File("params.xml");
  WriteFile(path, "<parameters>\n</parameters>\n");
  MachineParameters params;
  // The failure is set at the very start and at two later points. The old content must survive
  // each time, so the export cannot truncate the existing file before the new text is complete.
  for (std::size_t failAfter : {std::size_t{0}, std::size_t{100}, std::size_t{5000}}) {
    platform::ScopedSaveFailure diskFull(failAfter);
    EXPECT_THROW(params.ExportXml(path), std::runtime_error) << failAfter;
    EXPECT_EQ(ReadFileText(path), "<parameters>\n</parameters>\n") << failAfter;
  }
}

// Under a decimal-comma locale the database rows and the XML file still hold
// decimal points, and both load back to the same values.
TEST(ParameterPersistence, ACommaDecimalLocaleSavesAndLoadsTheSameValues) {
  // Declared first and so destroyed last: the comma locale is in force for every save, load,
  // export and import in this test.
  test_locale::ScopedCommaLocale comma;
  TempDatabase temp;
  MachineParameters saved;
  SetAllPersistent(saved);
  // Has a fraction, so a formatter that followed the locale would write 2500,500000 and be found
  // out.
  saved.CuttingFeedRate.Set(2500.5f);
  {
    CncDb db(temp.Path());
    saved.SaveToDb(db);
  }
  MachineParameters loaded;
  {
    CncDb db(temp.Path());
    loaded.LoadFromDb(db);
    bool dotted = false;
    // Looks at the stored text itself. Comparing the two sets would not be enough, as a comma that
    // was written and read back under the same locale could give equal values.
    for (const auto& [id, text] : db.ReadConfigParameters()) dotted |= text == "2500.500000";
    EXPECT_TRUE(dotted);
  }
  ExpectSameValues(saved, loaded, true);
  EXPECT_EQ(saved.CuttingFeedRate.ToString(), "2500.500000");

  const std::string path = temp.File("params.xml");
  saved.ExportXml(path);
  // The same check on the raw XML, since export and import might also agree with each other on a
  // comma.
  EXPECT_NE(ReadFileText(path).find("value=\"2500.500000\""), std::string::npos);
  MachineParameters imported;
  imported.ImportXml(path);
  ExpectSameValues(saved, imported, true);
}

}  // namespace

-- The editable process tables of the default database ZuCnc.db.
--
-- RirovoProcesses and RirovoParameters hold the plasma cut chart of the
-- configured torch; OxycutNozzles and OxycutParameters the oxy-fuel chart.
-- They are created empty here; the build then fills them with the built-in
-- charts (SQL written from the program's own chart tables), so a new database
-- is ready to cut with. An import in the configuration replaces the plasma
-- chart by another torch's; the cut-chart editor changes them row by row.
--
-- The program inserts processes and nozzles by column position: keep their
-- columns in this order. Chart rows are identified by SQLite's own rowid, so
-- neither chart table declares an INTEGER PRIMARY KEY of its own. Result
-- columns are read by these exact names (case matters there).

BEGIN TRANSACTION;

CREATE TABLE RirovoProcesses (
  RirovoProcessId   INTEGER NOT NULL PRIMARY KEY,
  RirovoProcessName VARCHAR NOT NULL,
  DisplayOrder      INTEGER NOT NULL
);

CREATE TABLE RirovoParameters (
  RirovoProcessId    INTEGER NOT NULL,
  RirovoMaterialId   INTEGER NOT NULL,
  RirovoThickness    REAL    NOT NULL,
  RirovoFeedRate     REAL    NOT NULL,
  RirovoVoltage      REAL    NOT NULL,
  RirovoPierceTime   REAL    NOT NULL,
  RirovoPierceHeight REAL    NOT NULL,
  RirovoCutHeight    REAL    NOT NULL,
  RirovoKerf         REAL    NOT NULL,
  RirovoQuality      INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE OxycutNozzles (
  OxycutNozzleId   INTEGER NOT NULL PRIMARY KEY,
  OxycutNozzleName VARCHAR NOT NULL
);

CREATE TABLE OxycutParameters (
  OxyNozzleId      INTEGER NOT NULL,
  OxyThickness     REAL    NOT NULL,
  OxyFeedRate      REAL    NOT NULL,
  OxyPreHeatTime   REAL    NOT NULL,
  OxyPreHeatHeight REAL    NOT NULL,
  OxyPierceTime    REAL    NOT NULL,
  OxyPierceHeight  REAL    NOT NULL,
  OxyCutHeight     REAL    NOT NULL,
  OxyKerf          REAL    NOT NULL
);

COMMIT;

-- Settings and machine parameters of the default database ZuCnc.db.
--
-- Settings: the operator's key/value settings. Inserts give NULL for the first
-- column, so it numbers the rows itself. A key missing here yields the default
-- its reader passes; the only row a new database has is the current cut
-- process, written with the built-in cut charts.
--
-- ConfigParameters: one row per saved machine parameter, its id and its text
-- form. A parameter without a row keeps the default built into the program, so
-- rows are only for what a new table differs in (its wiring, 30-*.sql, the
-- homing order and the soft limits below): a
-- second copy of the defaults here could only drift from the program's own.
--
-- The Works table is created by the program when it opens the file.

BEGIN TRANSACTION;

CREATE TABLE Settings (
  SettingId    INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  SettingKey   VARCHAR NOT NULL UNIQUE,
  SettingValue VARCHAR
);

CREATE TABLE ConfigParameters (
  ID    INTEGER PRIMARY KEY NOT NULL,
  Value VARCHAR
);

-- HomeAxisOrder: a plasma table lifts the torch clear of the plate first,
-- then references X and Y.
INSERT INTO ConfigParameters (ID, Value) VALUES (10021, '2,0,1');

-- Soft limits on, X and Y held to the table's default size (1000 x 2000 mm,
-- TableSize): no move the program starts may leave the table.
INSERT INTO ConfigParameters (ID, Value) VALUES (19, '1');
INSERT INTO ConfigParameters (ID, Value) VALUES (109, '0');
INSERT INTO ConfigParameters (ID, Value) VALUES (110, '1000');
INSERT INTO ConfigParameters (ID, Value) VALUES (209, '0');
INSERT INTO ConfigParameters (ID, Value) VALUES (210, '2000');

COMMIT;

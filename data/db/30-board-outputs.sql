-- The board outputs of the default database ZuCnc.db.
--
-- The torch is wired to output pin 1 (positive): the board drives it while
-- the torch is on and reports it in its output word, which is how the screen
-- knows the torch is lit. A table wired otherwise changes this row in the
-- configuration.

BEGIN TRANSACTION;

INSERT INTO ConfigParameters (ID, Value) VALUES (31, '1,1');

COMMIT;

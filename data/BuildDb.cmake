# Applies the SQL files of the list SQL, in the given order, to a new database
# file DB with the sqlite3 tool. Any SQL error fails the build: -bail stops at
# the first failing statement and the tool then exits non-zero.
foreach(sql IN LISTS SQL)
  execute_process(COMMAND "${SQLITE3}" -bail "${DB}" ".read '${sql}'"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    file(REMOVE "${DB}")
    message(FATAL_ERROR "sqlite3 failed on ${sql}: ${err}")
  endif()
endforeach()

#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>

// How the schema of a file of unknown origin (one handed to a restore) stands against the one the
// program's migrations make.
namespace quillory::store {

struct SchemaCheck {
  enum class Outcome { Ours, NotADatabase, Unreadable, NoLedger, OtherLedger, OtherSchema };
  enum class Difference { Missing, Different, Extra };

  Outcome outcome = Outcome::Ours;
  // Ours: how many of the program's migrations the file has (all, or the first ones for a file
  // that an earlier version wrote).
  std::size_t migrations = 0;
  std::string error;  // Unreadable: why
  // OtherSchema: the first difference, and the object it concerns ("table", "index", "trigger",
  // "view" and its name).
  Difference difference = Difference::Missing;
  std::string type;
  std::string name;
};

// Accepts only a schema of this program: its ledger the program's migrations or the first of
// them, its objects exactly those these make, statement for statement (runs of blanks aside). The
// indexes SQLite makes for a table's keys follow from the table's statement and are not compared;
// nor are the statistics tables that ANALYZE and PRAGMA optimize keep, which only SQLite can make
// and which guide its plans alone.
SchemaCheck check_schema(sqlite3* db);

}  // namespace quillory::store

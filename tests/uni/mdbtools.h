#ifndef PELLORIN_TESTS_UNI_MDBTOOLS_H_
#define PELLORIN_TESTS_UNI_MDBTOOLS_H_

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The shared Access test files and what mdbtools' own utilities say about them, for the tests
// that compare the program with those utilities.
namespace pellorin::testing {

// ../shared/testdata/access and ../shared/bench/orders250k.mdb beside the project.
extern const std::string kDataDir;
extern const std::string kOrders;

bool Readable(const std::string& path);
bool HasAccessDriver();
std::string ShellQuote(const std::string& s);
// A command's standard output (its stderr discarded); nullopt when it exits with an error.
std::optional<std::string> RunTool(const std::string& command);
bool HaveMdbTools();
// The .mdb and .accdb files of kDataDir, sorted.
std::vector<std::string> TestFiles();

// RFC 4180 records as mdb-export writes them: fields quoted with doubled quotes, line breaks
// inside quoted fields.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text);

struct TSchemaIndex {
  bool primary = false, unique = false;
  std::vector<std::string> columns;  // "name" or "name DESC", lower case
};

struct TSchemaTable {
  std::set<std::string> notNull;  // lower case
  std::map<std::string, TSchemaIndex> indexes;  // by mdb-schema's name: <table>_<index>_idx, <table>_pkey
};

// What `mdb-schema --indexes FILE postgres` says, by lower-cased table name.
std::map<std::string, TSchemaTable> ParseSchema(const std::string& text);

// mdb-schema reads indexes through libmdb, which links a logical index to the physical one by its
// own position instead of the number stored with it. Where those differ it prints an index
// without columns; the driver reads the index definitions itself. The true first column, by
// "file/table/mdb-schema's index name":
const std::map<std::string, std::string>& LibmdbWrongIndexes();

}  // namespace pellorin::testing

#endif  // PELLORIN_TESTS_UNI_MDBTOOLS_H_

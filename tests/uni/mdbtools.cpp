/*
 * Runs the mdbtools utilities as shell commands and turns their text output into values that tests
 * can compare. RunTool does the running and yields either the whole output or nothing. ParseCsv
 * and ParseSchema work on text alone, so they can be fed any string. The remaining functions find
 * the sample files and tell whether the tools and the Access driver are present.
 */
#include "tests/uni/mdbtools.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "uni/driver.h"

namespace pellorin::testing {

const std::string kDataDir = std::string(PELLORIN_SOURCE_DIR) + "/../shared/testdata/access";
const std::string kOrders = std::string(PELLORIN_SOURCE_DIR) + "/../shared/bench/orders250k.mdb";

bool Readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

bool HasAccessDriver() {
  const auto providers = uni::RegisteredProviders();
  return std::find(providers.begin(), providers.end(), "Access") != providers.end();
}

// Inside single quotes the shell treats every character literally except the quote itself, so that
// one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A command's standard output (its stderr discarded); nullopt when it exits with an error.
std::optional<std::string> RunTool(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // The status is known only after the output has been read to its end; a failing command loses
  // what it had already printed.
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

bool HaveMdbTools() {
  // The && chain fails at the first tool that is not found, so a value means that all four are
  // installed.
  return RunTool(
             "command -v mdb-tables && command -v mdb-count && command -v mdb-export && command -v "
             "mdb-schema")
      .has_value();
}

std::vector<std::string> TestFiles() {
  std::vector<std::string> files;
  if (DIR* dir = opendir(kDataDir.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.ends_with(".mdb") || name.ends_with(".accdb")) files.push_back(name);
    }
    closedir(dir);
  }
  // readdir returns entries in no particular order. A folder that cannot be opened gives an empty
  // list.
  std::sort(files.begin(), files.end());
  return files;
}

// RFC 4180 records as mdb-export writes them: fields quoted with doubled quotes, line breaks
// inside quoted fields.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  // any records that the current row has had a character or an opening quote, so that a last row
  // holding only "" still counts.
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote stands for one quote and must be tested before the closing quote: "a""b"
      // reads as a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"', ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      row.push_back(std::move(field)), field.clear();
    } else if (c == '\n') {
      row.push_back(std::move(field)), field.clear();
      rows.push_back(std::move(row)), row.clear();
      any = false;
    } else {
      field += c, any = true;
    }
  }
  // Adds a last row that has no line break. After "a,b\n" nothing is pending and no empty row
  // appears; after "a,b" the b is still in field.
  if (any || !row.empty()) row.push_back(field), rows.push_back(row);
  return rows;
}

// What `mdb-schema --indexes FILE postgres` says, by lower-cased table name.
std::map<std::string, TSchemaTable> ParseSchema(const std::string& text) {
  std::map<std::string, TSchemaTable> tables;
  std::istringstream in(text);
  std::string current;
  // Collects the double-quoted names of a line in order, keeping a DESC that directly follows one:
  // ("a", "b" DESC) gives a and b DESC.
  const auto quotedNames = [](const std::string& s) {
    std::vector<std::string> names;
    for (size_t i = s.find('"'); i != std::string::npos; i = s.find('"', i)) {
      const size_t end = s.find('"', i + 1);
      std::string name = s.substr(i + 1, end - i - 1);
      i = end + 1;
      if (s.compare(i, 5, " DESC") == 0) name += " DESC";
      names.push_back(name);
    }
    return names;
  };
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("CREATE TABLE IF NOT EXISTS ")) {
      current = quotedNames(line)[0];
      // The lookup alone creates the entry, so a table without NOT NULL columns or indexes is
      // still listed.
      tables[current];
    } else if (line.starts_with(");")) {
      current.clear();
    } else if (!current.empty() && line.starts_with("\t\"")) {
      if (line.find(" NOT NULL") != std::string::npos)
        tables[current].notNull.insert(quotedNames(line)[0]);
    } else if (line.starts_with("CREATE INDEX ") || line.starts_with("CREATE UNIQUE INDEX ")) {
      // Here the index name comes first, then the table, then the columns.
      std::vector<std::string> names = quotedNames(line);
      TSchemaIndex& index = tables[names[1]].indexes[names[0]];
      index.unique = line.starts_with("CREATE UNIQUE");
      index.columns.assign(names.begin() + 2, names.end());
    } else if (line.starts_with("ALTER TABLE ") && line.find("PRIMARY KEY") != std::string::npos) {
      // The order differs from CREATE INDEX: the table comes first, then the constraint name. Only
      // primary is set, so unique keeps its default.
      std::vector<std::string> names = quotedNames(line);
      TSchemaIndex& index = tables[names[0]].indexes[names[1]];
      index.primary = true;
      index.columns.assign(names.begin() + 2, names.end());
    }
  }
  return tables;
}

const std::map<std::string, std::string>& LibmdbWrongIndexes() {
  static const std::map<std::string, std::string> wrong = {
      {"delColTestV2003.mdb/table1/table1_id2_idx", "id2"},  // mdb-schema: ON "table1" ()
  };
  return wrong;
}

}  // namespace pellorin::testing

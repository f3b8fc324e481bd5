/*
 * Lists the tables of a database with their fields, indexes and, on request, their first rows, as
 * text or as JSON. The arguments become Options, the URL becomes a connection config, and the open
 * connection is then asked about one table after another. Rows arrive through a callback that
 * ExportTable calls, and a thrown TEnoughRows ends that pump early. A table that fails is reported
 * on err and turns the status to failed, but the remaining tables are still listed.
 */
#include <cstdlib>
#include <iomanip>
#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/cli.h"
#include "app/connection_url.h"
#include "app/exit_status.h"
#include "data/db_kind.h"
#include "data/error_info.h"
#include "data/locale_text.h"
#include "dbaccess/connect_config.h"
#include "dbaccess/connection.h"
#include "engine/convert_manager.h"
#include "platform/text.h"

namespace pellorin {
namespace {

constexpr const char* kInspectUsage =
    "Usage: pellorin inspect URL [--table T] [--rows N] [--json]\n"
    "  URL: access:PATH, sqlite:PATH, postgresql://user@host:port/db, mysql://user@host:port/db,\n"
    "       oracle://user@host:port/service; the password comes from PELLORIN_SOURCE_PASSWORD\n"
    "       (or the database's own password file).\n";

// Ends the row pump once enough rows were read.
struct TEnoughRows {};

// Returns the status as well as printing, so a caller can leave with "return Usage(...)".
int Usage(std::ostream& err, const std::string& problem) {
  err << "pellorin inspect: " << problem << "\n" << kInspectUsage;
  return kExitUsage;
}

// Two digits per byte, high half first: the byte 175 gives "af". The loop variable is unsigned
// because a negative char would index outside digits.
std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) text += digits[b >> 4], text += digits[b & 15];
  return text;
}

// A value as JSON: numbers for integers and floats, booleans, strings for everything else
// (decimals keep their exact digits as text), binary as hexadecimal text.
nlohmann::ordered_json JsonValue(const IReadDataField& field) {
  // Nulls are settled first, so the typed getters below are not called on them.
  if (field.IsNull()) return nullptr;
  switch (field.GetDataType()) {
    case rftInteger:
    case rftInt64: return field.GetAsLargeInt();
    case rftFloat:
    case rftExtended: {
      const double v = field.GetAsFloat();
      // JSON has no number for NaN or infinity, and the library would print them as null, so they
      // go out as text and stay distinct from a database NULL.
      if (std::isfinite(v)) return v;
      return FloatToText(v);
    }
    case rftBoolean: return field.GetAsBoolean();
    case rftBCD: return uni::BcdToString(field.GetAsBCD());
    case rftDate:
    case rftTime:
    case rftDateTime:
    case rttTimeStamp: return uni::DateTimeToIsoText(field.GetAsDateTime());
    case rftBytes:
    case rftBlob: return Hex(field.GetAsBytes());
    default: return field.GetAsString();
  }
}

// The text twin of JsonValue. It marks binary with "0x" and leaves integers, floats and booleans
// to the field's own text.
std::string TextValue(const IReadDataField& field) {
  if (field.IsNull()) return "NULL";
  switch (field.GetDataType()) {
    case rftBytes:
    case rftBlob: return "0x" + Hex(field.GetAsBytes());
    case rftBCD: return uni::BcdToString(field.GetAsBCD());
    case rftDate:
    case rftTime:
    case rftDateTime:
    case rttTimeStamp: return uni::DateTimeToIsoText(field.GetAsDateTime());
    default: return field.GetAsString();
  }
}

struct Options {
  std::string url;
  std::string table;
  // -1 means --rows was not given and the rows part is left out. 0 prints that part empty.
  long rows = -1;
  bool json = false;
};

}  // namespace

// Returns kExitUsage for bad arguments, kExitCannotRun when the connection fails, and kExitFailed
// when the table list or at least one table could not be read.
int RunInspectCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  Options o;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "-h" || a == "--help") {
      out << kInspectUsage;
      return kExitOk;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--table" || a == "--rows") {
      if (i + 1 >= arguments.size()) return Usage(err, a + " needs a value");
      // Takes the next argument whatever it looks like, so a table name may begin with a dash.
      const std::string& value = arguments[++i];
      if (a == "--table") {
        o.table = value;
      } else {
        int32_t rows;
        if (!TryStrToDecimalInt(value, rows) || rows < 0) return Usage(err, "--rows needs a count, not \"" + value + "\"");
        o.rows = rows;
      }
    } else if (a.starts_with("-") && a.size() > 1) {
      return Usage(err, "unknown option \"" + a + "\"");
    } else if (o.url.empty()) {
      o.url = a;
    } else {
      return Usage(err, "one database URL only");
    }
  }
  if (o.url.empty()) return Usage(err, "expected a database URL");
  std::string problem;
  const auto url = ParseConnectionUrl(o.url, problem);
  if (!url) return Usage(err, problem);
  auto config = ConvertManager().CreateConnectConfig(url->Kind);
  if (!config) return Usage(err, "databases of kind " + url->Kind + " cannot be opened in this build");
  // A reference to the config's own list, so each SetValue below changes the config that
  // CreateConnection is called on.
  TStrings& p = config->GetProperties();
  const int kind = config->GetDBType();
  SetValue(p, "MainProperty_ProviderName", ProviderNameOfKind(kind));
  for (const std::string& line : url->Options) SetValue(p, TextBefore("=", line), TextAfter("=", line));
  if (!url->User.empty()) SetValue(p, "MainProperty_Username", url->User);
  if (kind == kDBOracle) {
    SetValue(p, "Direct", "True");
    // Oracle takes host, port and service as one value: host db1 with no port and service ORCL
    // gives "db1:1521:ORCL".
    SetValue(p, "MainProperty_Server",
             url->Host + ":" + std::to_string(url->Port > 0 ? url->Port : 1521) + ":" + url->Database);
  } else {
    SetValue(p, "MainProperty_Server", url->Host);
    SetValue(p, "MainProperty_Database", url->Database);
    // Without a port in the URL the property is not set at all.
    if (url->Port > 0) SetValue(p, "MainProperty_Port", std::to_string(url->Port));
  }
  // An unset variable leaves the password property alone, whereas one set to an empty text still
  // sets it.
  if (const char* password = std::getenv("PELLORIN_SOURCE_PASSWORD")) SetValue(p, "MainProperty_Password", password);
  auto connection = config->CreateConnection();
  auto* uni = dynamic_cast<TUniDAC_Connection*>(connection.get());
  std::string message;
  int code = 0;
  if (!connection->ConnectEx(message, code, false)) {
    err << "pellorin: cannot connect to " << o.url << ": " << message;
    // 0 and -1 are not shown as codes; the message then stands alone.
    if (code != 0 && code != -1) err << " (code " << code << ")";
    err << "\n";
    return kExitCannotRun;
  }

  int status = kExitOk;
  std::vector<std::string> tables;
  if (!o.table.empty()) {
    // The name is not checked here; a wrong one shows up below as a table without fields.
    tables.push_back(o.table);
  } else {
    auto list = connection->GetTableList();
    if (!list) {
      err << "pellorin: cannot read the table names of " << o.url << "\n";
      return kExitFailed;
    }
    for (int i = 0; i < list->GetCount(); ++i) tables.push_back(list->GetItem(i).TableName);
  }

  nlohmann::ordered_json jsonTables = nlohmann::ordered_json::array();
  for (const std::string& table : tables) {
    nlohmann::ordered_json jt = {{"name", table}};
    // Text is gathered per table and written after the try block, so a table that fails early
    // leaves no half-printed heading on out.
    std::ostringstream text;
    try {
      auto fields = connection->GetFieldList(table);
      if (fields->GetCount() == 0) throw Exception("table \"" + table + "\" not found");
      auto indexes = connection->GetIndexList(table);
      const int64_t rows = uni->RecordCount(table);
      // Also serves as a mark: the handler below looks for "rows" to tell whether the table has
      // anything worth printing.
      jt["rows"] = rows;
      text << "Table " << table << " (" << rows << " rows)\n  Fields:\n";
      nlohmann::ordered_json jf = nlohmann::ordered_json::array();
      // Collects the field names in listing order, for ExportTable to read.
      TStrings names;
      for (int i = 0; i < fields->GetCount(); ++i) {
        const IFieldMetadata& f = fields->GetItem(i);
        names.push_back(f.GetFieldName());
        jf.push_back({{"name", f.GetFieldName()}, {"type", f.GetTypeName()}, {"length", f.GetLength()},
                      {"precision", f.GetPrecision()}, {"scale", f.GetScale()}, {"notNull", f.GetNotNull()}});
        text << "    " << f.GetFieldName() << "  " << f.GetTypeName() << "  length=" << f.GetLength()
             << " precision=" << f.GetPrecision() << " scale=" << f.GetScale() << (f.GetNotNull() ? "  NOT NULL" : "")
             << "\n";
      }
      jt["fields"] = jf;
      nlohmann::ordered_json ji = nlohmann::ordered_json::array();
      text << "  Indexes:\n";
      for (int i = 0; i < indexes->GetCount(); ++i) {
        const IIndexMetadata& index = indexes->GetIndex(i);
        nlohmann::ordered_json columns = nlohmann::ordered_json::array();
        std::string columnText;
        for (const auto& field : index.Fields) {
          columns.push_back({{"name", field->FieldName}, {"descending", field->Descending}});
          // Builds a list such as "A ASC, B DESC", with the comma put before each column but the
          // first.
          columnText += (columnText.empty() ? "" : ", ") + field->FieldName + (field->Descending ? " DESC" : " ASC");
        }
        ji.push_back({{"name", index.IndexName}, {"primary", index.IsPrimary}, {"unique", index.IsUnique},
                      {"fields", columns}});
        text << "    " << index.IndexName << (index.IsPrimary ? "  PRIMARY" : "") << (index.IsUnique ? "  UNIQUE" : "")
             << "  (" << columnText << ")\n";
      }
      jt["indexes"] = ji;
      if (o.rows >= 0) {
        nlohmann::ordered_json data = nlohmann::ordered_json::array();
        text << "  Rows:\n";
        long read = 0;
        // Nothing has to be set up before the rows, so this just tells the export to go on.
        const auto prepare = [](int, const TDatasetFieldDefList&, const TFieldMetadataList&, const TIndexMetadataList*,
                                TErrInfoList*) { return true; };
        const auto record = [&](IReadDataRecord& reader, TErrInfoList*) {
          // Checked before the record is used: with --rows 2 the third call throws and two rows
          // are kept. A table of exactly two rows ends normally.
          if (read >= o.rows) throw TEnoughRows{};
          nlohmann::ordered_json row = nlohmann::ordered_json::array();
          std::string line;
          for (int i = 0; i < reader.GetFieldCount(); ++i) {
            const IReadDataField& field = reader.GetField(i);
            row.push_back(JsonValue(field));
            line += (i ? " | " : "") + TextValue(field);
          }
          data.push_back(row);
          text << "    " << line << "\n";
          ++read;
          return true;
        };
        TErrInfoList errors(nullptr);
        // The list was made without a storage, so errors must stay in memory.
        errors.Track->WriteToFiles = false;
        bool ok = true;
        // For --rows 0 the export is skipped and "data" becomes an empty array.
        if (o.rows > 0) {
          // TEnoughRows is no std::exception, so the outer handler would not catch it. When it is
          // thrown, the assignment does not happen and ok stays true. Other exceptions pass on to
          // the outer handler.
          try {
            ok = connection->ExportTable(table, names, prepare, record, false, &errors);
          } catch (const TEnoughRows&) {
          }
        }
        if (!ok) {
          std::string reason = "reading the rows failed";
          // The first recorded error gives the reason; the general text stands in when none was
          // recorded.
          if (errors.GetErrorCount() > 0) reason = errors.GetError(0).ErrorMessage;
          throw Exception(reason);
        }
        jt["data"] = data;
      }
    } catch (const std::exception& e) {
      err << "pellorin: cannot read table \"" << table << "\": " << e.what() << "\n";
      status = kExitFailed;
      // A table that failed before its row count is skipped. One that failed later is still
      // printed with what was gathered: in text that includes the rows read so far, while in JSON
      // "data" is absent.
      if (!jt.contains("rows")) continue;
    }
    if (o.json) {
      jsonTables.push_back(jt);
    } else {
      out << text.str();
    }
  }
  // JSON is held back until the end because all tables form one document; with no tables it holds
  // an empty array.
  if (o.json) out << nlohmann::ordered_json{{"tables", jsonTables}}.dump(2) << "\n";
  return status;
}

}  // namespace pellorin

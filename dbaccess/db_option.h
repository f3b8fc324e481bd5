#ifndef PELLORIN_DBACCESS_DB_OPTION_H_
#define PELLORIN_DBACCESS_DB_OPTION_H_

#include <string>

namespace pellorin {

// The naming options of the current run, read by the DDL builder and the table writer: quote and
// upper-case names, and the time suffix of destination table names. Set on the user-interface
// thread when a run starts; read by the same thread.
struct TDBOption {
  bool QuoteFieldName = false;
  bool UppercaseFieldName = false;
  bool TimeSuffix = false;
  std::string TimeSuffixText;

  // TimeSuffixText := "_" + the local time as "yyyymmddhhnn".
  void PrepareTimeSuffix();
};

TDBOption& DBOption();

}  // namespace pellorin

#endif  // PELLORIN_DBACCESS_DB_OPTION_H_

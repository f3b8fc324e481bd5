#ifndef PELLORIN_DBACCESS_SHOW_PROCESS_H_
#define PELLORIN_DBACCESS_SHOW_PROCESS_H_

#include <string>

#include "platform/date_time.h"

namespace pellorin {

// A progress sink: the run page, or the console front end.
class IShowProcess {
 public:
  virtual ~IShowProcess() = default;
  virtual void InitProgress(int min, int max) = 0;
  virtual void SetProgress(int position, const std::string& text) = 0;
  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetStatus(const std::string& text) = 0;
  virtual void ShowStep(const std::string& text) = 0;
  virtual void AddMessage(const std::string& text) = 0;
  virtual void Finished() = 0;
};

// The process-wide forwarder between run code and the sink: keeps the overall percentage,
// spreads it over the items (tables) of a run, and shows per-record progress at most once every
// 3 seconds. Without a sink every operation does nothing. User-interface thread only.
class TCancheCurrentShowProcess : public IShowProcess {
 public:
  double Total = 0;        // percentage reached by the completed items
  double ItemShare = 0;    // percentage one item is worth
  int64_t RecordTotal = 0; // rows expected in the current item; 0 or less: not counted

  // The sink the forwarder writes to (not owned); nullptr for none.
  void SetSink(IShowProcess* sink) { sink_ = sink; }
  IShowProcess* Sink() const { return sink_; }

  void InitProgress(int min, int max) override;
  void SetProgress(int position, const std::string& text) override;
  void SetCaption(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void ShowStep(const std::string& text) override;
  void AddMessage(const std::string& text) override;
  void Finished() override;

  void ResetThrottle() { lastShown_ = 0; }
  // Total += ItemShare; RecordTotal := 0.
  void CompleteItem();
  void ShowTotal(const std::string& text);
  void ShowRecordProgress(int64_t recordNo, const std::string& text);
  // The first call only starts the clock; later calls show the caption and move the bar when more
  // than 3 seconds have passed since the last one shown. now is the current time (tests pass it).
  void ShowThrottled(int64_t recordNo, const std::string& text, TDateTime now = Now());

 private:
  IShowProcess* sink_ = nullptr;
  TDateTime lastShown_ = 0;
};

TCancheCurrentShowProcess& ShowForwarder();

}  // namespace pellorin

#endif  // PELLORIN_DBACCESS_SHOW_PROCESS_H_

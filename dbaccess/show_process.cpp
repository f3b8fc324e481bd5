/*
 * Passes progress calls on to the current sink, if there is one, and turns completed items and
 * record counts into a position. Total grows by ItemShare per finished item, while records move
 * the position only within the current item's share.
 */
#include "dbaccess/show_process.h"

#include <cmath>

namespace pellorin {

void TCancheCurrentShowProcess::InitProgress(int min, int max) {
  // Zero marks the clock as not started, so the first throttled call of the new run shows nothing.
  lastShown_ = 0;
  if (sink_) sink_->InitProgress(min, max);
}
void TCancheCurrentShowProcess::SetProgress(int position, const std::string& text) {
  if (sink_) sink_->SetProgress(position, text);
}
void TCancheCurrentShowProcess::SetCaption(const std::string& text) {
  if (sink_) sink_->SetCaption(text);
}
void TCancheCurrentShowProcess::SetStatus(const std::string& text) {
  if (sink_) sink_->SetStatus(text);
}
void TCancheCurrentShowProcess::ShowStep(const std::string& text) {
  if (sink_) sink_->ShowStep(text);
}
void TCancheCurrentShowProcess::AddMessage(const std::string& text) {
  if (sink_) sink_->AddMessage(text);
}
void TCancheCurrentShowProcess::Finished() {
  if (sink_) sink_->Finished();
}

void TCancheCurrentShowProcess::CompleteItem() {
  Total += ItemShare;
  RecordTotal = 0;
}

void TCancheCurrentShowProcess::ShowTotal(const std::string& text) {
  SetProgress(static_cast<int>(std::trunc(Total)), text);
}

void TCancheCurrentShowProcess::ShowRecordProgress(int64_t recordNo, const std::string& text) {
  if (RecordTotal > 0) {
    // With Total 25, ItemShare 25 and record 500 of 1000 this is 37.5, shown as 37.
    SetProgress(static_cast<int>(std::trunc(Total + static_cast<double>(recordNo) / static_cast<double>(RecordTotal) *
                                                        ItemShare)),
                text);
  } else {
    ShowTotal(text);
  }
}

void TCancheCurrentShowProcess::ShowThrottled(int64_t recordNo, const std::string& text, TDateTime now) {
  if (lastShown_ == 0) {
    lastShown_ = now;
    return;
  }
  // TDateTime counts days, so 3.0 / 86400.0 is three seconds; exactly three seconds is still too
  // soon.
  if (now - lastShown_ > 3.0 / 86400.0) {
    SetCaption(text);
    ShowRecordProgress(recordNo, {});
    // Moves only when something was shown, so skipped calls do not prolong the wait.
    lastShown_ = now;
  }
}

TCancheCurrentShowProcess& ShowForwarder() {
  static TCancheCurrentShowProcess forwarder;
  return forwarder;
}

}  // namespace pellorin

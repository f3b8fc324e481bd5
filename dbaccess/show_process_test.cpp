/*
 * Checks the position arithmetic and the three-second throttle against a sink that records what
 * reaches it. Each test builds its own forwarder, so the process-wide one is untouched, and passes
 * in times instead of waiting.
 */
#include "dbaccess/show_process.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellorin {
namespace {

// Keeps just the positions and captions, the two outputs the tests compare.
struct Recorder : IShowProcess {
  void InitProgress(int, int) override {}
  void SetProgress(int position, const std::string&) override { positions.push_back(position); }
  void SetCaption(const std::string& text) override { captions.push_back(text); }
  void SetStatus(const std::string&) override {}
  void ShowStep(const std::string&) override {}
  void AddMessage(const std::string&) override {}
  void Finished() override {}
  std::vector<int> positions;
  std::vector<std::string> captions;
};

TEST(ShowProcessTest, ProgressSpreadsOverTheItems) {
  TCancheCurrentShowProcess forwarder;
  Recorder sink;
  forwarder.ShowTotal("nothing happens without a sink");
  forwarder.SetSink(&sink);
  forwarder.ItemShare = 100.0 / 4;
  forwarder.CompleteItem();
  forwarder.RecordTotal = 1000;
  forwarder.ShowRecordProgress(500, "");
  forwarder.RecordTotal = 0;
  forwarder.ShowRecordProgress(500, "");
  // One completed item of four gives 25; half of the next adds 12.5, cut to 37. Without a record
  // total, only the 25 remains.
  EXPECT_EQ(sink.positions, (std::vector<int>{37, 25}));
}

TEST(ShowProcessTest, RecordProgressIsShownAtMostEveryThreeSeconds) {
  TCancheCurrentShowProcess forwarder;
  Recorder sink;
  forwarder.SetSink(&sink);
  const double second = 1.0 / 86400;
  forwarder.ShowThrottled(1, "first", 100.0);
  forwarder.ShowThrottled(2, "too soon", 100.0 + 2 * second);
  forwarder.ShowThrottled(3, "shown", 100.0 + 3.5 * second);
  // Five seconds after the start, but only 1.5 after the caption last shown.
  forwarder.ShowThrottled(4, "too soon", 100.0 + 5 * second);
  EXPECT_EQ(sink.captions, (std::vector<std::string>{"shown"}));
  forwarder.InitProgress(0, 100);
  // InitProgress cleared the clock, so even this much later time only restarts it.
  forwarder.ShowThrottled(5, "starts again", 200.0);
  EXPECT_EQ(sink.captions.size(), 1u);
}

}  // namespace
}  // namespace pellorin

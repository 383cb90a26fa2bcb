// The layout fixture with the raster engine on: what the core lays out goes
// through the print ring and the core's host output to the server's
// splitter, which prints it as the printer's jobs.
#pragma once

#include <functional>
#include <vector>

#include "layout_fixture.h"
#include "print_reader.h"
#include "prn_engine.h"
#include "server_state.h"
#include "splitter.h"

namespace layouttest {

class PrintedLayoutTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(PrnInit(), PRN_OK);
    ASSERT_EQ(PrnReset(), PRN_OK);
    server::ReqCode = 0;  // print data of the core itself: printed at once
  }
  void TearDown() override {
    PrnShutdown();
    LayoutTest::TearDown();
  }
  // Prints fn's document through the host output and the splitter; the jobs
  // with rows it made.
  std::vector<kkt::test::PrintJob> Print(const std::function<bool()>& fn, bool* ok = nullptr) {
    size_t before = JobsWithRows(root_).size();
    PrintModeOn();
    bool r = fn();
    PrintModeOff();
    if (ok) *ok = r;
    SplitAll();
    auto jobs = JobsWithRows(root_);
    jobs.erase(jobs.begin(), jobs.begin() + (long)before);
    return jobs;
  }
  // The host output taken apart until none is left: its print data printed.
  static void SplitAll() {
    unsigned char buf[4096];
    for (int i = 0; i < 1000 && SplitHostAnswer(buf, sizeof buf) != -1; ++i) {
    }
  }
};

}  // namespace layouttest

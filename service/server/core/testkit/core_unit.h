// In-process fixture of the fiscal core alone, none of the rooms above it
// registered: a device root with a healthy image, the real host line, the
// core's host output taken by the fixture (its seams HostOutput,
// HostOutputPending and HostPrintRecord bound here for the test), and the core
// loop run in the test's own thread.  A test on it links kkt_core and its
// test kit only.  The core inside the whole service: core_fixture.h.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "core_frames.h"
#include "kkt_test.h"

namespace coretest {

class CoreUnitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    kept_ = core::seams;
    core::seams.HostOutput = [](const void* data, unsigned short len) {
      Taken().append(static_cast<const char*>(data), len);
      return 1;
    };
    core::seams.HostOutputPending = [] { return (uint32_t)Taken().size(); };
    // the record of a block comes just before its end marker
    core::seams.HostPrintRecord = [](const core::PrintRecord& r) {
      Taken() += RecordShown(r);
      return 1;
    };
    Taken().clear();
    MakeHealthyImage();
    ASSERT_TRUE(core::WriteCmosFile());
    core::HostLinkReset();
    core::CoreResetState();
    const uint8_t status[5] = {0x16, 0x12, 0x12, 0x12, 0x1A};
    for (int i = 0; i < 5; ++i) core::PrinterStatus[i] = status[i];
    if (core::TestParam1(0x80)) core::SetStateWord(core::kStWorkStarted);
    Taken().clear();
  }
  void TearDown() override {
    for (unsigned c = 1; c < 256; ++c) RestoreHandler((uint8_t)c);
    core::seams = kept_;
  }

  // Feeds bytes through the real host line, running the core after each.
  void Feed(const std::string& bytes) {
    for (unsigned char b : bytes) {
      core::HostReceiveByte(b);
      Run();
    }
  }
  // Runs core passes until nothing is left to do.
  void Run() {
    for (int i = 0; i < 100000 && core::CoreLoopPass(); ++i) {
    }
  }
  // Everything the core has sent since the last call (a print block's record
  // shown just before its end marker, as RecordShown says).
  std::string Output() {
    std::string out;
    out.swap(Taken());
    return out;
  }
  Answer Send(const std::string& frame) {
    Output();
    Feed(frame);
    return ParseAnswer(Output());
  }
  // Binds a test handler to a code for this test (what was bound comes back
  // in TearDown).
  void Install(uint8_t code, core::CommandHandler h) {
    if (!saved_[code].set) {
      saved_[code].set = true;
      saved_[code].h = core::FindHandler(code);
      saved_[code].name = core::BoundHandlerName(code);
    }
    ASSERT_TRUE(core::SetCommandHandler(code, h));
  }
  void Remove(uint8_t code) { Install(code, nullptr); }
  void RestoreHandler(uint8_t code) {
    if (saved_[code].set) core::SetCommandHandler(code, saved_[code].h, saved_[code].name);
    saved_[code].set = false;
  }

  static std::string& Taken() {
    static std::string taken;
    return taken;
  }

  kkt::test::DeviceRoot root_;
  core::Seams kept_;
  struct Saved {
    bool set = false;
    core::CommandHandler h = nullptr;
    const char* name = nullptr;
  } saved_[256];
};

}  // namespace coretest

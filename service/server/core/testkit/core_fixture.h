// In-process fixture of the fiscal core inside the whole service: every room
// registered (RegisterRooms), a device root with a healthy image, the real
// host line and the server's host answer buffer, and the core loop run in the
// test's own thread, byte by byte.  The core alone: core_unit.h.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "KxFrame.h"
#include "answer.h"
#include "cmd_table.h"
#include "core_frames.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "core_thread.h"
#include "dispatcher.h"
#include "frame_reader.h"
#include "hostline.h"
#include "kkt_startup.h"
#include "kkt_test.h"
#include "numbers.h"
#include "server_state.h"
#include "splitter.h"
#include "storage.h"

using namespace core;
using namespace server;

namespace coretest {

// An accepted code of the given table that takes no fields and has no
// handler once every room has registered its handlers (as in the service
// program); 0 when every such code has one.  Tests of the real process that
// need a code without a handler take it from here, so that they keep working
// while the handlers land.
inline uint8_t UnboundCode(HandlerTable table) {
  RegisterRooms();
  for (unsigned i = 0; i < kCommandCount; ++i) {
    uint8_t c = ListCommand[i];
    const CommandEntry* e = FindCommand(c);
    if (TableOf(c) == table && e->count == 0 && !e->prefix && e->fields[0] == 0 && !FindHandler(c)) return c;
  }
  return 0;
}

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRooms();
    CoreThreadCreated = true;
    MakeHealthyImage();
    ASSERT_TRUE(WriteCmosFile());
    HostLinkReset();
    CoreResetState();
    const uint8_t status[5] = {0x16, 0x12, 0x12, 0x12, 0x1A};
    for (int i = 0; i < 5; ++i) PrinterStatus[i] = status[i];
    if (TestParam1(0x80)) SetStateWord(kStWorkStarted);
    HostAnswerClear();
  }
  void TearDown() override {
    for (unsigned c = 1; c < 256; ++c) RestoreHandler((uint8_t)c);
    CoreThreadCreated = false;
  }

  // Feeds bytes through the real host line, running the core after each.
  void Feed(const std::string& bytes) {
    for (unsigned char b : bytes) {
      HostReceiveByte(b);
      Run();
    }
  }
  // Runs core passes until nothing is left to do.
  void Run() {
    for (int i = 0; i < 100000 && CoreLoopPass(); ++i) {
    }
  }
  // Everything the core has sent since the last call; the record of a print
  // block that does not go as its command says is shown just before the
  // block's end marker (kKeepOnlyShown, kPrintNowShown).
  std::string Output() {
    std::string out;
    unsigned char buf[kHostAnswerSize];
    size_t n;
    while ((n = HostAnswerPeek(buf, sizeof buf)) > 0) {
      size_t from = 0;
      for (const auto& [at, record] : HostAnswerRecords()) {
        if (at < 2 || at >= n) continue;
        out.append((const char*)buf + from, at - 2 - from);
        out += RecordShown(record);
        from = at - 2;
      }
      out.append((const char*)buf + from, n - from);
      HostAnswerDrop(n);
    }
    return out;
  }
  Answer Send(const std::string& frame) {
    Output();
    Feed(frame);
    return ParseAnswer(Output());
  }
  // Binds a test handler to a code for this test (the code's own handler,
  // if a room has bound one, comes back in TearDown).
  void Install(uint8_t code, CommandHandler h) {
    if (!saved_[code].set) {
      saved_[code].set = true;
      saved_[code].h = FindHandler(code);
      saved_[code].name = BoundHandlerName(code);
    }
    ASSERT_TRUE(SetCommandHandler(code, h));
  }
  // The code has no handler for this test, whatever the rooms have bound.
  void Remove(uint8_t code) { Install(code, nullptr); }
  void RestoreHandler(uint8_t code) {
    if (saved_[code].set) SetCommandHandler(code, saved_[code].h, saved_[code].name);
    saved_[code].set = false;
  }

  kkt::test::DeviceRoot root_;
  struct Saved {
    bool set = false;
    CommandHandler h = nullptr;
    const char* name = nullptr;
  } saved_[256];
};

}  // namespace coretest

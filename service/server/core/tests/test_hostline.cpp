// The emulated host line: real-time requests, the receive ring, the print
// ring's flush into the host answer buffer, and the wait of an idle core.
#include <gtest/gtest.h>

#include <thread>

#include "hostline.h"
#include "kkt_startup.h"
#include "server_state.h"
#include "splitter.h"

using namespace core;
using namespace server;

namespace {

// SetUp gives the five printer status bytes the distinct values 0x10 to 0x14, so an answer shows
// which one was sent: '5' returns 0x14, index 4.
class HostLine : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRooms();  // the core's output goes into the host answer buffer
    CoreThreadCreated = true;
    HostLinkReset();
    HostAnswerClear();
    for (int i = 0; i < 5; ++i) PrinterStatus[i] = (uint8_t)(0x10 + i);
  }
  void TearDown() override {
    HostAnswerClear();
    CoreThreadCreated = false;
  }
  static std::string Output() {
    unsigned char buf[kHostAnswerSize];
    size_t n = HostAnswerTake(buf, sizeof buf);
    return std::string(reinterpret_cast<char*>(buf), n);
  }
  // Drains the receive ring from the core's side: BPos is the read index, OldPos the write index,
  // and equal indexes mean empty. The mask wraps the index, so the ring size must be a power of
  // two.
  static std::string Ring() {
    std::string s;
    while (BPos != OldPos) {
      s += (char)ReceiveBuffer[BPos];
      BPos = (uint16_t)((BPos + 1) & (kReceiveRingSize - 1));
    }
    return s;
  }
};

TEST_F(HostLine, RealTimeRequests) {
  HostReceiveByte(0x10);
  HostReceiveByte('5');
  EXPECT_EQ(Output(), "\x14");
  EXPECT_FALSE(HostRingHasByte());

  // A DLE with an unknown second byte is handed on whole, in its original order, and gets no
  // answer.
  HostReceiveByte(0x10);
  HostReceiveByte('X');
  EXPECT_EQ(Ring(), "\x10X");
  EXPECT_EQ(Output(), "");

  // DLE DLE is no request: both go to the ring
  HostReceiveByte(0x10);
  HostReceiveByte(0x10);
  EXPECT_EQ(Ring(), "\x10\x10");

  CurMonState = 0x12;
  CurCmdState = 0x0E;
  PrinterStatus[0] = 0x16;  // bit 0x08 clear: the command state gets 0x20
  HostReceiveByte(0x10);
  HostReceiveByte('9');
  HostReceiveByte(0x10);
  HostReceiveByte('0');
  HostReceiveByte(0x10);
  HostReceiveByte('8');
  // '9' returns 0x12 and '0' returns 0x0E | 0x20 = 0x2E.
  EXPECT_EQ(Output(), "\x12\x2E\x12");
  PrinterStatus[0] = 0x1E;  // bit 0x08 set: cleared again
  HostReceiveByte(0x10);
  HostReceiveByte('0');
  EXPECT_EQ(Output(), "\x0E");

  PrintStoped = 0;
  Print_Ready = 0;
  is_cmdLowPower = 0;
  for (char c : {'6', '7', 'A'}) {
    HostReceiveByte(0x10);
    HostReceiveByte(c);
  }
  EXPECT_EQ(PrintStoped, 1);
  EXPECT_EQ(Print_Ready, 1);
  EXPECT_EQ(is_cmdLowPower, 1);
  EXPECT_EQ(Output(), "");
  EXPECT_FALSE(HostRingHasByte());
}

TEST_F(HostLine, RingFillsAndWraps) {
  // One slot stays unused so that a full ring differs from an empty one: 4095 free, and 95 after
  // 4000 bytes.
  EXPECT_EQ(HostRingFree(), kReceiveRingSize - 1);
  for (int i = 0; i < 4000; ++i) HostReceiveByte('a' + i % 20);
  EXPECT_EQ(HostRingFree(), 95);
  EXPECT_EQ(HBReady, 1);
  std::string got = Ring();
  ASSERT_EQ(got.size(), 4000u);
  // The write index goes from 4000 to 4200 & 4095 = 104.
  for (int i = 0; i < 200; ++i) HostReceiveByte('x');  // wraps past 4095
  EXPECT_EQ(OldPos, (4200 & (kReceiveRingSize - 1)));
  EXPECT_EQ(Ring(), std::string(200, 'x'));
}

TEST_F(HostLine, PrinterRingGoesToTheHostOutput) {
  const char text[] = "\x1b\x1b\x1bLINE\x1b\x1b\x1b";
  for (size_t i = 0; i < sizeof text - 1; ++i) {
    BufferPrinter[PosBufPrinter] = (unsigned char)text[i];
    // The write index and the length must advance together, because the flush relies on both.
    PosBufPrinter = (uint16_t)((PosBufPrinter + 1) & 1023);
    ++LenBufPrinter;
  }
  PBfinish = 0;
  HostFlushPrinter();
  EXPECT_EQ(LenBufPrinter, 0);
  EXPECT_EQ(PBfinish, 1);
  EXPECT_EQ(Output(), std::string(text, sizeof text - 1));
  int waiting = -1;
  HostSendBlock("abc", 3);
  EXPECT_EQ(HostLineStatus(nullptr, &waiting, 1), 0);
  EXPECT_EQ(waiting, 3);
  HostLineStatus(nullptr, &waiting, 0);
  EXPECT_EQ(waiting, 0);
}

TEST_F(HostLine, IdleCoreWaitsForInput) {
  EXPECT_FALSE(HostWaitInput(10));
  // The byte must come from a second thread, since this one is blocked in the wait. The thread is
  // joined before its object is destroyed, which would otherwise end the program.
  std::thread feeder([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    HostReceiveByte('Q');
  });
  EXPECT_TRUE(HostWaitInput(20000));
  feeder.join();
  EXPECT_EQ(Ring(), "Q");
}

}  // namespace

// The queue loop of the server with a stand-in for the fiscal core at the
// host-line interface: frames and substitutes, receipts and their files,
// bypass traffic that the core is too slow to read, held requests.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KxService.h"
#include "hostline.h"
#include "kkt_test.h"
#include "process_fixture.h"
#include "server_main.h"
#include "server_state.h"
#include "splitter.h"

using namespace core;
using namespace server;

namespace {

using namespace kkt::test;

const std::string M = "\x1b\x1b\x1b";

std::string Hex2(unsigned v) {
  const char* h = "0123456789ABCDEF";
  return std::string{h[(v >> 4) & 15], h[v & 15]};
}

std::string WithSum(std::string f, bool lower = false) {
  f += "0000";
  ServerWriteFrameSum(reinterpret_cast<unsigned char*>(&f[0]), (unsigned)f.size());
  if (lower)
    for (size_t i = f.size() - 4; i < f.size(); ++i) f[i] = (char)tolower(f[i]);
  return f;
}

std::string Frame(unsigned code, char id, const std::string& fields = "") {
  return WithSum("\x02" "QJXW" + std::string(1, id) + Hex2(code) + "\x1c" + fields + "\x03");
}

// An answer frame: header of 29 bytes (packet id, code, statuses, error pair,
// printer bytes), the fields, ETX and the sum.
std::string Answer(unsigned code, char id, unsigned err = 0, const std::string& fields = "") {
  std::string f = "\x02" + std::string(1, id) + Hex2(code) + "\x1c" "00" "\x1c" "0000" "\x1c" +
                  Hex2(err) + "00" "\x1c" "1612121218" "\x1c" + fields + "\x03";
  return WithSum(f);
}

// ---- the stand-in core ----------------------------------------------------
struct StandIn {
  std::mutex mu;
  std::string bytes;                 // every byte read from the ring
  std::vector<std::string> frames;   // complete frames
  std::function<void(const std::string&)> on_frame;
  std::function<void(unsigned char)> on_byte;
  std::atomic<bool> stop{false};
  std::atomic<bool> blocked{false};  // a long fiscal-drive command
};
StandIn g_core;

void* StandInMain(void*) {
  std::string cur;
  int tail = -1;
  while (!g_core.stop) {
    if (g_core.blocked || !HostRingHasByte()) {
      HostWaitInput(5);
      if (g_core.blocked) usleep(2000);
      continue;
    }
    unsigned char b = ReceiveBuffer[BPos];
    BPos = (uint16_t)((BPos + 1) & (kReceiveRingSize - 1));
    HBReady = 0;
    std::function<void(const std::string&)> handler;
    std::string done;
    {
      std::lock_guard<std::mutex> g(g_core.mu);
      g_core.bytes += (char)b;
      if (g_core.on_byte) g_core.on_byte(b);
      if (b == 0x02 && tail < 0) cur.clear();
      cur += (char)b;
      if (tail > 0 && --tail == 0) {
        done = cur;
        g_core.frames.push_back(cur);
        cur.clear();
        tail = -1;
        handler = g_core.on_frame;
      } else if (b == 0x03 && tail < 0) {
        tail = 4;
      }
    }
    if (!done.empty() && handler) handler(done);
  }
  return nullptr;
}

void Out(const std::string& s) { HostSendBlock(s.data(), (int)s.size()); }

// The default core: answers every frame with its code and packet id.
void AnswerEcho(const std::string& f) {
  Out(Answer(ServerHexCode(reinterpret_cast<const unsigned char*>(f.data()) + 6), f[5]));
}

class ServerLoop : public ::testing::Test {
 protected:
  static DeviceRoot* root;
  static Pty* pty;
  static std::thread* loop;
  static std::atomic<bool> loop_stop;
  static int queue;

  static void SetUpTestSuite() {
    root = new DeviceRoot();
    pty = new Pty();
    ASSERT_TRUE(pty->link_at(root->path("/dev/ttyS3")));
    static const ServerCoreHooks hooks = {nullptr, StandInMain, nullptr};
    ASSERT_EQ(ServerStart(&hooks), kServerStarted);
    queue = ServiceQueue;
    loop = new std::thread([] {
      HostAnswerSetQueueThread();
      while (!loop_stop) {
        int r = ServerLoopPass();
        if (r == 0) usleep(5000);
        if (r == 2) usleep(1000);
      }
    });
  }
  static void TearDownTestSuite() {
    loop_stop = true;
    loop->join();
    g_core.stop = true;
    pthread_join(CoreThread, nullptr);
    delete loop;
    delete pty;
    delete root;
  }
  void SetUp() override {
    std::lock_guard<std::mutex> g(g_core.mu);
    g_core.bytes.clear();
    g_core.frames.clear();
    g_core.on_frame = AnswerEcho;
    g_core.on_byte = nullptr;
    g_core.blocked = false;
    root->write_file("/dev/printer0.ctl", "");
  }

  void Send(long type, int kind, const std::string& data) {
    ASSERT_EQ(proctest::SendText(queue, type, kind, data, 0), 0);
  }
  std::string Receive(long type, int timeout_ms = 10000) { return proctest::ReceiveText(queue, type, timeout_ms, 2); }
  // Sends a frame and returns its answer (without the kind byte).
  std::string Command(const std::string& frame) {
    Send(KX_MSG_REQUEST, KX_KIND_CMD, frame);
    std::string a = Receive(KX_MSG_ANSWER);
    if (a == "<none>") return a;
    EXPECT_EQ(a[0], KX_KIND_CMD);
    return a.substr(1);
  }
  std::vector<std::string> Frames() {
    std::lock_guard<std::mutex> g(g_core.mu);
    return g_core.frames;
  }
  std::string Bytes() {
    std::lock_guard<std::mutex> g(g_core.mu);
    return g_core.bytes;
  }
  void OnFrame(std::function<void(const std::string&)> f) {
    std::lock_guard<std::mutex> g(g_core.mu);
    g_core.on_frame = std::move(f);
  }
  size_t PrintedRows() {
    size_t n = 0;
    for (const auto& j : printer_jobs(*root)) n += j.rows.size();
    return n;
  }
  std::string File(const char* fixed) { return root->exists(fixed) ? root->read_file(fixed) : "<none>"; }
};
DeviceRoot* ServerLoop::root;
Pty* ServerLoop::pty;
std::thread* ServerLoop::loop;
std::atomic<bool> ServerLoop::loop_stop{false};
int ServerLoop::queue = -1;

TEST_F(ServerLoop, FramesReachTheCoreOrItsSubstitute) {
  std::string a = Command(Frame(0x45, 'A'));
  EXPECT_EQ(a, Answer(0x45, 'A'));
  ASSERT_EQ(Frames().size(), 1u);
  EXPECT_EQ(Frames()[0], Frame(0x45, 'A'));

  // a receipt item while the paper is out never reaches the core
  root->write_file("/dev/printer0.ctl", "status=0x04\n");
  a = Command(Frame(0x11, 'K', "milk\x1c"));
  ASSERT_EQ(Frames().size(), 2u);
  EXPECT_EQ(Frames()[1], WithSum("\x02" "QJXW0" "70" "\x1c\x03"));
  ASSERT_GT(a.size(), 20u);
  EXPECT_EQ(a.substr(1, 3), "K11");
  EXPECT_EQ(a.substr(13, 4), "1900");  // error 25, paper out
  EXPECT_TRUE(ServerFrameSumOk(reinterpret_cast<const unsigned char*>(a.data()), (unsigned)a.size()));
  // printer states map to their errors
  const std::pair<const char*, const char*> states[] = {
      {"status=0x01\n", "1600"}, {"status=0x02\n", "1803"}, {"status=0x10\n", "1700"}};
  for (const auto& s : states) {
    root->write_file("/dev/printer0.ctl", s.first);
    a = Command(Frame(0x30, 'Z'));
    EXPECT_EQ(a.substr(13, 4), s.second) << s.first;
  }

  // a lower-case sum is no match: the frame goes to the core unchanged, unchecked
  root->write_file("/dev/printer0.ctl", "status=0x04\n");
  std::string lower = WithSum("\x02" "QJXWL11\x1cmilk\x1c\x03", true);
  Command(lower);
  EXPECT_EQ(Frames().back(), lower);
  // a wrong sum character too
  std::string bad = Frame(0x45, 'B');
  bad.back() = bad.back() == '0' ? '1' : '0';
  Command(bad);
  EXPECT_EQ(Frames().back(), bad);
  root->write_file("/dev/printer0.ctl", "");

  // 0x94 and 0x4F never reach the core; the answer carries the request's code and id
  for (unsigned code : {0x94u, 0x4Fu}) {
    a = Command(Frame(code, 'Q', "115200\x1c"));
    EXPECT_EQ(Frames().back(), WithSum("\x02" "QJXW0" "70" "\x1c\x03"));
    EXPECT_EQ(a.substr(1, 3), "Q" + Hex2(code));
    EXPECT_EQ(a.substr(13, 2), "00");
    EXPECT_TRUE(ServerFrameSumOk(reinterpret_cast<const unsigned char*>(a.data()), (unsigned)a.size()));
  }
}

TEST_F(ServerLoop, ReceiptIsPrintedAtItsCloseAndKeptForARepeat) {
  OnFrame([](const std::string& f) {
    unsigned code = ServerHexCode(reinterpret_cast<const unsigned char*>(f.data()) + 6);
    if (code == 0x10) Out(M + "HEADER\n" + M);
    if (code == 0x11) Out(M + "ITEM\n" + M);
    if (code == 0x14) Out(M + "TOTAL\n" + M);
    Out(Answer(code, f[5], code == 0x14 && f.find("FAIL") != std::string::npos ? 0x10 : 0));
  });
  size_t rows = PrintedRows();
  Command(Frame(0x10, 'a'));
  Command(Frame(0x11, 'b'));
  Command(Frame(0x12, 'c'));
  EXPECT_EQ(PrintedRows(), rows);  // nothing printed before the close
  EXPECT_EQ(File(kChequeFile), "HEADER\nITEM\n");
  // a failed close keeps the receipt for a retried close
  std::string a = Command(Frame(0x14, 'd', "FAIL\x1c"));
  EXPECT_EQ(a.substr(13, 2), "10");
  EXPECT_EQ(File(kChequeFile), "HEADER\nITEM\nTOTAL\n");
  EXPECT_EQ(PrintedRows(), rows);
  a = Command(Frame(0x14, 'e'));
  EXPECT_EQ(a.substr(13, 2), "00");
  EXPECT_GT(PrintedRows(), rows);
  EXPECT_EQ(File(kChequeCopyFile), "HEADER\nITEM\nTOTAL\nTOTAL\n");

  // repeat print of the pending receipt, and as a copy
  rows = PrintedRows();
  Send(KX_MSG_REQUEST, KX_KIND_CMD, "\x10" "8");
  EXPECT_EQ(Receive(KX_MSG_ANSWER), std::string("\x01\x00", 2));
  Send(KX_MSG_REQUEST, KX_KIND_CMD, "\x10" "C");
  EXPECT_EQ(Receive(KX_MSG_ANSWER), std::string("\x01\x00", 2));
  EXPECT_GT(PrintedRows(), rows);

  // after the files are gone the kept copy is used once
  unlink(root->path(kChequeFile).c_str());
  Send(KX_MSG_REQUEST, KX_KIND_CMD, "\x10" "8");
  EXPECT_EQ(Receive(KX_MSG_ANSWER), std::string("\x01\x00", 2));
  EXPECT_EQ(File(kChequeFile), "HEADER\nITEM\nTOTAL\nTOTAL\n");
  EXPECT_EQ(File(kChequeCopyFile), "<none>");

  // a new receipt starts clean; a cancelled one leaves nothing
  Command(Frame(0x10, 'f'));
  EXPECT_EQ(File(kChequeFile), "HEADER\n");
  Command(Frame(0x17, 'g'));
  EXPECT_EQ(File(kChequeFile), "<none>");
}

TEST_F(ServerLoop, BypassBytesWaitForRoomInTheRing) {
  g_core.blocked = true;  // the core is inside a 30 s fiscal-drive command
  std::string sent;
  for (int m = 0; m < 3; ++m) {
    std::string chunk(4096, 'a');
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = (char)('a' + (m * 7 + i) % 26);
    Send(KX_MSG_BYPASS_IN, -1, chunk);
    sent += chunk;
  }
  // the server takes them all off the queue, holding what the ring cannot take
  ASSERT_TRUE(wait_until([&] {
    struct msqid_ds ds;
    return msgctl(queue, IPC_STAT, &ds) == 0 && ds.msg_qnum == 0;
  }, 5000));
  // a command behind them waits its turn; the server still answers its own requests
  Send(KX_MSG_REQUEST, KX_KIND_CMD, Frame(0x45, 'H'));
  Send(KX_MSG_REQUEST, KX_KIND_PING, "");
  EXPECT_EQ(Receive(KX_MSG_ANSWER).size(), 6u);
  EXPECT_TRUE(wait_until([] { return HostRingFree() <= 1; }, 5000));
  usleep(100000);
  EXPECT_LE(HostRingFree(), 1);  // full, never overrun
  EXPECT_EQ(Bytes(), "");
  g_core.blocked = false;
  EXPECT_EQ(Receive(KX_MSG_ANSWER).substr(1), Answer(0x45, 'H'));
  EXPECT_EQ(Bytes(), sent + Frame(0x45, 'H'));
}

TEST_F(ServerLoop, BypassOutputAndRealTimeRequestsAcrossMessages) {
  {
    std::lock_guard<std::mutex> g(g_core.mu);
    g_core.on_byte = [](unsigned char b) {
      if (b == '\r') Out("OK\r\n");
    };
  }
  PrinterStatus[0] = 0x16;
  Send(KX_MSG_BYPASS_IN, -1, "H\x10");
  Send(KX_MSG_BYPASS_IN, -1, "1\r");
  std::string out;
  ASSERT_TRUE(wait_until([&] {
    std::string m = Receive(KX_MSG_BYPASS_OUT, 50);
    if (m != "<none>") out += m;
    return out.size() >= 5;
  }, 10000));
  EXPECT_EQ(out, "\x16" "OK\r\n");
  EXPECT_EQ(Bytes(), "H\r");
  // the next type-1 message ends bypass mode: answers are split again
  EXPECT_EQ(Command(Frame(0x45, 'J')), Answer(0x45, 'J'));
}

TEST_F(ServerLoop, PrintRequests) {
  size_t rows = PrintedRows();
  Send(KX_MSG_PRINT, KX_PRN_STREAM, "HELLO\n");
  std::string a = Receive(KX_MSG_ANSWER);
  ASSERT_EQ(a.size(), 17u);
  KX_PRN_ANSWER pa;
  memcpy(&pa, a.data() + 1, 16);
  EXPECT_EQ(pa.result, 0);
  EXPECT_EQ(pa.done, 1);
  EXPECT_GT(PrintedRows(), rows);
  // cheque mode 1 leaves the item lines out of the receipt file
  Send(KX_MSG_PRINT, KX_PRN_CHEQUE_MODE, std::string("\x01\x00\x00\x00\x00", 5));
  memcpy(&pa, Receive(KX_MSG_ANSWER).data() + 1, 16);
  EXPECT_EQ(pa.result, 0);
  OnFrame([](const std::string& f) {
    unsigned code = ServerHexCode(reinterpret_cast<const unsigned char*>(f.data()) + 6);
    Out(M + "L" + Hex2(code) + "\n" + M);
    Out(Answer(code, f[5]));
  });
  Command(Frame(0x10, 'a'));
  Command(Frame(0x11, 'b'));
  Command(Frame(0x12, 'c'));
  EXPECT_EQ(File(kChequeFile), "L10\nL12\n");
  Send(KX_MSG_PRINT, KX_PRN_CHEQUE_MODE, std::string("\x00\x00\x00\x00\x00", 5));
  Receive(KX_MSG_ANSWER);
  // DLE '7' clears the printed flag
  Send(KX_MSG_REQUEST, KX_KIND_CMD, "\x10" "7");
  usleep(50000);
  Send(KX_MSG_REQUEST, KX_KIND_PRN, "");
  memcpy(&pa, Receive(KX_MSG_ANSWER).data() + 1, 16);
  EXPECT_EQ(pa.printed, 0);
}

}  // namespace

// The PC bridge with the real service and the drive simulator: the test is
// the PC on a pseudo-terminal linked at the root's /dev/ttyUSB5 and reads
// what comes back byte by byte; the relay runs in its own thread as the
// dialog's callback would.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "KxInterface.h"
#include "fiscal_service.h"
#include "kkt/clock.h"
#include "kkt_test.h"
#include "svc_bridge.h"
#include "svc_real_ports.h"
#include "svc_runner.h"

namespace {

std::string FrameOf(KxCommand& c) { return std::string(c.GetBuffer(), c.GetLength()); }

// The answer frames in a byte stream, in order (the bytes between frames too).
std::vector<std::string> Frames(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != 0x02) {
      out.push_back(s.substr(i, 1));
      ++i;
      continue;
    }
    size_t e = s.find('\x03', i);
    if (e == std::string::npos || e + 5 > s.size()) {
      out.push_back(s.substr(i));
      break;
    }
    out.push_back(s.substr(i, e + 5 - i));
    i = e + 5;
  }
  return out;
}

int CodeOf(const std::string& f) { return f.size() > 7 ? KxCommand::HexToByte(f.data() + 2) : -1; }

class Bridge : public fiscaltest::FiscalService {
 protected:
  void SetUp() override {
    FiscalService::SetUp();
    if (HasFatalFailure()) return;
    Drive([](fiscaltest::Line& line) { ASSERT_NE(fiscaltest::RegisterDrive(line), 0u); });
    ASSERT_NO_FATAL_FAILURE(StartServer());
    KxInterface::msgQueue = -1;
    ASSERT_EQ(KxInterface::Init(), 0);
    ASSERT_TRUE(kkt::test::wait_until([] {
      KxCommand c;
      return c.CmdGetDateTime() > 0 && KxInterface::IO(c, 5000) == 0 && c.GetMainError() == 0;
    }, 30000, 200));
    Svc_BindPorts(Svc_KxPort(), nullptr);
    Svc_ResetCache();
  }
  void TearDown() override {
    Stop();
    if (fd_ >= 0) close(fd_);
    Svc_BindPorts(nullptr, nullptr);
    KxInterface::msgQueue = -1;
    FiscalService::TearDown();
  }
  // The port opened as the dialog opens it, the relay started.
  void Start() {
    std::string path;
    fd_ = Bridge_OpenPort(&path);
    ASSERT_GE(fd_, 0);
    EXPECT_EQ(path, root.path("/dev/ttyUSB5"));
    bridge.Reset(fd_);
    bridge.log = [this](const std::string& l) {
      std::lock_guard<std::mutex> g(logMutex);
      logText += l + "\n";
    };
    run = true;
    relay = std::thread([this] {
      while (run) bridge.Relay(500);
    });
  }
  void Stop() {
    run = false;
    if (relay.joinable()) relay.join();
  }
  void Send(const std::string& s) { ASSERT_TRUE(pc.write(s.data(), s.size())); }
  // What the PC reads until `frames` answer frames came (or the time ran out).
  std::string Read(size_t frames, int timeoutMs = 10000) {
    std::string got;
    const uint64_t start = kkt_now_ms();
    while (kkt_now_ms() - start < (uint64_t)timeoutMs) {
      auto b = pc.read(4096, 100);
      got.append(b.begin(), b.end());
      size_t n = 0;
      for (const auto& f : Frames(got)) n += f.size() > 7;
      if (n >= frames) break;
    }
    return got;
  }
  // The same bytes straight to the service, its kind-1 answers within 1 s.
  std::string Direct(const std::string& s, size_t frames) {
    KxInterface::Flush();
    KxInterface::SendCmdRequest(const_cast<char*>(s.data()), (unsigned)s.size());
    std::string got;
    const uint64_t start = kkt_now_ms();
    size_t n = 0;
    while (n < frames && kkt_now_ms() - start < 5000) {
      char b[4096];
      unsigned char kind = 0;
      int r = KxInterface::RecvResponse(&kind, b, sizeof b, 100);
      if (r >= 0 && kind == KX_KIND_CMD) {
        got.append(b, (size_t)r);
        ++n;
      }
    }
    return got;
  }
  // The newest job with rows in it (the printer keeps the next one open,
  // empty, while it waits).
  kkt::test::PrintJob LastPrinted() {
    auto jobs = kkt::test::printer_jobs(root);
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it)
      if (!it->rows.empty()) return *it;
    return {};
  }
  // The uploaded 16x8 picture somewhere in the job: row r has exactly the
  // dots of columns r and 8 + r, the box around it blank.
  static bool HasDiagonal(const kkt::test::PrintJob& j) {
    const int rows = (int)j.rows.size();
    auto dot = [&](int x, int y) { return x >= 0 && x < 384 && y >= 0 && y < rows && j.dot(x, y); };
    for (int y = 0; y + 8 <= rows; ++y)
      for (int x = 0; x + 16 <= 384; ++x) {
        bool same = true;
        for (int r = -1; r <= 8 && same; ++r)
          for (int c = -1; c <= 16 && same; ++c) {
            const bool want = r >= 0 && r < 8 && (c == r || c == 8 + r);
            same = dot(x + c, y + r) == want;
          }
        if (same) return true;
      }
    return false;
  }
  size_t DarkDots(const kkt::test::PrintJob& j) {
    size_t n = 0;
    for (const auto& r : j.rows)
      for (uint8_t b : r) n += (size_t)__builtin_popcount(b);
    return n;
  }

  kkt::test::Pty pc;
  bool linked = pc.link_at(root.path("/dev/ttyUSB5"));
  SvcBridge bridge;
  std::thread relay;
  std::atomic<bool> run{false};
  int fd_ = -1;
  std::mutex logMutex;
  std::string logText;
};

// Garbage, a frame with a wrong password and a real frame split across
// writes: only the real one goes on, and its answer, a DLE pair's and a
// NAK's come back as the service gives them to a client.
TEST_F(Bridge, FramesDlePairsAndNakAreRelayedByteExact) {
  ASSERT_TRUE(linked);
  ASSERT_NO_FATAL_FAILURE(Start());
  KxCommand serial;
  ASSERT_GT(serial.CmdGetSerialNo(), 0);
  const std::string frame = FrameOf(serial);
  std::string wrong = frame;
  wrong[1] = wrong[1] == 'Z' ? 'Y' : 'Z';
  Send("garbage\xFF" + wrong.substr(0, 9));
  Send(wrong.substr(9) + frame.substr(0, 5));
  kkt::test::wait_until([] { return false; }, 200);
  Send(frame.substr(5));
  std::string viaBridge = Read(1);
  std::vector<std::string> f = Frames(viaBridge);
  ASSERT_EQ(f.size(), 1u) << viaBridge;
  EXPECT_EQ(CodeOf(f[0]), 0x96);
  EXPECT_EQ(bridge.LastCommand(), 0x96);
  const std::string dle = "\x10\x35";
  Send(dle);
  std::string dleViaBridge;
  for (int i = 0; i < 20 && dleViaBridge.empty(); ++i) {
    auto b = pc.read(64, 100);
    dleViaBridge.append(b.begin(), b.end());
  }
  EXPECT_EQ(bridge.LastCommand(), 0x1035);
  Send("\x15");
  kkt::test::wait_until([&] { return bridge.LastCommand() == 0x1500; }, 5000);
  std::string nakViaBridge = Read(1, 2000);
  EXPECT_EQ(bridge.LastCommand(), 0x1500);
  Stop();
  // the same exchanges straight with the service
  EXPECT_EQ(viaBridge, Direct(frame, 1));
  EXPECT_FALSE(dleViaBridge.empty());
  std::string dleDirect;
  {
    KxInterface::Flush();
    KxInterface::SendCmdRequest(const_cast<char*>(dle.data()), 2);
    char b[64];
    unsigned char kind = 0;
    int r = KxInterface::RecvResponse(&kind, b, sizeof b, 2000);
    if (r > 0) dleDirect.assign(b, (size_t)r);
  }
  EXPECT_EQ(dleViaBridge, dleDirect);
  EXPECT_EQ(nakViaBridge, Direct("\x15", 1));
}

// The header upload: 0x4F width 2, height 1 waits for 16 bytes, answers the
// PC twice as 0x4F, installs a 16x8 BMP (62 + 8·4 − 2 bytes, 0600 in the 0700
// folder) as the service's header file, which the next header print
// carries (read back from the printer's jobs).
TEST_F(Bridge, GraphicHeaderUploadBecomesTheBmpHeader) {
  ASSERT_TRUE(linked);
  auto printHeader = [&] {
    const size_t jobs0 = kkt::test::printer_jobs(root).size();
    KxCommand h;
    ASSERT_GT(h.CmdPrintHeader(), 0);
    ASSERT_EQ(KxInterface::IO(h, 10000), 0);
    EXPECT_EQ(h.GetMainError(), 0);
    ASSERT_TRUE(kkt::test::wait_until([&] { return kkt::test::printer_jobs(root).size() > jobs0; }, 5000));
  };
  // the documents' header with its picture (option word 2, bit 0x02)
  KxCommand get;
  ASSERT_GT(get.CmdGetParams(), 0);
  ASSERT_EQ(KxInterface::IO(get, 5000), 0);
  KxCommand set;
  ASSERT_GT(set.CmdSetParams((uint16_t)get.GetFieldHexW(5), (uint16_t)(get.GetFieldHexW(6) | 0x02),
                             (uint16_t)get.GetFieldHexW(7)),
            0);
  ASSERT_EQ(KxInterface::IO(set, 5000), 0);
  ASSERT_EQ(set.GetMainError(), 0);
  ASSERT_NO_FATAL_FAILURE(printHeader());
  ASSERT_FALSE(LastPrinted().rows.empty());
  EXPECT_FALSE(HasDiagonal(LastPrinted()));
  ASSERT_NO_FATAL_FAILURE(Start());
  KxCommand up;
  ASSERT_GT(up.CmdSetGraphHeader(0, 2, 1), 0);
  Send(FrameOf(up));
  std::string first = Read(1);
  ASSERT_EQ(Frames(first).size(), 1u) << first;
  EXPECT_EQ(CodeOf(Frames(first)[0]), 0x4F);
  EXPECT_EQ(KxCommand::CheckPacket(Frames(first)[0].data(), (unsigned)Frames(first)[0].size()), 1);
  EXPECT_EQ(KxCommand::GetPacketMainError(Frames(first)[0].data(), (unsigned)Frames(first)[0].size()), 0);
  // column c (of 16, one band) has the one dot of bit 7 - c % 8: a diagonal
  std::string bitmap;
  for (int c = 0; c < 16; ++c) bitmap += (char)(0x80 >> (c % 8));
  // 15 bytes: not yet
  Send(bitmap.substr(0, 15));
  kkt::test::wait_until([] { return false; }, 700);
  struct stat st {};
  ASSERT_EQ(lstat(Bridge_GraphPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 15);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Send(bitmap.substr(15));
  std::string second = Read(1);
  ASSERT_EQ(Frames(second).size(), 1u) << second;
  EXPECT_EQ(second, first);
  // the BMP made of it is the service's header now (moved into its place)
  const std::string installed = root.path("/tmp/fiscal_header");
  ASSERT_TRUE(kkt::test::wait_until([&] {
    struct stat s {};
    return stat(installed.c_str(), &s) == 0 && s.st_size == 62 + 8 * 4 - 2;
  }, 5000)) << [&] {
    std::lock_guard<std::mutex> g(logMutex);
    return logText;
  }();
  ASSERT_EQ(stat(root.path("/home/user0/kkt/kktdata").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string bmp = root.read_file("/tmp/fiscal_header");
  ASSERT_EQ(bmp.size(), 92u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  auto u32 = [&](size_t o) {
    return (uint32_t)(uint8_t)bmp[o] | (uint32_t)(uint8_t)bmp[o + 1] << 8 | (uint32_t)(uint8_t)bmp[o + 2] << 16 |
           (uint32_t)(uint8_t)bmp[o + 3] << 24;
  };
  EXPECT_EQ(u32(2), 92u);
  EXPECT_EQ(u32(10), 62u);
  EXPECT_EQ(u32(18), 16u);
  EXPECT_EQ(u32(22), 8u);
  // the bottom row first (bit 0: columns 7 and 15), two bytes and padding;
  // the top row (bit 7: columns 0 and 8) last and unpadded
  EXPECT_EQ(bmp.substr(62, 4), std::string("\x01\x01\x00\x00", 4));
  EXPECT_EQ(bmp.substr(90), "\x80\x80");
  {
    std::lock_guard<std::mutex> g(logMutex);
    EXPECT_NE(logText.find("16x8"), std::string::npos) << logText;
  }
  Stop();
  // the next header the service prints carries it: the diagonal, centred
  ASSERT_NO_FATAL_FAILURE(printHeader());
  EXPECT_TRUE(HasDiagonal(LastPrinted()));
}

// An upload whose bytes stop short fails after the quiet time (main error
// 0x30 to the PC) and the frames that follow are frames again.
TEST_F(Bridge, StalledUploadEndsAndLaterFramesAreNotSwallowed) {
  ASSERT_TRUE(linked);
  ASSERT_NO_FATAL_FAILURE(Start());
  KxCommand up;
  ASSERT_GT(up.CmdSetGraphHeader(0, 2, 1), 0);
  Send(FrameOf(up));
  ASSERT_EQ(Frames(Read(1)).size(), 1u);
  Send(std::string(5, '\x0F'));
  std::string failed = Read(1, 6000);
  ASSERT_EQ(Frames(failed).size(), 1u) << failed;
  EXPECT_EQ(CodeOf(failed), 0x4F);
  EXPECT_EQ(KxCommand::GetPacketMainError(failed.data(), (unsigned)failed.size()), 0x30);
  EXPECT_EQ(KxCommand::CheckPacket(failed.data(), (unsigned)failed.size()), 1);
  KxCommand serial;
  ASSERT_GT(serial.CmdGetSerialNo(), 0);
  Send(FrameOf(serial));
  std::string answer = Read(1);
  ASSERT_EQ(Frames(answer).size(), 1u) << answer;
  EXPECT_EQ(CodeOf(answer), 0x96);
}

// Free-document data: an ESC ESC split across the 4096-byte boundary ends
// the data, which is printed once (as many rows as one direct print of it);
// the bridge's own header print never reaches the PC, a 0x1D of the PC's
// does; the option word of 0x4C is kept.
TEST_F(Bridge, PrintDataOnceHeaderAnswersAndTheOptionWord) {
  ASSERT_TRUE(linked);
  std::string text;
  while (text.size() < 4095) text += "LINE " + std::to_string(text.size()) + "\n";
  text.resize(4095);
  text.back() = '\n';
  auto rows = [&] {
    size_t n = 0;
    for (const auto& j : kkt::test::printer_jobs(root)) n += j.rows.size();
    return n;
  };
  ASSERT_NO_FATAL_FAILURE(Start());
  KxCommand free;
  ASSERT_GT(free.CmdNonFiscalFree(), 0);
  Send(FrameOf(free));
  std::string opened = Read(1);
  ASSERT_EQ(Frames(opened).size(), 1u) << opened;
  EXPECT_EQ(CodeOf(opened), 0x70);
  const size_t rows0 = rows();
  Send(text + "\x1B");
  ASSERT_TRUE(kkt::test::wait_until([&] { return bridge.Received() >= opened.size() * 0 + FrameOf(free).size() + 4096; }, 5000));
  kkt::test::wait_until([] { return false; }, 500);
  Send("\x1B");
  std::string after = Read(1, 10000);
  kkt::test::wait_until([] { return false; }, 2000);  // the bridge's own header print and its answer
  after += Read(5, 1000);
  for (const auto& f : Frames(after)) EXPECT_NE(CodeOf(f), 0x1D) << after;
  ASSERT_GE(Frames(after).size(), 1u);
  EXPECT_EQ(CodeOf(Frames(after)[0]), 0x70);
  // a 0x1D of the PC's own comes back
  KxCommand h;
  ASSERT_GT(h.CmdPrintHeader(), 0);
  Send(FrameOf(h));
  std::string header = Read(1);
  ASSERT_EQ(Frames(header).size(), 1u) << header;
  EXPECT_EQ(CodeOf(header), 0x1D);
  // the option word
  KxCommand get;
  ASSERT_GT(get.CmdGetParams(), 0);
  Stop();
  ASSERT_EQ(KxInterface::IO(get, 5000), 0);
  const uint16_t w1 = (uint16_t)get.GetFieldHexW(5), w2 = (uint16_t)get.GetFieldHexW(6),
                 w3 = (uint16_t)get.GetFieldHexW(7);
  ASSERT_NO_FATAL_FAILURE(Start());
  Svc_SetParamWord((uint16_t)~w1);
  KxCommand set;
  ASSERT_GT(set.CmdSetParams(w1, w2, w3), 0);
  Send(FrameOf(set));
  std::string setAnswer = Read(1);
  ASSERT_EQ(Frames(setAnswer).size(), 1u);
  EXPECT_EQ(KxCommand::GetPacketMainError(setAnswer.data(), (unsigned)setAnswer.size()), 0);
  EXPECT_EQ(Svc_ParamWord(), w1);
  Stop();
  // printed once: as many rows as the same data printed straight
  const size_t viaBridge = rows() - rows0;
  ASSERT_GT(viaBridge, 0u);
  (void)w3;
  const size_t rows1 = rows();
  KxCommand free2;
  ASSERT_GT(free2.CmdNonFiscalFree(), 0);
  ASSERT_EQ(KxInterface::IO(free2, 5000), 0);
  ASSERT_EQ(KxInterface::Print(text.data(), (unsigned)text.size(), 10000), 0);
  kkt::test::wait_until([] { return false; }, 1500);
  const size_t direct = rows() - rows1;
  EXPECT_GT(direct, 0u);
  EXPECT_LE(viaBridge, direct + 200) << "the data printed more than once";  // the header print adds its rows
  EXPECT_GE(viaBridge, direct);
}

// The data right behind their 0x70 frame, in one write: the frame's answer
// is not lost to the print requests, and the held one follows the data.
TEST_F(Bridge, PrintDataInTheFramesWriteKeepItsAnswer) {
  ASSERT_TRUE(linked);
  ASSERT_NO_FATAL_FAILURE(Start());
  KxCommand free;
  ASSERT_GT(free.CmdNonFiscalFree(), 0);
  Send(FrameOf(free) + "ONE LINE\n\x1B\x1B");
  std::string got = Read(2, 15000);
  std::vector<std::string> f = Frames(got);
  ASSERT_EQ(f.size(), 2u) << got;
  EXPECT_EQ(CodeOf(f[0]), 0x70);
  EXPECT_EQ(f[1], f[0]);
}

// A PC port at its end (the other side closed): the relay stops reading it
// and costs no CPU.
TEST_F(Bridge, PortAtItsEndStopsTheRelayWithoutSpinning) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  char name[64];
  ASSERT_EQ(ttyname_r(slave, name, sizeof name), 0);
  close(slave);
  unlink(root.path("/dev/ttyUSB5").c_str());  // no unit 5 here
  const std::string link = root.path("/dev/ttyUSB0");
  ASSERT_EQ(symlink(name, link.c_str()), 0);
  std::string path;
  fd_ = Bridge_OpenPort(&path);
  ASSERT_GE(fd_, 0);
  EXPECT_EQ(path, link);  // no ttyUSB5 here: unit 0
  bridge.Reset(fd_);
  close(master);
  run = true;
  relay = std::thread([this] {
    while (run) bridge.Relay(500);
  });
  ASSERT_TRUE(kkt::test::wait_until([&] { return bridge.PortGone(); }, 5000));
  timespec a{}, b{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  const uint64_t t0 = kkt_now_ms();
  kkt::test::wait_until([] { return false; }, 1500);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  const double cpu = (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9;
  const double wall = (double)(kkt_now_ms() - t0) / 1000.0;
  EXPECT_LT(cpu / wall, 0.2) << cpu << " s of CPU in " << wall << " s";
  Stop();
}

TEST(BridgeCodes, FrameCodeOfPairsAndFrames) {
  KxCommand c;
  ASSERT_GT(c.CmdGetSerialNo(), 0);
  EXPECT_EQ(Bridge_FrameCode(c.GetBuffer(), c.GetLength()), 0x96);
  EXPECT_EQ(Bridge_FrameCode("\x10\x35", 2), 0x1035);
  EXPECT_EQ(Bridge_FrameCode("\x15", 1), 0x1500);
  EXPECT_EQ(Bridge_FrameCode("\x02xyz", 4), -1);
}

}  // namespace

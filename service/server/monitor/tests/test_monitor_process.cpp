// The technological monitor through the real service process: a test plays
// the technician's console over the raw bypass messages of the service queue
// (command 0x93 sent as raw bytes, the console's texts read back), unloads and
// loads the core's files as Intel HEX, copies, views, runs the drive's service
// requests against the drive simulator, leaves the monitor and finds the core
// serving commands again; and a kill in the middle of a HEX load leaves the
// files whole.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "KxService.h"
#include "core_fixture.h"
#include "fnsim_client.h"
#include "journal.h"
#include "kkt/clock.h"
#include "process_fixture.h"

using namespace core;
using namespace coretest;
using namespace kkt::test;

namespace {

const std::string kPrompt = "\r\n-->";
const std::string kOk = " OK";
const std::string kFail = " \x8E\xE8\xA8\xA1\xAA\xA0";  // " Ошибка"
const std::string kLeft = "\033[1D";
constexpr size_t kJournalSize = 32767u * 256u;

std::string Hex2(uint8_t v) { return coretest::Hex2(v); }

// Intel HEX records of data at offset 0: a segment record (0xC000), 16-byte
// data records, the end record.
std::string HexImage(const std::string& data, int per_record = 16) {
  auto record = [](uint8_t type, uint16_t address, const std::string& bytes) {
    uint8_t sum = (uint8_t)(bytes.size() + (address >> 8) + (address & 0xFF) + type);
    std::string r = ":" + Hex2((uint8_t)bytes.size()) + Hex2((uint8_t)(address >> 8)) + Hex2((uint8_t)address) + Hex2(type);
    for (unsigned char c : bytes) {
      r += Hex2(c);
      sum = (uint8_t)(sum + c);
    }
    return r + Hex2((uint8_t)(0x100 - sum)) + "\r\n";
  };
  std::string out = record(2, 0, std::string("\xC0\x00", 2));
  for (size_t at = 0; at < data.size(); at += (size_t)per_record) {
    if (at && at % 65536 == 0) out += record(2, 0, std::string{'\xC0', (char)(at >> 16)});
    out += record(0, (uint16_t)at, data.substr(at, (size_t)per_record));
  }
  return out + ":00000001FF\r\n";
}

// The data of an unload: every record's checksum checked, data records in
// order; nullopt when a record is malformed or the end record is missing.
std::optional<std::string> ParseHex(const std::string& text, int* segments = nullptr) {
  std::string data;
  size_t at = 0;
  if (segments) *segments = 0;
  for (;;) {
    at = text.find(':', at);
    if (at == std::string::npos) return std::nullopt;
    auto byte = [&](size_t i) { return (uint8_t)std::stoul(text.substr(at + 1 + 2 * i, 2), nullptr, 16); };
    if (at + 11 > text.size()) return std::nullopt;
    uint8_t count = byte(0), type = byte(3);
    if (at + 11 + 2u * count > text.size()) return std::nullopt;
    uint8_t sum = 0;
    for (size_t i = 0; i < 5u + count; ++i) sum = (uint8_t)(sum + byte(i));
    if (sum != 0) return std::nullopt;
    if (type == 1) return data;
    if (type == 0)
      for (size_t i = 0; i < count; ++i) data.push_back((char)byte(4 + i));
    if (type == 2 && segments) ++*segments;
    at += 11 + 2u * count;
  }
}

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = (char)((i * 7 + seed + i / 251) & 0xFF);
  return s;
}

class MonitorProcess : public proctest::ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterRooms();
    MakeHealthyImage();
    ASSERT_TRUE(WriteCmosFile());
    root.write_file("/home/user0/kx/fn.txt", Pattern(256, 11));
  }
  void TearDown() override {
    if (server > 0 && pid_alive(server)) stop_pid(server);
    if (sim_.running()) sim_.stop();
  }
  // The drive simulator at the drive's line in place of the silent pty.
  void StartDrive(const std::vector<std::string>& extra = {}) {
    // one simulator on the line: the fixture's blank drive makes way for one
    // whose clock is the register's
    if (drive.running()) drive.stop();
    unlink(root.path("/dev/ttyS3").c_str());
    unlink(root.path("/dev/ttyS3.ctl").c_str());
    std::vector<std::string> args = {"--link", root.path("/dev/ttyS3"), "--log", root.path("/tmp/fnsim.log"),
                                     "--time", local_time_iso()};
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = Process::start(bin_path("fnsim"), args, root.path("/tmp/fnsim.out"));
    ASSERT_TRUE(wait_until([&] { return root.exists("/dev/ttyS3.ctl"); }, 10000));
  }
  // The printer's finished jobs (the open one has no picture yet).
  std::vector<PrintJob> Printed() {
    std::vector<PrintJob> done;
    for (auto& j : printer_jobs(root))
      if (access(j.png_path.c_str(), F_OK) == 0) done.push_back(std::move(j));
    return done;
  }
  // Starts the service; once the core answers, waits for the start-up slip
  // (slip) so that the console starts on a quiet line.
  void StartServer(bool slip = true) {
    size_t printed = Printed().size();
    // the drive's start-up check runs before the service answers
    ASSERT_NO_FATAL_FAILURE(proctest::StartCoreService(root, &queue, &server));
    if (slip) {
      ASSERT_TRUE(wait_until([&] { return Printed().size() > printed; }, 30000)) << "no start-up slip";
    }
    out_.clear();
    mark_ = 0;
  }
  void PowerCut() { proctest::PowerCutService(&server, queue); }

  // ---- the command channel ----
  std::string Request(const std::string& data, int timeout_ms = 10000) {
    EXPECT_EQ(proctest::SendText(queue, KX_MSG_REQUEST, KX_KIND_CMD, data, IPC_NOWAIT), 0);
    std::string t = proctest::ReceiveText(queue, KX_MSG_ANSWER, timeout_ms, 2);
    return t == "<none>" ? t : t.substr(1);
  }
  std::string Rt(char c) { return Request(std::string{DLE, c}, 10000); }

  // ---- the console: raw bytes in, raw output back ----
  // (while the queue is full the console goes on reading, as a terminal does)
  void Type(const std::string& s) {
    for (size_t at = 0; at < s.size(); at += KX_MSG_TEXT_MAX) {
      std::string part = s.substr(at, KX_MSG_TEXT_MAX);
      ASSERT_TRUE(wait_until([&] {
        if (proctest::SendText(queue, KX_MSG_BYPASS_IN, -1, part, IPC_NOWAIT) == 0) return true;
        Pump();
        return false;
      }, 20000, 1));
    }
  }
  void Pump() {
    KX_SERVICE_MSG m;
    for (;;) {
      ssize_t n = msgrcv(queue, &m, KX_MSG_TEXT_MAX, KX_MSG_BYPASS_OUT, IPC_NOWAIT);
      if (n < 0) return;
      out_.append(reinterpret_cast<char*>(kx_msg_text(&m)), (size_t)n);
    }
  }
  // The console's output from the last mark up to and with `what`.
  std::string Until(const std::string& what, int timeout_ms = 20000) {
    size_t pos = std::string::npos;
    wait_until([&] {
      Pump();
      pos = out_.find(what, mark_);
      return pos != std::string::npos;
    }, timeout_ms, 1);
    if (pos == std::string::npos) {
      struct msqid_ds ds {};
      msgctl(queue, IPC_STAT, &ds);
      ADD_FAILURE() << "no \"" << what << "\" in: " << out_.substr(mark_) << " (queue: " << ds.msg_qnum
                    << " messages, " << ds.msg_cbytes << " bytes) total " << out_.size();
      return "<none>";
    }
    std::string got = out_.substr(mark_, pos + what.size() - mark_);
    mark_ = pos + what.size();
    return got;
  }
  // What arrives within ms after the mark (for "nothing more comes").
  std::string Quiet(int ms) {
    kkt_sleep_ms((unsigned)ms);
    Pump();
    std::string got = out_.substr(mark_);
    mark_ = out_.size();
    return got;
  }
  // Types a command and returns its output up to the next prompt.
  std::string Command(const std::string& keys, int timeout_ms = 20000) {
    Type(keys);
    std::string got = Until(kPrompt, timeout_ms);
    return got.size() >= kPrompt.size() ? got.substr(0, got.size() - kPrompt.size()) : got;
  }
  // Command 0x93 typed on the console: its answer frame, then the monitor's
  // help and prompt.  before: what the console saw ahead of the frame.
  void EnterMonitor(std::string* before = nullptr) {
    Type(Frame(0x93, {}));
    std::string got = Until(kPrompt);
    size_t stx = got.find('\x02');
    ASSERT_NE(stx, std::string::npos) << got;
    if (before) *before = got.substr(0, stx);
    got.erase(0, stx);
    Answer a = ParseAnswer(got.substr(0, got.find('\x03') + 5));
    ASSERT_TRUE(a.sum_ok) << got;
    ASSERT_EQ(a.code(), 0x93);
    ASSERT_EQ(a.error(), 0);
    ASSERT_NE(got.find("Q     - \x82\xEB\xE5\xAE\xA4 \xA8\xA7 \xAC\xAE\xAD\xA8\xE2\xAE\xE0\xA0/ Monitor Exit\r\n"),
              std::string::npos)
        << got;
  }
  void LeaveMonitor() {
    Type("Q");
    Until("Q");
    ASSERT_TRUE(wait_until([&] { return Rt('9') == std::string(1, '\x12'); }, 5000, 20));
    // the core serves commands again, on the command channel
    Answer a = ParseAnswer(Request(Frame(0x95, {}, '"')));
    ASSERT_TRUE(a.sum_ok) << a.raw;
    EXPECT_EQ(a.error(), 0);
    EXPECT_EQ(Rt('9'), std::string(1, '\x12'));
  }
  // The unload of image n: the data of its records.
  // A console that reads nothing for pause_ms loses none of it.
  std::string Unload(int n, int* segments = nullptr, int pause_ms = 0) {
    Type("UH");
    Until("\r\nFlash N [0,1,2,3]:");
    Type("0" + std::to_string(n));
    Until("\r\n\x82\xEB\xA3\xE0\xE3\xA7\xAA\xA0 \xA2 hex-\xE4\xA0\xA9\xAB ");
    Type("\n");
    if (pause_ms) kkt_sleep_ms((unsigned)pause_ms);
    std::string got = Command("");
    EXPECT_EQ(got.substr(got.size() - 16), ":00000001FF\n\r" + kOk) << got.substr(0, 200);
    auto data = ParseHex(got, segments);
    EXPECT_TRUE(data.has_value()) << got.substr(0, 200);
    return data.value_or("");
  }
  // A HEX load into file n: the console's verdict after the records.
  std::string Load(int n, const std::string& hex) {
    Type("LH");
    Until("\r\nFlash N [0,1,2,3]:");
    Type("0" + std::to_string(n));
    Until("\x87\xA0\xA3\xE0\xE3\xA6\xA0\xA9\xE2\xA5...");
    return Command(hex);
  }
  std::string File(const char* fixed) { return root.read_file(fixed); }

  Process sim_;
  std::string out_;
  size_t mark_ = 0;
};

TEST_F(MonitorProcess, ConsoleRunsInsideCommand93AndTheCoreServesAfterIt) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(EnterMonitor());
  // the real-time request still answers: the monitor runs, entered by 0x93
  Type(std::string{DLE, '9'});
  EXPECT_EQ(Until("\x1E"), "\x1E");
  // while it runs, the bytes are console input, not frames
  std::string help = Command("?");
  EXPECT_EQ(help.substr(0, 3), "?\r\n") << help;
  EXPECT_NE(help.find("XN    - "), std::string::npos);
  // a command frame on the command channel is not console input: its letters
  // ("XE" erases a test drive, "HC" resets the image) never reach the console,
  // it is not answered, and the console goes on
  std::string frame = Frame(0x66, {"1A00", "3C00", "0A00", "1400", "MAX EXPRESS HC"});
  EXPECT_EQ(proctest::SendText(queue, KX_MSG_REQUEST, KX_KIND_CMD, frame, IPC_NOWAIT), 0);
  EXPECT_EQ(proctest::ReceiveText(queue, KX_MSG_ANSWER, 1000, 5), "<none>");
  EXPECT_EQ(Quiet(200), "");
  // an unknown letter, digits and a lone "U" followed by another letter do nothing
  EXPECT_EQ(Command("Z"), "Z");
  EXPECT_EQ(Command("UX"), "UX");
  // "S" "V": the device information
  std::string sv = Command("SV");
  EXPECT_EQ(sv.substr(0, 10), "SV011010\r\n") << sv;
  EXPECT_NE(sv.find("\r\nSerial No:"), std::string::npos);
  EXPECT_NE(sv.find("\r\nReg No:"), std::string::npos);
  EXPECT_NE(sv.find("\r\nINN No:"), std::string::npos);
  LeaveMonitor();
  // and it can be entered again
  out_.clear();
  mark_ = 0;
  Type(std::string(1, NAK));  // bypass mode again (a NAK alone is answered with the last answer)
  Quiet(200);
  ASSERT_NO_FATAL_FAILURE(EnterMonitor());
  LeaveMonitor();
}

// The console types as soon as the service answers, long before the core
// prints its start-up slip (the drive answers the start-up check late): the
// slip goes to the printer whole, and the console sees only the monitor.
TEST_F(MonitorProcess, TheStartUpSlipGoesToThePrinterWhenTheConsoleCameFirst) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  std::vector<PrintJob> jobs = Printed();
  ASSERT_EQ(jobs.size(), 1u);
  size_t slip_rows = jobs[0].rows.size();
  EXPECT_GT(slip_rows, 0u);
  PowerCut();
  // the first status query is the service's before it answers; the second,
  // the core's start-up check before its slip, is answered late
  ASSERT_EQ(control_line(root.path("/dev/ttyS3.ctl"), "fault delay cmd=0x30 nth=2 ms=1500").substr(0, 2), "ok");
  ASSERT_NO_FATAL_FAILURE(StartServer(false));
  std::string before;
  ASSERT_NO_FATAL_FAILURE(EnterMonitor(&before));
  EXPECT_EQ(before, "");
  ASSERT_TRUE(wait_until([&] { return Printed().size() == 2; }, 20000));
  EXPECT_EQ(Printed()[1].rows.size(), slip_rows);
  LeaveMonitor();
}

TEST_F(MonitorProcess, HexUnloadOfEachFileIsTheFilesBytes) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(EnterMonitor());
  // a journal with data: loaded first, so that its unload has 20 blocks
  std::string journal = Pattern(20 * 256, 5);
  ASSERT_EQ(Load(1, HexImage(journal)).substr(0), kOk);
  std::string fn = File("/home/user0/kx/fn.txt");
  ASSERT_EQ(fn.size(), 256u);
  EXPECT_EQ(Unload(0), fn);
  std::string skl = File("/home/user0/kx/skl.txt");
  ASSERT_EQ(skl.size(), kJournalSize);
  EXPECT_EQ(skl.substr(0, journal.size()), journal);
  // the journal up to its first empty block after the first 16
  EXPECT_EQ(Unload(1), skl.substr(0, journal.size()));
  std::string cmos = File("/home/user0/kx/cmos.txt");
  ASSERT_EQ(cmos.size(), cmos::kSize);
  int segments = 0;
  // the whole image (about 100 KB of records, more than the queue holds while
  // the console does not read), its last block 216 bytes
  EXPECT_EQ(Unload(2, &segments, 1500), cmos);
  EXPECT_EQ(segments, 1);
  EXPECT_EQ(Unload(3), cmos);
  // the core's memory image: the registration record first
  EXPECT_EQ(Unload(4).size(), 1192u + 36 + 260 + 1200 + 1200);
  LeaveMonitor();
}

TEST_F(MonitorProcess, HexLoadCommitsWholeImagesTheCoreTakesUp) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(EnterMonitor());
  // fn.txt: the whole file
  std::string fn = Pattern(256, 99);
  EXPECT_EQ(Load(0, HexImage(fn, 32)), kOk);
  EXPECT_EQ(File("/home/user0/kx/fn.txt"), fn);
  // the CMOS image with new user data: the core's own image changes with the file
  std::string cmos = File("/home/user0/kx/cmos.txt");
  for (int i = 0; i < 4; ++i) cmos[cmos::kUserData + i] = (char)(0xA0 + i);
  EXPECT_EQ(Load(2, HexImage(cmos)), kOk);
  EXPECT_EQ(File("/home/user0/kx/cmos.txt"), cmos);
  // a partial load fills whole blocks: the rest of its last block is blank
  std::string skl = File("/home/user0/kx/skl.txt");
  std::string part = Pattern(256 + 40, 3);
  EXPECT_EQ(Load(1, HexImage(part)), kOk);
  std::string now = File("/home/user0/kx/skl.txt");
  ASSERT_EQ(now.size(), kJournalSize);
  EXPECT_EQ(now.substr(0, part.size()), part);
  EXPECT_EQ(now.substr(part.size(), 512 - part.size()), std::string(512 - part.size(), '\xFF'));
  EXPECT_EQ(now.substr(512), skl.substr(512));
  LeaveMonitor();
  Answer a = ParseAnswer(Request(Frame(0x82, {"00", "04"}, '#')));
  ASSERT_TRUE(a.sum_ok) << a.raw;
  ASSERT_EQ(a.error(), 0);
  ASSERT_GE(a.fields.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(a.fields.begin() + 5, a.fields.begin() + 9),
            (std::vector<std::string>{"A0", "A1", "A2", "A3"}));
}

TEST_F(MonitorProcess, HexLoadRefusesBadRecordsAndWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(EnterMonitor());
  // every record holds "AD" and "DB": at the prompt they would open the
  // drawer and start a view, so the rest of a refused load must not get there
  std::string letters;
  for (int i = 0; i < 16; ++i) letters += std::string("\xAD\xDB\x5A\x5A", 4);
  std::string good = HexImage(letters);
  std::string bad_sum = good;
  bad_sum[bad_sum.find("\r\n", 20) - 1] ^= 1;  // the first data record's checksum
  struct Case {
    const char* what;
    int file;
    std::string hex;
  };
  const Case cases[] = {
      {"checksum", 0, bad_sum},
      {"past fn.txt's 256 bytes", 0, HexImage(Pattern(272, 2))},
      {"past the CMOS image", 2, HexImage(Pattern(cmos::kSize + 16, 2))},
      // its settings (the transfer password among them) would be taken as
      // they are: every frame would then be refused as a wrong password
      {"a CMOS image whose start is damaged", 2, HexImage(Pattern(4096, 5))},
      {"start past the file", 0, ":02000002C001" + Hex2((uint8_t)(0x100 - 0xC5)) + "\r\n" + good.substr(17)},
      {"no start record", 0, good.substr(17)},
      {"segment not C0", 0, ":02000002C100" + Hex2((uint8_t)(0x100 - 0xC5)) + "\r\n" + good.substr(17)},
      {"not hex", 0, ":10000000ZZ" + good.substr(28)},
      {"unknown type", 0, good.substr(0, 17) + ":0000000AF6\r\n:00000001FF\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string fn = File("/home/user0/kx/fn.txt");
    std::string cmos = File("/home/user0/kx/cmos.txt");
    EXPECT_EQ(Load(c.file, c.hex), kFail);
    EXPECT_EQ(Quiet(300), "");
    EXPECT_EQ(File("/home/user0/kx/fn.txt"), fn);
    EXPECT_EQ(File("/home/user0/kx/cmos.txt"), cmos);
  }
  // the file number field takes 0..3 only: "04" is asked again
  Type("LH");
  Until("\r\nFlash N [0,1,2,3]:");
  Type("04");
  EXPECT_EQ(Until("04" + kLeft + kLeft), "00" + kLeft + kLeft + "04" + kLeft + kLeft);
  Type("00");
  Until("\x87\xA0\xA3\xE0\xE3\xA6\xA0\xA9\xE2\xA5...");
  std::string fn = Pattern(256, 42);
  EXPECT_EQ(Command(HexImage(fn)), kOk);
  EXPECT_EQ(File("/home/user0/kx/fn.txt"), fn);
  LeaveMonitor();
}

TEST_F(MonitorProcess, CopyStaysInsideBothFiles) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(EnterMonitor());
  std::string journal = Pattern(20 * 256, 8);
  ASSERT_EQ(Load(1, HexImage(journal)), kOk);
  std::string fn = File("/home/user0/kx/fn.txt");
  // fn.txt into the journal: one block, the journal keeps its size and the rest
  std::string got = Command("GF0001");
  EXPECT_EQ(got, "GF" + kLeft + kLeft + "Move Flash\r\n FROM:00" + kLeft + kLeft + "00\r\n TO:00" + kLeft + kLeft +
                     "01\r\n0000" + kLeft + kLeft + kLeft + kLeft + "0000\r\n" + kOk);
  std::string skl = File("/home/user0/kx/skl.txt");
  ASSERT_EQ(skl.size(), kJournalSize);
  EXPECT_EQ(skl.substr(0, 256), fn);
  EXPECT_EQ(skl.substr(256, journal.size() - 256), journal.substr(256));
  // the journal into fn.txt: only what fn.txt holds
  got = Command("GF0100");
  EXPECT_NE(got.find("0000\r\n" + kOk), std::string::npos) << got;
  EXPECT_EQ(File("/home/user0/kx/fn.txt"), skl.substr(0, 256));
  // equal numbers copy nothing
  EXPECT_EQ(Command("GF0202").find("\r\n0000"), std::string::npos);
  LeaveMonitor();
}

TEST_F(MonitorProcess, ViewsShowWhatTheyNameAndNothingPastIt) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(EnterMonitor());
  std::string cmos = File("/home/user0/kx/cmos.txt");
  std::string fn = File("/home/user0/kx/fn.txt");
  auto dump = [](const std::string& prompt, const std::string& address, const std::string& bytes, bool chars) {
    std::string s = prompt + address + " ";
    for (unsigned char b : bytes) s += " " + Hex2(b);
    if (chars) {
      s += "  ";
      for (unsigned char b : bytes) {
        bool dot = b == 0 || (b >= 7 && b <= 19) || b == 26 || b == 27 || (b >= 29 && b <= 31);
        s += dot ? '.' : (char)b;
      }
    }
    return s + "\r\n";
  };
  // "D" "B", CMOS from 0x0000, 0x20 bytes: two lines with their characters
  std::string got = Command("DBC0000" "0020");
  std::string want = dump("CMOS:", "0000", cmos.substr(0, 16), true) + dump("CMOS:", "0010", cmos.substr(16, 16), true);
  EXPECT_NE(got.find("\r\n \x97\xA8\xE1\xAB\xAE:"), std::string::npos);
  EXPECT_EQ(got.substr(got.size() - want.size()), want) << got;
  // "D" "S", trace from 0x0008, 3 bytes: one short line, no characters
  got = Command("DST0008" "0003");
  want = "Trace:0008  " + Hex2((uint8_t)cmos[cmos::kState + 8]) + " " + Hex2((uint8_t)cmos[cmos::kState + 9]) + " " +
         Hex2((uint8_t)cmos[cmos::kState + 10]) + "\r\n";
  EXPECT_EQ(got.substr(got.size() - want.size()), want) << got;
  // fn.txt from 0xF0, 0x20 bytes: cut at its end (16 bytes)
  got = Command("DSF000000F0" "0020");
  want = dump("FN:", "000000F0", fn.substr(0xF0, 16), false);
  EXPECT_EQ(got.substr(got.size() - want.size()), want) << got;
  // channel 1 (the journal) by "S"
  got = Command("DSS01000000000010");
  std::string skl = File("/home/user0/kx/skl.txt");
  want = dump("SKL:", "00000000", skl.substr(0, 16), false);
  EXPECT_EQ(got.substr(got.size() - want.size()), want) << got;
  // addresses past the end are refused; the files keep their sizes
  for (const char* keys : {"DBF00000100" "0010", "DBC88D8" "0010", "DBTFFFF" "0001", "DBMFFFF" "0001",
                           "DBR00FFFFFF" "0001"}) {
    SCOPED_TRACE(keys);
    got = Command(keys);
    EXPECT_EQ(got.substr(got.size() - kFail.size()), kFail) << got;
  }
  EXPECT_EQ(File("/home/user0/kx/fn.txt"), fn);
  // "H" "P" would write past fn.txt's end: refused, the file untouched
  EXPECT_EQ(Command("HP"), "HP" + kFail);
  EXPECT_EQ(File("/home/user0/kx/fn.txt"), fn);
  // raw memory: words of the core's memory image
  got = Command("DBR00000000" "0002");
  EXPECT_NE(got.find("REG  00000000  "), std::string::npos) << got;
  EXPECT_NE(got.find("REG  00000004  "), std::string::npos) << got;
  // a long dump stops at ESC
  Type("DBS01" "00000000" "FFFF");
  Until("SKL:00000010 ");
  Type("\x1B");
  got = Until(kPrompt);
  EXPECT_LT(got.size(), 60000u);
  LeaveMonitor();
}

TEST_F(MonitorProcess, DriveServiceRequests) {
  ASSERT_NO_FATAL_FAILURE(StartDrive());
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(EnterMonitor());
  std::string got = Command("XS");
  EXPECT_EQ(got.substr(0, 2 + 2 * kLeft.size()), "XS" + kLeft + kLeft) << got;
  size_t rx = got.find("Receive: \r\n04");
  size_t tx = got.find("Transmit: \r\n04");
  ASSERT_NE(rx, std::string::npos) << got;
  ASSERT_NE(tx, std::string::npos) << got;
  EXPECT_LT(rx, tx);
  // the status record: 36 bytes, a line break after 32
  std::string status = got.substr(rx + 11, tx - rx - 11);
  EXPECT_EQ(status.size(), 72u + 4) << status;
  EXPECT_EQ(got.substr(got.size() - 6), "\r\n " + kOk) << got;
  got = Command("XV");
  EXPECT_NE(got.find("Receive: \r\n04"), std::string::npos) << got;
  EXPECT_EQ(got.substr(got.size() - 6), "\r\n " + kOk) << got;
  // a letter that names no request
  got = Command("XQ");
  EXPECT_EQ(got.substr(got.size() - kFail.size() - 2), "\r\n" + kFail) << got;
  LeaveMonitor();
}

// "H" "C" and "H" "M" re-initialise the image (after the drive's state is
// loaded again); each is written whole before " OK".
TEST_F(MonitorProcess, ResetsOfTheImage) {
  memcpy(CMOS + cmos::kHeaderLines, "MONITOR TEST", 12);
  CmosSetDW(cmos::kSettingsSum, CmosRegionSum(0));
  ASSERT_TRUE(WriteCmosFile());
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(EnterMonitor());
  ASSERT_NE(File("/home/user0/kx/cmos.txt").find("MONITOR TEST"), std::string::npos);
  for (const char* keys : {"HC", "HM"}) {
    SCOPED_TRACE(keys);
    std::string got = Command(keys, 120000);  // the drive's time-outs when the sync asks the silent line
    ASSERT_EQ(got.substr(got.size() - kOk.size()), kOk) << got;
    EXPECT_NE(got.find("\x8F\xE0\xAE\xE1\xAC\xAE\xE2\xE0 \x94\x8F:/Check FM: "), std::string::npos) << got;
    std::string cmos = File("/home/user0/kx/cmos.txt");
    ASSERT_EQ(cmos.size(), cmos::kSize);
    EXPECT_EQ(cmos.find("MONITOR TEST"), std::string::npos);  // the settings are the defaults again
    memcpy(CMOS, cmos.data(), cmos::kSize);
    EXPECT_TRUE(CheckCmosRegion(0) && CheckCmosRegion(1) && CheckCmosRegion(2));
  }
  LeaveMonitor();
}

// A kill of the service at any moment of a HEX load of the journal: the
// journal's file is the old one, whole (or, once the end record was taken,
// the old or the new one, never a mix), and the core starts again.
TEST_F(MonitorProcess, KillDuringAHexLoadLeavesTheFilesWhole) {
  std::string image = Pattern(64 * 256, 77);
  std::string hex = HexImage(image);
  const double points[] = {0.1, 0.5, 0.9, 1.0};
  for (double point : points) {
    SCOPED_TRACE(point);
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(EnterMonitor());
    std::string skl = File("/home/user0/kx/skl.txt");
    std::string cmos = File("/home/user0/kx/cmos.txt");
    ASSERT_EQ(skl.size(), kJournalSize);
    Type("LH");
    Until("\r\nFlash N [0,1,2,3]:");
    Type("01");
    Until("\x87\xA0\xA3\xE0\xE3\xA6\xA0\xA9\xE2\xA5...");
    size_t cut = (size_t)(hex.size() * point);
    for (size_t at = 0; at < cut; at += 1024) {
      Type(hex.substr(at, std::min<size_t>(1024, cut - at)));
      kkt_sleep_ms(2);
    }
    if (point < 1.0) kkt_sleep_ms(50);
    PowerCut();
    std::string now = File("/home/user0/kx/skl.txt");
    ASSERT_EQ(now.size(), kJournalSize);
    if (point < 1.0) {
      EXPECT_TRUE(now == skl) << "the journal changed before its load ended";
    } else {
      std::string loaded = skl;
      loaded.replace(0, image.size(), image);
      EXPECT_TRUE(now == skl || now == loaded) << "the journal is neither the old nor the new one";
    }
    EXPECT_EQ(File("/home/user0/kx/cmos.txt"), cmos);
    EXPECT_EQ(File("/home/user0/kx/fn.txt").size(), 256u);
  }
  ASSERT_NO_FATAL_FAILURE(StartServer());
  EXPECT_EQ(Rt('9'), std::string(1, '\x12'));
}

// The drive's service requests and the journal's repairs on a register
// whose drive is registered (through the simulator's own client, before the
// service has the line).
class MonitorRegistered : public MonitorProcess {
 protected:
  void SetUp() override {
    MonitorProcess::SetUp();
    if (HasFatalFailure()) return;
    SeedImage();
  }
  // A sound image with an empty journal at its first block.
  void SeedImage() {
    MakeHealthyImage();
    memset(CMOS + ej::kSegmentTable, 0xFF, 256);
    JournalSetStorage(nullptr);
    ASSERT_TRUE(JournalInit(true));
    ASSERT_TRUE(WriteCmosFile());
  }
  void Register(const std::vector<std::string>& sim_args = {}) {
    ASSERT_NO_FATAL_FAILURE(StartDrive(sim_args));
    fnsim_test::Line line(root.path("/dev/ttyS3"));
    ASSERT_TRUE(line.is_open());
    ASSERT_EQ(fnsim_test::register_drive(line), 1u);
  }
  // A second registration, a change of parameters with a new address.
  void Reregister(const std::string& address) {
    using namespace fnsim_test;
    Line line(root.path("/dev/ttyS3"));
    ASSERT_TRUE(line.is_open());
    ASSERT_TRUE(line.request(0x02, {2}).ok());
    Bytes tl = cat({tlv_text(1048, "OOO ROMASHKA"), tlv_text(1009, address), tlv_text(1013, "0000000001"),
                    tlv_text(1021, "IVANOV"), tlv_text(1046, "OFD"), tlv_text(1117, "shop@example.com"),
                    tlv_text(1060, "www.nalog.ru"), tlv(1209, {2}), tlv(1189, {2})});
    ASSERT_TRUE(line.request(0x07, tl).ok());
    Bytes d = cat({dt5(26, 12, 21, 11, 0), padded("7701234567", 12), padded("0000000001012345", 20), Bytes{0x01},
                   Bytes{0x00}, Bytes{0x02}});
    ASSERT_TRUE(line.request(0x03, d).ok());
  }
  std::string Sim(const std::string& line) { return control_line(root.path("/dev/ttyS3.ctl"), line); }
  long SimStatus(const std::string& key) { return status_value(Sim("status"), key); }
  Answer Cmd(uint8_t code, const std::vector<std::string>& fields) {
    id_ = id_ >= '~' ? '"' : (char)(id_ + 1);
    return ParseAnswer(Request(Frame(code, fields, id_), 30000));
  }
  static std::string Today() { return ClockDate(); }
  static std::string Now() { return ClockTime(); }
  // The journal's place in the image file: flushed block, write block and offset.
  std::vector<uint16_t> JournalPlace() {
    std::string c = File("/home/user0/kx/cmos.txt");
    auto w = [&](unsigned at) { return (uint16_t)((uint8_t)c[at] | (uint8_t)c[at + 1] << 8); };
    return {w(ej::kFlushedBlock), w(ej::kWriteBlock), w(ej::kWriteOffset)};
  }
  // The journal's data from its first block up to the write offset as the
  // core holds it: the file's blocks below the flushed one, the cache slots
  // of the blocks from it up.
  std::string Journal() {
    const std::vector<uint16_t> p = JournalPlace();
    EXPECT_TRUE(p[0] >= ej::kFirstBlock && p[0] <= p[1] && p[1] - p[0] < 4) << ::testing::PrintToString(p);
    if (p[0] < ej::kFirstBlock || p[0] > p[1] || p[1] - p[0] >= 4) return "";
    const std::string skl = File("/home/user0/kx/skl.txt"), cmos = File("/home/user0/kx/cmos.txt");
    std::string out;
    for (unsigned b = ej::kFirstBlock; b <= p[1]; ++b)
      out += b < p[0] ? skl.substr((size_t)b * 256, 256) : cmos.substr(ej::kCache + (b % 4) * 256, 256);
    out.resize(out.size() - (256 - p[2]));
    return out;
  }
  char id_ = '!';
};

// "X" "R": the serial number from the first registration; the current
// registration stays the one the register reads its parameters from.
TEST_F(MonitorRegistered, SerialNumberRequestKeepsTheCurrentRegistration) {
  ASSERT_NO_FATAL_FAILURE(Register());
  ASSERT_NO_FATAL_FAILURE(Reregister("MOSCOW, LENINA 2"));
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Answer a = Cmd(0x88, {"F103"});  // 1009, the address
  ASSERT_EQ(a.error(), 0) << a.raw;
  ASSERT_GE(a.fields.size(), 6u);
  EXPECT_EQ(a.fields[5], "MOSCOW, LENINA 2");
  ASSERT_NO_FATAL_FAILURE(EnterMonitor());
  std::string got = Command("XR");
  EXPECT_NE(got.find("0000000001\r\n"), std::string::npos) << got;
  EXPECT_EQ(got.substr(got.size() - 6), "\r\n " + kOk) << got;
  LeaveMonitor();
  a = Cmd(0x88, {"F103"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  ASSERT_GE(a.fields.size(), 6u);
  EXPECT_EQ(a.fields[5], "MOSCOW, LENINA 2") << "the register reads the first registration now";
}

// "X" "E": a test drive is erased to a blank one; a serial drive refuses and
// keeps its registration.  The console says which.
TEST_F(MonitorRegistered, EraseOfATestDriveOnly) {
  struct Case {
    const char* what;
    std::vector<std::string> sim_args;
    bool erased;
  } cases[] = {
      {"test drive", {}, true},
      {"serial drive", {"--serial"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // a new drive and a new register each time
    unlink(root.path("/dev/ttyS3.state").c_str());
    ASSERT_NO_FATAL_FAILURE(SeedImage());
    ASSERT_NO_FATAL_FAILURE(Register(c.sim_args));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_EQ(SimStatus("phase"), 0x03);
    ASSERT_NO_FATAL_FAILURE(EnterMonitor());
    std::string got = Command("XE");
    EXPECT_EQ(got.substr(0, 2 + 2 * kLeft.size()), "XE" + kLeft + kLeft) << got;
    if (c.erased) {
      EXPECT_EQ(got.substr(got.size() - 6), "\r\n " + kOk) << got;
      EXPECT_EQ(SimStatus("phase"), 0x01);
      EXPECT_EQ(SimStatus("regs"), 0);
    } else {
      EXPECT_EQ(got.substr(got.size() - kFail.size() - 2), "\r\n" + kFail) << got;
      EXPECT_EQ(SimStatus("phase"), 0x03);
      EXPECT_EQ(SimStatus("regs"), 1);
    }
    LeaveMonitor();
    stop_pid(server);
    msgctl(queue, IPC_RMID, nullptr);
    server = -1;
    sim_.stop();
  }
}

// "H" "J" and "H" "S" on a journal with the documents of a shift: the
// flushed block written again is the file's own, the rebuild finds the
// journal's place again, and the shift's next document follows it.
TEST_F(MonitorRegistered, JournalRepairsKeepTheJournal) {
  ASSERT_NO_FATAL_FAILURE(Register());
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const std::string d = Today();
  Answer a = Cmd(0x01, {d, Now()});
  ASSERT_EQ(a.error(), 0) << a.raw;
  a = Cmd(0x02, {d, Now(), "IVANOV", "", ""});
  ASSERT_EQ(a.error(), 0) << a.raw;
  a = Cmd(0x32, {d, Now(), "100.00"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  const std::vector<uint16_t> place = JournalPlace();
  const std::string journal = Journal();
  ASSERT_FALSE(journal.empty());
  ASSERT_NO_FATAL_FAILURE(EnterMonitor());
  EXPECT_EQ(Command("HJ"), "HJ" + kOk);
  const std::string cmos = File("/home/user0/kx/cmos.txt");
  EXPECT_TRUE(File("/home/user0/kx/skl.txt").substr((size_t)place[0] * 256, 256) ==
              cmos.substr(ej::kCache + (place[0] % 4) * 256, 256))
      << "the flushed block's cache slot is in the file";
  EXPECT_EQ(Command("HS"), "HS" + kOk);
  EXPECT_EQ(JournalPlace(), place);
  EXPECT_TRUE(Journal() == journal) << "the journal changed";
  LeaveMonitor();
  // the shift goes on after the journal's place, and what it held stays
  a = Cmd(0x33, {d, Now(), "1.00"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  const std::vector<uint16_t> now = JournalPlace();
  EXPECT_GT(now[1] * 256 + now[2], place[1] * 256 + place[2]);
  EXPECT_TRUE(Journal().substr(0, journal.size()) == journal);
}

}  // namespace

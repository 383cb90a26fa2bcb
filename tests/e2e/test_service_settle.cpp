// What the drive did settles the register, whatever cut the exchange: a
// kill of the server after the drive made a receipt, a lost or damaged
// answer to a shift close, a drive that lost its power after a make; and
// the start-up's checks of its own files (the journal, the image) while the
// service was down.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KxError.h"
#include "packed_frames.h"
#include "service_drive.h"

using namespace core;
using namespace e2etest;

namespace {

class ServiceSettle : public ServiceDrive {
 protected:
  void SetUp() override {
    ServiceDrive::SetUp();
    if (HasFatalFailure()) return;
    OpenShift();
  }
  // The sixteen counters of 0x3D, as the client reads them.
  std::vector<unsigned> DocCounters() {
    KxCommand c;
    std::vector<unsigned> v;
    if (c.CmdGetDocCounters() <= 0 || Do(c) != 0) return v;
    for (int i = 5; i < 21; ++i) {
      std::string f = Field(c, i);
      unsigned w = f.size() == 4 ? (unsigned)std::stoul(f.substr(2, 2) + f.substr(0, 2), nullptr, 16) : 99999u;
      v.push_back(w);
    }
    return v;
  }
  // The fatal flags the hardware-state query answers ("00": none).
  std::string FatalFlags() {
    coretest::Answer a = Io(coretest::Frame(0x83, {}));
    return a.fields.size() > 6 ? a.fields[6] : "<" + a.raw + ">";
  }
  // The drawer and the first turnover register hold what was booked, and the
  // shift's receipt counter is the drive's.
  void ExpectBooked(int64_t drawer, int64_t booked) {
    std::string img = Image();
    EXPECT_EQ(Money(img, cmos::kCashInDrawer), drawer);
    EXPECT_EQ(Money(img, TurnoverReg(0)), booked);
    EXPECT_EQ((long)DocCounters().at(8), SimValue("receipt"));
  }
  bool CoreShiftOpen() { return Word(Image(), cmos::kShiftStartDate) != 0; }
  void WaitDriveGot(uint8_t code) {
    char hex[8];
    snprintf(hex, sizeof hex, " %02X ", code);
    ASSERT_TRUE(kkt::test::wait_until([&] { return (" " + Ctl("history") + " ").find(hex) != std::string::npos; }, 20000));
  }
};

// The server killed once a receipt's close has been answered, before any
// other command (the image still marks the close's phase), or while the
// drive's answer to the make is held: after the restart the shift's receipt
// counter is the drive's, the document counters and the drawer are those of
// the receipts made, and a receipt the close had printed is not printed again.
TEST_F(ServiceSettle, AReceiptIsCountedOnceWhateverCutItsClose) {
  struct Case {
    const char* what;
    const char* fault;  // armed before the close ("": the close is answered)
  } cases[] = {
      {"killed after the close's answer", ""},
      {"killed while the make's answer is held", "delay cmd=0x16 ms=6000"},
      {"killed after the close's answer, again", ""},
  };
  int64_t drawer = Money(Image(), cmos::kCashInDrawer);
  unsigned docs = DocCounters().at(0);
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    PaidReceipt("10.00");
    if (HasFatalFailure()) return;
    KxCommand close;
    ASSERT_GT(close.CmdReceiptClose(), 0);
    size_t jobs = Jobs().size();
    if (*c.fault) {
      Ctl("history clear");
      ASSERT_EQ(Ctl(std::string("fault ") + c.fault).substr(0, 2), "ok");
      Send(std::string(close.GetBuffer(), close.GetLength()));
      WaitDriveGot(0x16);
    } else {
      ASSERT_EQ(Do(close), 0) << std::hex << close.GetSubError();
      ASSERT_TRUE(kkt::test::wait_until([&] { return Jobs().size() > jobs; }, 15000, 20));
      jobs = Jobs().size();
    }
    PowerCut();
    Ctl("clear");
    StartServer();
    if (HasFatalFailure()) return;
    drawer += 1000;
    ++docs;
    std::vector<unsigned> n = DocCounters();
    ASSERT_EQ(n.size(), 16u);
    EXPECT_EQ((long)n[8], SimValue("receipt"));  // receipts of the shift: the drive's
    EXPECT_EQ(n[0], docs);
    EXPECT_EQ(Money(Image(), cmos::kCashInDrawer), drawer);
    if (!*c.fault) {
      // the start-up slip, no receipt restored: no QR printed again
      kkt::test::wait_until([&] { return Jobs().size() > jobs; }, 3000, 20);
      prntest::Rows rows;
      auto all = Jobs();
      for (size_t i = jobs; i < all.size(); ++i) rows.insert(rows.end(), all[i].rows.begin(), all[i].rows.end());
      if (!rows.empty()) {
        for (auto& d : prntest::Zbar(prntest::ToGray(rows, 0, (int)rows.size()))) EXPECT_NE(d.type, "QR-Code") << d.data;
      }
    }
  }
  Receipt("1.00");
  EXPECT_EQ((long)DocCounters().at(8), SimValue("receipt"));
}

// The drive closes its shift but its answer to the close is lost or
// damaged on the line: the core asks the drive's state and books the Z the
// drive made, in the same command; the next shift and its receipts work,
// also after a restart.  When the drive is gone after the close (its power
// cut), the close waits; it is settled by the next command once the drive is
// back, or at the next start.
TEST_F(ServiceSettle, AShiftCloseWhoseAnswerIsLostIsTheDrives) {
  struct Case {
    const char* what;
    const char* fault;  // on the close (0x14)
    int settle;         // 0 at once, 1 by the next command, 2 at the next start
    bool times_out;     // the drive's time-out: recorded as fatal until the next start
  } cases[] = {
      {"bad CRC", "badcrc cmd=0x14", 0, false},
      {"wrong length", "badlen cmd=0x14 delta=-1", 0, false},
      {"noise", "noise cmd=0x14 bytes=3", 0, false},
      {"half an answer", "half cmd=0x14", 0, true},
      {"answer lost after execution", "noanswer cmd=0x14 exec=1", 0, true},
      {"the drive gone, back for the next command", "powercut cmd=0x14 when=after", 1, false},
      {"the drive gone, back for the next start", "powercut cmd=0x14 when=after", 2, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receipt("10.00");
    if (HasFatalFailure()) return;
    long shift = SimValue("shift");
    unsigned closed = Word(Image(), cmos::kZReportCount);
    ASSERT_EQ(Ctl(std::string("fault ") + c.fault).substr(0, 2), "ok");
    KxCommand z;
    ASSERT_GT(z.CmdShiftClose("IVANOV", "", "", "", 0), 0);
    int e = Do(z, 90000);
    if (c.settle == 0) {
      EXPECT_EQ(e, 0) << std::hex << z.GetSubError();
    } else {
      EXPECT_NE(e, 0);
      ASSERT_EQ(sim->wait_exit(5000) >> 8, 75);
      RestartSim();
      if (HasFatalFailure()) return;
      if (c.settle == 2) {
        PowerCut();
        StartServer();
        if (HasFatalFailure()) return;
      }
      KxCommand t;
      ASSERT_GT(t.CmdGetDateTime(), 0);
      EXPECT_EQ(Do(t), 0) << std::hex << t.GetSubError();
    }
    Ctl("clear");
    EXPECT_EQ(SimValue("shift_open"), 0);
    EXPECT_EQ(SimValue("shift"), shift);
    EXPECT_FALSE(CoreShiftOpen());
    EXPECT_EQ(Word(Image(), cmos::kZReportCount), closed + 1);
    EXPECT_EQ(Money(Image(), TurnoverReg(0)), 0);
    EXPECT_EQ(FatalFlags(), c.times_out ? "40" : "00");
    // a restart finds core and drive agreeing
    StopServer();
    StartServer();
    if (HasFatalFailure()) return;
    EXPECT_EQ(FatalFlags(), "00");
    OpenShift();
    if (HasFatalFailure()) return;
    EXPECT_EQ(SimValue("shift"), shift + 1);
  }
  Receipt("1.00");
}

// The drive loses its power after making a receipt, while the service
// runs: the close is answered with the link's error, and the receipt waits
// for the drive (phase 8 and its booking kept, nothing committed or rolled
// back).  Commands that make documents are refused with the link's error
// meanwhile; once the drive is back the receipt is booked once, by the next
// command or at the next start, and a new receipt opens at once.
TEST_F(ServiceSettle, AReceiptTheDriveMadeBeforeItsPowerCutIsBookedOnce) {
  struct Case {
    const char* what;
    bool at_start;  // else by the next command
  } cases[] = {
      {"booked by the next command", false},
      {"booked at the next start", true},
  };
  int64_t booked = Money(Image(), TurnoverReg(0));
  int64_t drawer = Money(Image(), cmos::kCashInDrawer);
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    long fd = SimValue("fd");
    PaidReceipt("10.00");
    if (HasFatalFailure()) return;
    ASSERT_EQ(Ctl("fault powercut cmd=0x16 when=after").substr(0, 2), "ok");
    KxCommand close;
    ASSERT_GT(close.CmdReceiptClose(), 0);
    EXPECT_NE(Do(close), 0);
    ASSERT_EQ(sim->wait_exit(5000) >> 8, 75);
    std::string img = Image();
    EXPECT_EQ((uint8_t)img[cmos::kCmdPhase], 8);
    EXPECT_EQ(Money(img, TurnoverReg(0)), booked + 1000);  // the booking kept in the live copy
    KxCommand open;
    ASSERT_GT(open.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
    int refused = Do(open);
    EXPECT_NE(refused, 0);
    EXPECT_NE(refused, 13);  // not "a document is open": the drive's error
    RestartSim();
    if (HasFatalFailure()) return;
    if (c.at_start) {
      PowerCut();
      StartServer();
      if (HasFatalFailure()) return;
    }
    booked += 1000;
    drawer += 1000;
    ASSERT_GT(open.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
    ASSERT_EQ(Do(open), 0) << std::hex << open.GetSubError();
    img = Image();
    EXPECT_EQ(Money(img, TurnoverReg(0)), booked);
    EXPECT_EQ(Money(img, cmos::kCashInDrawer), drawer);
    EXPECT_EQ(SimValue("fd"), fd + 1);
    KxCommand cancel;
    ASSERT_GT(cancel.CmdReceiptCancel(), 0);
    ASSERT_EQ(Do(cancel), 0);
    EXPECT_EQ((long)DocCounters().at(8), SimValue("receipt"));
    Receipt("1.00");
    if (HasFatalFailure()) return;
    booked += 100;
    drawer += 100;
    EXPECT_EQ(Money(Image(), TurnoverReg(0)), booked);
    EXPECT_EQ((long)DocCounters().at(8), SimValue("receipt"));
  }
}

// A receipt's close cut after the drive made the receipt (the server killed
// while the make's answer is held, or the drive's power cut after the make),
// then kkt 3 while the drive line is silent (the drive answers nothing), and
// then the drive answering again: the receipt is booked once, at that start
// when the drive answers while the start waits for it; when the start gave
// the drive up (its time-out recorded, fatal until the next start), at the
// next start.  The shift's receipt counter is the drive's, the drawer has
// the receipt once, and the next receipt works.
TEST_F(ServiceSettle, AReceiptCutBeforeASilentStartIsBookedOnceTheDriveAnswers) {
  struct Case {
    const char* what;
    bool drive_dies;   // the drive's power cut after the make (else the server killed)
    bool outlasts;     // the drive silent through the start's attempts
  } cases[] = {
      {"server killed, drive silent for a few seconds", false, false},
      {"drive's power cut, drive silent for a few seconds", true, false},
      {"server killed, drive silent through the start", false, true},
  };
  int64_t drawer = Money(Image(), cmos::kCashInDrawer);
  int64_t booked = Money(Image(), TurnoverReg(0));
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    long fd = SimValue("fd");
    KxCommand close;
    PaidReceiptToClose("10.00", close);
    if (HasFatalFailure()) return;
    if (c.drive_dies) {
      ASSERT_EQ(Ctl("fault powercut cmd=0x16 when=after").substr(0, 2), "ok");
      Send(std::string(close.GetBuffer(), close.GetLength()));
      ASSERT_EQ(sim->wait_exit(10000) >> 8, 75);
      PowerCut();
      RestartSim({"noanswer count=always"});
      if (HasFatalFailure()) return;
    } else {
      ASSERT_EQ(Ctl("fault delay cmd=0x16 ms=6000").substr(0, 2), "ok");
      Send(std::string(close.GetBuffer(), close.GetLength()));
      WaitDriveGot(0x16);
      PowerCut();
      Ctl("clear");
      ASSERT_EQ(Ctl("fault noanswer count=always").substr(0, 2), "ok");
    }
    EXPECT_EQ(SimValue("fd"), fd + 1);  // the drive made it
    // kkt 3 returns at once; the core's start-up waits for the drive
    proctest::StartCoreService(root, &queue, &server, 30000, false);
    if (HasFatalFailure()) return;
    if (c.outlasts) {
      // the start gives the drive up; commands are answered meanwhile
      KxCommand t;
      ASSERT_GT(t.CmdGetDateTime(), 0);
      Do(t, 200000);
      EXPECT_NE(FatalFlags(), "00");  // the drive's time-out: fatal until the next start
      EXPECT_EQ((uint8_t)Image()[cmos::kCmdPhase], 8);  // the receipt waits, neither booked nor rolled back
      Ctl("clear");
      StopServer();
      StartServer();
    } else {
      kkt::test::wait_until([] { return false; }, 3000, 100);
      Ctl("clear");
      // the start-up ends once the drive answers
      KxCommand t;
      ASSERT_GT(t.CmdGetDateTime(), 0);
      EXPECT_EQ(Do(t, 120000), 0);
    }
    if (HasFatalFailure()) return;
    EXPECT_EQ(FatalFlags(), "00");
    drawer += 1000;
    booked += 1000;
    ExpectBooked(drawer, booked);
    Receipt("1.00");
    if (HasFatalFailure()) return;
    drawer += 100;
    booked += 100;
    EXPECT_EQ(Money(Image(), cmos::kCashInDrawer), drawer);
    EXPECT_EQ((long)DocCounters().at(8), SimValue("receipt"));
  }
}

// The disk full when a receipt's close commits, after the drive made the
// receipt (the server's file-size limit lowered under the image's size
// while the make's answer is held: the image's new file cannot be written):
// the close is answered as a failed write, and the receipt waits as the
// file keeps it (phase 8, its booking).  Once the disk has room it is booked
// once, by the next command or at the next start; the counters are the
// drive's and a restart books nothing again.
TEST_F(ServiceSettle, AReceiptWhoseCommitFindsTheDiskFullIsBookedOnce) {
  struct Case {
    const char* what;
    bool restart;  // the server killed while the disk is full, started once it has room
  } cases[] = {
      {"room again before the next command", false},
      {"room again for the next start", true},
  };
  int64_t drawer = Money(Image(), cmos::kCashInDrawer);
  int64_t booked = Money(Image(), TurnoverReg(0));
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    long fd = SimValue("fd");
    KxCommand close;
    PaidReceiptToClose("10.00", close);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Ctl("fault delay cmd=0x16 ms=3000").substr(0, 2), "ok");
    Send(std::string(close.GetBuffer(), close.GetLength()));
    WaitDriveGot(0x16);
    struct rlimit room;
    ASSERT_EQ(prlimit(server, RLIMIT_FSIZE, nullptr, &room), 0);
    struct rlimit full = {34000, room.rlim_max};
    ASSERT_EQ(prlimit(server, RLIMIT_FSIZE, &full, nullptr), 0);
    std::string a = Receive(30000);
    ASSERT_EQ(close.SetPacket(a.data(), (unsigned)a.size()) > 0, true) << a;
    EXPECT_EQ(close.GetMainError(), KX_E_FLASH_WRITE);
    EXPECT_EQ(SimValue("fd"), fd + 1);  // the drive made it
    EXPECT_EQ((uint8_t)Image()[cmos::kCmdPhase], 8);
    if (c.restart) {
      PowerCut();
      StartServer();
    } else {
      KxCommand t;
      ASSERT_GT(t.CmdGetDateTime(), 0);
      Do(t);  // a command while the disk is still full keeps the receipt too
      ASSERT_EQ(prlimit(server, RLIMIT_FSIZE, &room, nullptr), 0);
      KxCommand u;
      ASSERT_GT(u.CmdGetDateTime(), 0);
      EXPECT_EQ(Do(u), 0) << std::hex << u.GetSubError();
    }
    if (HasFatalFailure()) return;
    drawer += 1000;
    booked += 1000;
    ExpectBooked(drawer, booked);
    Receipt("1.00");
    if (HasFatalFailure()) return;
    drawer += 100;
    booked += 100;
    // a restart finds nothing more to book
    PowerCut();
    StartServer();
    if (HasFatalFailure()) return;
    ExpectBooked(drawer, booked);
  }
}

// A transfer password that no client can type (bytes outside the printable
// ASCII the client's own setter takes) is refused as a wrong field; the old
// password stays, and a printable one is taken.
using ServicePassword = ServiceDrive;

TEST_F(ServicePassword, OnlyAPasswordAClientCanTypeIsTaken) {
  for (std::string bad : {std::string("\xFF\xFE\xFD\xFC"), std::string("AB C"), std::string("ABC\x7F"),
                          std::string("\x80" "ABC")}) {
    coretest::Answer a = Io(coretest::Frame(0x40, {Today(), NowTime(), bad}));
    EXPECT_EQ(a.error(), 2) << a.raw;
    EXPECT_EQ(a.sub(), 3) << a.raw;
  }
  EXPECT_EQ(Image().substr(cmos::kPassword, 4), "QJXW");
  KxCommand c;
  ASSERT_GT(c.CmdGetDateTime(), 0);
  EXPECT_EQ(Do(c), 0);  // the client's password still serves
  coretest::Answer a = Io(coretest::Frame(0x40, {Today(), NowTime(), "Z~!9"}));
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Image().substr(cmos::kPassword, 4), "Z~!9");
}

// The image damaged at its start while the service is down (scattered
// bytes, the first 4 KB overwritten): the start finds the damage before it
// takes the transfer password from the image.  Frames with the password
// every client sends are answered; the hardware state says fatal, the log
// and the standard error of kkt 3 say why; nothing is answered as a wrong password.
using ServiceImage = ServiceDrive;

TEST_F(ServiceImage, AnImageDamagedAtItsStartIsFatalNotAWrongPassword) {
  struct Case {
    const char* what;
    std::vector<std::pair<unsigned, unsigned>> spans;  // offset, length overwritten
  } cases[] = {
      {"16 scattered bytes", {{3, 1}, {40, 1}, {100, 1}, {101, 1}, {102, 1}, {103, 1}, {230, 1}, {512, 1},
                              {700, 1}, {1024, 1}, {1500, 1}, {2000, 1}, {2500, 1}, {3000, 1}, {3500, 1}, {3600, 1}}},
      {"the first 4 KB", {{0, 4096}}},
  };
  const std::string good = (StopServer(), Image());
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string img = good;
    for (auto& [off, len] : c.spans)
      for (unsigned i = 0; i < len; ++i) img[off + i] = (char)(0xA5 ^ (uint8_t)img[off + i] ^ (i * 7));
    root.write_file("/home/user0/kx/cmos.txt", img);
    root.write_file("/tmp/kkt_server.log", "");
    root.write_file("/tmp/kkt.log", "");
    StartServerWithoutDrive();
    if (HasFatalFailure()) return;
    // kkt 3 says why on its standard error (and the service runs, fatal)
    std::string said = root.read_file("/tmp/kkt.log");
    EXPECT_NE(said.find("cmos.txt"), std::string::npos) << said;
    EXPECT_NE(said.find("damaged"), std::string::npos) << said;
    coretest::Answer a = Io(coretest::Frame(0x83, {}));
    ASSERT_GE(a.fields.size(), 7u) << a.raw;
    EXPECT_EQ(a.error(), 0) << a.raw;  // not 5: the password every client sends is taken
    EXPECT_NE(a.fields[6], "00") << a.raw;
    KxCommand t;
    ASSERT_GT(t.CmdGetDateTime(), 0);
    EXPECT_NE(Do(t), 5);
    std::string log = root.read_file("/tmp/kkt_server.log");
    EXPECT_NE(log.find("cmos.txt"), std::string::npos) << log;
    StopServer();
  }
}

// The journal's file cut or replaced by a link while the service is down:
// the start records the storage fault (0x83), says why in the server's log
// and on the standard error of the kkt 3 that started it,
// and keeps the damaged file under another name beside the new journal.
TEST_F(ServiceImage, AJournalDamagedWhileTheServiceIsDownIsKeptAndReported) {
  struct Case {
    const char* what;
    long size;  // of the file put in its place; -1: a link to a whole copy
  } cases[] = {
      {"cut to half", 8388352 / 2},
      {"cut to zero", 0},
      {"replaced by a link", -1},
  };
  StopServer();
  const std::string kx = root.path("/home/user0/kx");
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string journal = kx + "/skl.txt", kept = kx + "/skl.txt.damaged";
    unlink(kept.c_str());
    if (c.size >= 0) {
      ASSERT_EQ(truncate(journal.c_str(), c.size), 0);
    } else {
      std::string copy = root.path("/tmp/skl.copy");
      ASSERT_EQ(rename(journal.c_str(), copy.c_str()), 0);
      ASSERT_EQ(symlink(copy.c_str(), journal.c_str()), 0);
    }
    root.write_file("/tmp/kkt_server.log", "");
    root.write_file("/tmp/kkt.log", "");
    StartServerWithoutDrive();
    if (HasFatalFailure()) return;
    // kkt 3 names the journal and the kept file on its standard error
    std::string said = root.read_file("/tmp/kkt.log");
    EXPECT_NE(said.find(journal), std::string::npos) << said;
    EXPECT_NE(said.find(kept), std::string::npos) << said;
    coretest::Answer a = Io(coretest::Frame(0x83, {}));
    ASSERT_GE(a.fields.size(), 7u) << a.raw;
    EXPECT_NE(std::stoul(a.fields[6], nullptr, 16) & 0x08, 0u) << a.raw;  // the storage fault
    std::string log = root.read_file("/tmp/kkt_server.log");
    EXPECT_NE(log.find("skl.txt"), std::string::npos) << log;
    EXPECT_NE(log.find("skl.txt.damaged"), std::string::npos) << log;
    struct stat st;
    ASSERT_EQ(lstat(kept.c_str(), &st), 0);
    if (c.size >= 0) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_size, c.size);
    } else {
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    ASSERT_EQ(lstat(journal.c_str(), &st), 0);  // the new journal at its size
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 8388352);
    StopServer();
  }
}

// A packed receipt whose make the drive did though its answer was lost or
// damaged is the drive's: booked in the same command; one the drive made
// before losing its power waits and is booked once the drive is back.
TEST_F(ServiceSettle, APackedReceiptTheDriveMadeIsBookedWhateverItsAnswer) {
  int64_t before = Money(Image(), TurnoverReg(0));
  coretest::Answer a = Io(packedtest::SmallReceipt().Frame('$'));
  ASSERT_EQ(a.error(), 0) << a.raw;
  const int64_t total = Money(Image(), TurnoverReg(0)) - before;
  ASSERT_GT(total, 0);
  struct Case {
    const char* what;
    const char* fault;
    bool drive_dies;
  } cases[] = {
      {"bad CRC", "badcrc cmd=0x16", false},
      {"wrong length", "badlen cmd=0x16 delta=-1", false},
      {"the drive's power cut after the make", "powercut cmd=0x16 when=after", true},
  };
  char id = '%';
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    long fd = SimValue("fd");
    before = Money(Image(), TurnoverReg(0));
    ASSERT_EQ(Ctl(std::string("fault ") + c.fault).substr(0, 2), "ok");
    a = Io(packedtest::SmallReceipt().Frame(id++));
    if (c.drive_dies) {
      EXPECT_NE(a.error(), 0) << a.raw;
      ASSERT_EQ(sim->wait_exit(5000) >> 8, 75);
      RestartSim();
      if (HasFatalFailure()) return;
      KxCommand t;
      ASSERT_GT(t.CmdGetDateTime(), 0);
      EXPECT_EQ(Do(t), 0) << std::hex << t.GetSubError();
    } else {
      EXPECT_EQ(a.error(), 0) << a.raw;
    }
    Ctl("clear");
    EXPECT_EQ(SimValue("fd"), fd + 1);
    EXPECT_EQ(Money(Image(), TurnoverReg(0)), before + total);
    EXPECT_EQ((long)DocCounters().at(8), SimValue("receipt"));
  }
  Receipt("1.00");
  EXPECT_EQ((long)DocCounters().at(8), SimValue("receipt"));
}

}  // namespace

// The answer splitter and the receipt files: answers, one-byte answers,
// print data printed at once or collected, stale output, and the cases where
// the core is slow (a fiscal-drive command) and nothing may be lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KxService.h"
#include "core_seams.h"
#include "hostline.h"
#include "kkt/clock.h"
#include "kkt_test.h"
#include "server_internal.h"
#include "server_prn.h"
#include "server_state.h"
#include "splitter.h"

using namespace server;

namespace {

using kkt::test::DeviceRoot;
using kkt::test::FakeClock;

const std::string M = "\x1b\x1b\x1b";  // print data marker

size_t PrintedRows(const DeviceRoot& root) {
  size_t n = 0;
  for (const auto& j : kkt::test::printer_jobs(root)) n += j.rows.size();
  return n;
}

class Splitter : public ::testing::Test {
 protected:
  DeviceRoot root;
  FakeClock clock;
  void SetUp() override {
    CoreThreadCreated = true;
    HostAnswerClear();
    ServerResetState();
    PrnInit();
    PrnReopen();  // the printer of this root
  }
  void TearDown() override {
    HostAnswerClear();
    CoreThreadCreated = false;
  }
  void Put(const std::string& s) { PutHostAnswer(s.data(), (unsigned short)s.size()); }
  // The record the core hands before the end marker of a block that does
  // not go as its command says.
  void Record(core::PrintDisposition how) {
    core::PrintRecord r;
    r.disposition = how;
    PutHostPrintRecord(r);
  }
  // Runs the splitter until it has nothing more; the answers it gave.
  std::string Split() {
    std::string answers;
    unsigned char out[4095];
    for (int i = 0; i < 100; ++i) {
      int r = SplitHostAnswer(out, sizeof out);
      if (r > 0) {
        answers.append(reinterpret_cast<char*>(out), (size_t)r);
        answers += '|';
      }
      if (r <= 0) break;
    }
    return answers;
  }
  std::string Cheque() { return root.exists(kChequeFile) ? root.read_file(kChequeFile) : "<none>"; }
  std::string Copy() { return root.exists(kChequeCopyFile) ? root.read_file(kChequeCopyFile) : "<none>"; }
};

TEST_F(Splitter, AnswersAndOneByteAnswers) {
  Put("\x02" "1A" "\x1c" "xyz" "\x03" "ABCD" "\x06");
  EXPECT_EQ(Split(), "\x02" "1A\x1cxyz\x03" "ABCD|");
  // the stray byte after the frame was dropped
  EXPECT_EQ(HostAnswerPending(), 0u);
  ReqDle = '9';
  Put("\x06");
  EXPECT_EQ(Split(), "\x06|");
  EXPECT_EQ(ReqDle, 0);
  // DLE '6' and '7' expect no answer
  ReqDle = '7';
  Put("\x12");
  EXPECT_EQ(Split(), "");
}

TEST_F(Splitter, IncompleteAnswerIsDiscardedOnlyWhenStale) {
  Put("\x02" "1A\x1cxyz\x03" "AB");
  EXPECT_EQ(Split(), "");
  clock.advance(5001);
  Split();
  EXPECT_EQ(HostAnswerPending(), 0u);  // no request in work: stale after 5 s

  // the core may be blocked in a fiscal-drive command while a frame is in work
  ReqFedAt = clock.now();
  Put("\x02" "1A\x1cxyz\x03" "AB");
  clock.advance(20000);
  Split();
  EXPECT_NE(HostAnswerPending(), 0u);
  Put("CD");
  EXPECT_EQ(Split(), "\x02" "1A\x1cxyz\x03" "ABCD|");
  EXPECT_FALSE(ReqFedAt);  // answered
  ReqFedAt = clock.now();
  Put("\x02" "1B\x03");
  clock.advance(kCoreBlockMs + 1);
  Split();
  EXPECT_EQ(HostAnswerPending(), 0u);
}

// A request's stamps are the clock's own reading: never a millisecond ahead
// (an even reading once became odd), so in the same millisecond the request
// is with the core, and a reading of 0 is a time like any other.
TEST_F(Splitter, RequestStampsAreNeverInTheFuture) {
  const std::string frame = "\x02" "QJXW" "A" "45" "\x1c\x03" "0000";
  const struct {
    uint64_t now;
    std::string message;  // kind byte and data
  } cases[] = {
      {1000000, "\x01" + frame}, {1000001, "\x01" + frame}, {0, "\x01" + frame},
      {1000000, "\x01\x15"},     {0, "\x01\x15"},  // NAK: the last answer again
  };
  for (const auto& c : cases) {
    clock.set(c.now);
    g_request_with_core.reset();
    ReqFedAt.reset();
    HandleRequest(reinterpret_cast<const unsigned char*>(c.message.data()), c.message.size());
    SCOPED_TRACE(testing::Message() << c.now << " " << c.message.size());
    ASSERT_TRUE(g_request_with_core);
    ASSERT_TRUE(ReqFedAt);
    EXPECT_LE(*g_request_with_core, c.now);
    EXPECT_LE(*ReqFedAt, c.now);
    EXPECT_TRUE(RequestWithCore(c.now));  // the loop polls the core closely
    // the answer's slow start is waited for while the frame is in work
    Put("\x02" "AB");
    clock.advance(kSplitStaleMs + 1);
    Split();
    EXPECT_NE(HostAnswerPending(), 0u);
    Put("\x03" "ABCD");
    EXPECT_EQ(Split(), "\x02" "AB\x03" "ABCD|");
    EXPECT_FALSE(ReqFedAt);
    core::HostLinkReset();  // the fed bytes out of the ring
  }
  g_request_with_core.reset();
}

// The loop's one wait: it ends as soon as a message or the core's output
// wakes it (a wake that came first is not lost), and lasts long only while
// no timer of the loop runs.
TEST_F(Splitter, LoopWaitEndsAtAWake) {
  EXPECT_EQ(ServerIdleWaitMs(0), kServerIdleWaitMs);
  EXPECT_EQ(ServerIdleWaitMs(2), kOutputWaitMs);  // an incomplete answer's stale checks
  const struct {
    const char* what;
    std::function<void()> wake;
  } cases[] = {
      {"a receiver", [] { WakeLoop(); }},
      {"the core's output", [this] { Put("\x06"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::thread t([&] {
      kkt_sleep_ms(20);
      c.wake();
    });
    uint64_t t0 = kkt_monotonic_ms();
    ServerWait(60000);
    EXPECT_LT(kkt_monotonic_ms() - t0, 30000u);
    t.join();
    std::thread([&] { c.wake(); }).join();  // before the wait
    t0 = kkt_monotonic_ms();
    ServerWait(60000);
    EXPECT_LT(kkt_monotonic_ms() - t0, 30000u);
    HostAnswerClear();
  }
}

TEST_F(Splitter, ReportsPrintFromTheReceiptFile) {
  size_t rows = PrintedRows(root);
  ReqCode = 0x30;  // X report: printed at its end marker, no copy kept
  Put(M + "X REPORT\n" + M + "\x02" "1" "30\x1c\x03" "0000");
  EXPECT_EQ(Split(), "\x02" "130\x1c\x03" "0000|");
  EXPECT_EQ(Cheque(), "X REPORT\n");
  EXPECT_EQ(Copy(), "<none>");
  EXPECT_GT(PrintedRows(root), rows);
  EXPECT_EQ(PrintedFlag, 1);
  EXPECT_EQ(PrintDone, 1);

  ReqCode = 0x31;  // shift close: a copy is kept for a repeat print
  Put(M + "Z REPORT\n" + M);
  Split();
  EXPECT_EQ(Cheque(), "Z REPORT\n");  // the X report's file was replaced at the start marker
  EXPECT_EQ(Copy(), "Z REPORT\n");

  // the core's own print data (no client frame) is printed at once
  rows = PrintedRows(root);
  ReqCode = 0;
  Put(M + "START\n" + M);
  Split();
  EXPECT_GT(PrintedRows(root), rows);
  EXPECT_EQ(Cheque(), "Z REPORT\n");
}

TEST_F(Splitter, ReceiptCollectsItsPiecesAndChequeModeLeavesOutItems) {
  ReqCode = 0x10;
  Put(M + "HEAD\n" + M);
  Split();
  ReqCode = 0x11;
  ItemLinesFlag = 1;
  Put(M + "ITEM 1\n" + M);
  Split();
  ChequeMode = 1;
  Put(M + "ITEM 2\n" + M);
  Split();
  ReqCode = 0x12;
  ItemLinesFlag = 0;
  Put(M + "TOTAL\n" + M);
  Split();
  EXPECT_EQ(Cheque(), "HEAD\nITEM 1\nTOTAL\n");
  EXPECT_TRUE(IsChequePending());
  RemoveChequeFiles();
  EXPECT_FALSE(IsChequePending());
}

// Print data whose block's record says keep-only is not printed: it stays
// the pending receipt and, for a command that keeps a copy, becomes the
// copy; also when the data came in pieces, the end marker alone in the last
// (or itself in pieces).
TEST_F(Splitter, PrintDataMarkedKeepOnlyIsKeptNotPrinted) {
  // bytes that looked like a mark in the print data of earlier versions
  const std::string mark("\x00\x1F" "KE" "\x1F\x00", 6);
  struct Case {
    const char* name;
    uint8_t code;
    bool pieces;
    std::string copy;  // the copy kept after it
  } cases[] = {
      {"a command that keeps a copy", 0x73, false, "RECEIPT\n"},
      {"in pieces", 0x73, true, "RECEIPT\n"},
      {"a command that keeps none", 0x75, false, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReqCode = 0x31;  // a printed document with its copy before
    Put(M + "Z REPORT\n" + M);
    Split();
    ASSERT_EQ(Copy(), "Z REPORT\n");
    size_t rows = PrintedRows(root);
    PrintDone = 0;
    ReqCode = c.code;
    ReqFedAt = clock.now();
    if (c.pieces) {
      Put(M + "RECEIPT\n");
      Split();
      clock.advance(6000);  // a pause: what came is handed on
      Split();
      ASSERT_EQ(Cheque(), "RECEIPT\n");
      Record(core::kPrintKeepOnly);
      Put("\x1b");
      Put("\x1b\x1b");
    } else {
      Put(M + "RECEIPT\n");
      Record(core::kPrintKeepOnly);
      Put(M);
    }
    Split();
    EXPECT_EQ(PrintedRows(root), rows);
    EXPECT_EQ(PrintDone, 0);
    EXPECT_EQ(Cheque(), "RECEIPT\n");
    EXPECT_TRUE(IsChequePending());
    EXPECT_EQ(Copy(), c.copy);
  }
  // the same mark inside the data is data
  ReqCode = 0x73;
  Put(M + "A" + mark + "B\n" + M);
  Split();
  EXPECT_EQ(Cheque(), "A" + mark + "B\n");
}

// A record goes with the end marker it was handed before, whatever else
// waits in the buffer: the next block without one goes as its command says,
// and a record whose block the buffer lost (emptied at a start) is no other
// block's.
TEST_F(Splitter, ARecordBelongsToItsOwnBlockOnly) {
  ReqCode = 0x75;
  ReqFedAt = clock.now();
  size_t jobs = kkt::test::printer_jobs(root).size();
  Put(M + "ONE\n");
  Record(core::kPrintKeepOnly);
  Put(M);
  Put(M + "TWO\n" + M);  // both blocks split at once
  Split();
  EXPECT_EQ(kkt::test::printer_jobs(root).size(), jobs + 1);
  EXPECT_EQ(PrintDone, 1);
  EXPECT_FALSE(TakeKeepOnly());
  Put(M + "LOST\n");
  Record(core::kPrintNow);
  Put(M);
  HostAnswerClear();
  PrintDone = 0;
  Put(M + "NEXT\n" + M);
  Split();
  EXPECT_EQ(kkt::test::printer_jobs(root).size(), jobs + 2);
  EXPECT_EQ(PrintDone, 1);
  EXPECT_EQ(Cheque(), "NEXT\n");  // the pending receipt, not a job apart
}

// A receipt opened as not printed ends its close's print data with a
// keep-only record: at the close's answer it is kept, not printed, as the
// pending receipt and the copy.  A close answered with an error keeps the
// receipt pending, the record taken all the same; a printed receipt prints.
TEST_F(Splitter, AReceiptClosedKeepOnlyIsKeptAtTheClosesAnswer) {
  // the answer frame of a close with its main error (code at 2, error at 13)
  auto close_answer = [](const char* err) {
    std::string a = "\x02" "A14" "000000000" + std::string(err) + "00" "0000000000000" "\x03" "0000";
    PostProcess(reinterpret_cast<unsigned char*>(&a[0]), (unsigned)a.size());
  };
  struct Case {
    const char* name;
    bool keep_only;
    const char* err;
    bool printed;
    std::string copy;
  } cases[] = {
      {"kept", true, "00", false, "HEAD\nTOTAL\n"},
      {"kept, the close answered an error", true, "17", false, "<none>"},
      {"printed", false, "00", true, "HEAD\nTOTAL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReqCode = 0x31;  // a printed document with its copy before
    Put(M + "Z REPORT\n" + M);
    Split();
    ASSERT_EQ(Copy(), "Z REPORT\n");
    ReqCode = 0x10;
    Put(M + "HEAD\n" + M);
    Split();
    ReqCode = 0x14;
    Put(M + "TOTAL\n");
    if (c.keep_only) Record(core::kPrintKeepOnly);
    Put(M);
    Split();
    size_t rows = PrintedRows(root);
    PrintDone = 0;
    close_answer(c.err);
    EXPECT_EQ(PrintedRows(root) > rows, c.printed);
    EXPECT_EQ(PrintDone, c.printed ? 1 : 0);
    EXPECT_EQ(Cheque(), "HEAD\nTOTAL\n");
    EXPECT_EQ(Copy(), c.copy);
  }
}

// The print of a stored 2D code (0x1F) belongs to the document open when it
// comes: a receipt or free document keeps collecting (its head and lines stay
// in the file, nothing is printed before its close); with no document open
// the code is printed at once, alone.  Whether a document is open comes from
// the state word of the answers passed on.
TEST_F(Splitter, A2DCodeJoinsTheOpenDocument) {
  auto answer = [](unsigned state) {
    char word[8];
    snprintf(word, sizeof word, "%02X08", state);
    std::string f = std::string("\x02") + " 43\x1c" + "80\x1c" + word + "\x1c" + "0000\x1c" +
                    "16121212121A\x1c\x03" + "0000";
    PostProcess(reinterpret_cast<unsigned char*>(f.data()), (unsigned)f.size());
  };
  for (unsigned state = 1; state <= 7; ++state) {
    SCOPED_TRACE(state);
    RemoveChequeFiles();
    size_t rows = PrintedRows(root);
    ReqCode = state == 7 ? 0x50 : 0x10;
    Put(M + "HEAD\n" + M);
    Split();
    answer(state);
    ReqCode = 0x1F;
    Put(M + "<2D>CODE\n" + M);
    Split();
    ReqCode = 0x1C;
    Put(M + "LINE\n" + M);
    Split();
    EXPECT_EQ(Cheque(), "HEAD\n<2D>CODE\nLINE\n");
    EXPECT_EQ(PrintedRows(root), rows);
  }
  answer(0);  // the document ended
  size_t rows = PrintedRows(root);
  ReqCode = 0x1F;
  Put(M + "ALONE\n" + M);
  Split();
  EXPECT_EQ(Cheque(), "ALONE\n");
  EXPECT_GT(PrintedRows(root), rows);
}

TEST_F(Splitter, FullBufferOfPrintDataKeepsAPossibleMarker) {
  ReqCode = 0x11;
  Put(M);
  Split();
  std::string data(8191, 'p');
  data += '\x1b';
  Put(data);
  EXPECT_EQ(Split(), "");
  EXPECT_EQ(Cheque(), std::string(8191, 'p'));
  EXPECT_EQ(HostAnswerPending(), 1u);
  Put("\x1b\x1b" "\x02" "111\x1c\x03" "0000");
  EXPECT_EQ(Split(), "\x02" "111\x1c\x03" "0000|");
  EXPECT_EQ(Cheque(), std::string(8191, 'p'));
}

TEST_F(Splitter, PrintDataSurvivesASlowCoreAndANewRequest) {
  ReqCode = 0x11;
  ReqFedAt = clock.now();
  Put(M + "PART 1 ");
  Split();
  // the core is blocked in a fiscal-drive command for 20 s
  clock.advance(20000);
  Split();
  EXPECT_EQ(Cheque(), "PART 1 ");
  // a client's new request meanwhile does not throw the print data away
  HostAnswerNewRequest();
  EXPECT_EQ(SplitState, 2);
  Put("PART 2\n" + M + "\x02" "111\x1c\x03" "0000");
  EXPECT_EQ(Split(), "\x02" "111\x1c\x03" "0000|");
  EXPECT_EQ(Cheque(), "PART 1 PART 2\n");

  // complete print data still waiting in the buffer is handled, answers dropped
  Put("\x02" "1AA\x1c\x03" "0000" + M + "ITEM\n" + M + "\x02" "111");
  HostAnswerNewRequest();
  EXPECT_EQ(HostAnswerPending(), 0u);
  EXPECT_EQ(Cheque(), "PART 1 PART 2\nITEM\n");
}

// Bypass mode: the console gets the core's output raw, but print data still
// goes to the printer, and a console message never throws it away.
TEST_F(Splitter, BypassOutputLeavesPrintDataToThePrinter) {
  auto console = [](bool* waiting) {
    std::string got;
    unsigned char out[4095];
    size_t n;
    while ((n = HostAnswerBypassPeek(out, sizeof out, waiting)) > 0) {
      got.append(reinterpret_cast<char*>(out), n);
      HostAnswerDrop(n);
    }
    return got;
  };
  struct Case {
    const char* what;
    std::string before;  // in the buffer when the console's message comes
    bool starting;       // the message starts bypass mode
    bool taken;          // the loop went over the buffer before the message
    std::vector<std::string> after;
    std::string seen;    // on the console
    std::string cheque;  // in the receipt file
    bool printed;        // printed at once
  };
  const Case cases[] = {
      {"console output and an escape sequence pass raw", "", false, false, {"ab\x1b[1Dcd"}, "ab\x1b[1Dcd", "<none>",
       false},
      {"a receipt under way when the console starts is kept whole",
       "\x02" "1A\x1c\x03" "0000" + M + "ITEM 1\n", true, false, {"ITEM 2\n" + M + "-->"}, "-->",
       "ITEM 1\nITEM 2\n", false},
      {"the core's own print data in bypass mode is printed, not output", "", true, false,
       {"ab" + M + "SLIP\n" + M + "cd"}, "abcd", "<none>", true},
      {"a marker split over two outputs", "", false, false, {"ab\x1b", "\x1b\x1bSLIP\n" + M + "cd"}, "abcd",
       "<none>", true},
      {"a console message drops unsent output, not the print data after it", "old" + M + "SL", false, false,
       {"IP\n" + M + "new"}, "new", "<none>", true},
      {"a console message inside print data keeps it", M + "SL", false, true, {"IP\n" + M + "new"}, "new", "<none>",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostAnswerClear();
    RemoveChequeFiles();
    ReqCode = 0x11;  // a receipt's item: its print data goes to the receipt file
    size_t rows = PrintedRows(root);
    bool waiting = false;
    Put(c.before);
    if (c.taken) {
      EXPECT_EQ(console(&waiting), "");
    }
    HostAnswerBypassClear(c.starting);
    std::string seen;
    for (const std::string& a : c.after) {
      Put(a);
      seen += console(&waiting);
    }
    EXPECT_EQ(seen, c.seen);
    EXPECT_FALSE(waiting);
    EXPECT_EQ(HostAnswerPending(), 0u);
    EXPECT_EQ(Cheque(), c.cheque);
    EXPECT_EQ(PrintedRows(root) > rows, c.printed);
  }
  // one or two escapes at the end wait for the core's next bytes, for a while
  HostAnswerClear();
  bool waiting = false;
  Put("z\x1b");
  EXPECT_EQ(console(&waiting), "z");
  EXPECT_TRUE(waiting);
  clock.advance(kOutputWaitMs);
  EXPECT_EQ(console(&waiting), "\x1b");
  EXPECT_FALSE(waiting);
}

// The core's output wakes the loop once an answer or a whole print block is
// there: print data sent in many pieces (as the print layer flushes its
// lines) costs no wake-up a piece.
TEST_F(Splitter, OutputWakesTheLoopOncePerAnswerAndPrintBlock) {
  ReqCode = 0x30;
  const std::string frame = "\x02" "1" "30\x1c\x03" "0000";
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    uint64_t wakes;
  };
  std::vector<std::string> block = {M};
  for (int i = 0; i < 60; ++i) block.push_back("LINE " + std::to_string(i) + "\n");
  block.push_back(M);
  std::vector<std::string> both = block;
  both.push_back(frame);
  std::vector<std::string> split_marker = {M + "A", "B\x1b", "\x1b", "\x1b" + frame};
  const Case cases[] = {
      {"an answer", {frame}, 1},
      {"a real-time answer", {"\x12"}, 1},
      {"a print block of 60 pieces", block, 1},  // at its end
      {"a print block, then its answer", both, 2},
      {"an end marker in pieces", split_marker, 1},
      {"escapes that may begin a marker", {"\x1b\x1b"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t w0 = HostAnswerWakes();
    for (const auto& p : c.pieces) Put(p);
    EXPECT_EQ(HostAnswerWakes() - w0, c.wakes);
    ServerWait(0);  // the wake-ups taken
    Split();
    HostAnswerClear();
  }
  // A buffer filling with print data is handed on before it is full.
  uint64_t w0 = HostAnswerWakes();
  Put(M);
  std::string piece(1000, 'p');
  for (int i = 0; i < 7; ++i) Put(piece);
  EXPECT_GE(HostAnswerWakes() - w0, 1u);
}

// The core thread waits for room while the loop takes what has come, and
// goes on as soon as there is some.
TEST_F(Splitter, TheCoreWaitsForRoomUntilTheLoopTakesSome) {
  Put(std::string(kHostAnswerSize - 10, 'z'));
  std::thread taker([] {
    kkt_sleep_ms(15);
    unsigned char buf[4096];
    HostAnswerTake(buf, sizeof buf);
  });
  uint64_t t0 = kkt_monotonic_ms();
  Put(std::string(100, 'y'));
  uint64_t took = kkt_monotonic_ms() - t0;
  taker.join();
  EXPECT_EQ(HostAnswerPending(), (uint32_t)(kHostAnswerSize - 10 - 4096 + 100));
  EXPECT_LT(took, 45u);  // not a fixed 50 ms sleep
}

TEST_F(Splitter, TheQueueThreadNeverWaitsForRoom) {
  HostAnswerSetQueueThread();
  std::string full(kHostAnswerSize, 'z');
  Put(full);
  Put("\x12\x34");  // real-time answers of the queue thread with the buffer full
  EXPECT_EQ(HostAnswerPending(), (uint32_t)kHostAnswerSize + 2);
  unsigned char buf[kHostAnswerSize];
  EXPECT_EQ(HostAnswerTake(buf, sizeof buf), (size_t)kHostAnswerSize);
  EXPECT_EQ(HostAnswerTake(buf, sizeof buf), 2u);
  EXPECT_EQ(buf[0], 0x12);
  EXPECT_EQ(buf[1], 0x34);
}

TEST_F(Splitter, CopyFileChunked) {
  std::string big(5000, 'b');
  for (size_t i = 0; i < big.size(); ++i) big[i] = (char)('a' + i % 26);
  root.write_file("/tmp/src", big);
  EXPECT_EQ(CopyFileChunked(root.path("/tmp/src").c_str(), root.path("/tmp/dst").c_str()), 0);
  EXPECT_EQ(root.read_file("/tmp/dst"), big);
  struct stat st;
  ASSERT_EQ(stat(root.path("/tmp/dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(CopyFileChunked(root.path("/tmp/missing").c_str(), root.path("/tmp/dst2").c_str()), 0);
  EXPECT_FALSE(root.exists("/tmp/dst2"));
  EXPECT_EQ(CopyFileChunked(root.path("/tmp/src").c_str(), root.path("/nodir/x").c_str()), -2);
  // the receipt file in /tmp is never written through a symbolic link
  ASSERT_EQ(symlink(root.path("/tmp/victim").c_str(), root.path(kChequeFile).c_str()), 0);
  EXPECT_FALSE(AppendChequeFile("x", 1));
  EXPECT_FALSE(root.exists("/tmp/victim"));
  EXPECT_FALSE(IsChequePending());
}

// Print data whose block's record says print-now belongs to no command: it is
// printed at once as its own job whatever command runs, and the receipt file
// is then as before it, so the command's own print data begins or continues
// its document as it would have.
TEST_F(Splitter, PrintDataMarkedPrintNowIsPrintedAtOnceUnderAnyCommand) {
  // bytes that looked like a mark in the print data of earlier versions
  const std::string now("\x00\x1F" "PN" "\x1F\x00", 6);
  struct Case {
    const char* name;
    uint8_t code;
    const char* before;  // the receipt file before (an open document), or none
    bool pieces;
    std::string own;     // the command's own print data after it
    std::string cheque;  // the receipt file after the command's own data
    bool own_printed;
  } cases[] = {
      {"receipt open", 0x10, nullptr, false, "HEAD\n", "HEAD\n", false},
      {"receipt open, in pieces", 0x10, nullptr, true, "HEAD\n", "HEAD\n", false},
      {"free document open", 0x50, nullptr, false, "FREE\n", "FREE\n", false},
      {"packed receipt", 0x73, nullptr, false, "PACKED\n", "PACKED\n", true},
      {"a line of the open receipt", 0x12, "HEAD\n", false, "TOTAL\n", "HEAD\nTOTAL\n", false},
      {"the core's own", 0, nullptr, false, "", "<none>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveChequeFiles();
    if (c.before) {
      ASSERT_TRUE(AppendChequeFile(c.before, strlen(c.before)));
    }
    size_t jobs = kkt::test::printer_jobs(root).size();
    PrintDone = 0;
    ReqCode = c.code;
    ReqFedAt = clock.now();
    if (c.pieces) {
      Put(M + "DOCUMENT RESTORED\n");
      Split();
      clock.advance(6000);  // a pause: what came is handed on
      Split();
      Record(core::kPrintNow);
      Put(M);
    } else {
      Put(M + "DOCUMENT RESTORED\n");
      Record(core::kPrintNow);
      Put(M);
    }
    Split();
    EXPECT_EQ(kkt::test::printer_jobs(root).size(), jobs + 1) << "printed at once, as one job";
    EXPECT_EQ(PrintDone, 1);
    EXPECT_EQ(Cheque().find("RESTORED"), std::string::npos) << Cheque();
    if (c.code == 0) continue;
    PrintDone = 0;
    Put(M + c.own + M);
    Split();
    EXPECT_EQ(Cheque(), c.cheque);
    EXPECT_EQ(kkt::test::printer_jobs(root).size(), jobs + 1 + (c.own_printed ? 1 : 0));
  }
  // the same mark inside the data is data
  RemoveChequeFiles();
  ReqCode = 0x10;
  Put(M + "A" + now + "B\n" + M);
  Split();
  EXPECT_EQ(Cheque(), "A" + now + "B\n");
}

}  // namespace

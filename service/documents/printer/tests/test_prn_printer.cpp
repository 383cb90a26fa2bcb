// The engine and the printer: status waits, short and zero writes, a stuck or
// missing printer, feeds, jobs; images, the graphic header and text files.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "kkt/clock.h"
#include "prn_internal.h"
#include "prn_test_util.h"

using namespace prntest;

namespace {

// The fixture splits printing into its two halves. Draw only fills the engine's raster, so a test
// can set the printer's condition first and then call PrnFlush or PrnEndDocument and look at the
// result itself. An assertion that fails inside Draw returns from Draw, not from the test that
// called it.
class PrnPrinter : public Engine {
 protected:
  // A document of n numbered lines.
  static std::string Lines(int n) {
    // Each line stays well under the 42 characters that fit across the paper, so none wraps and n
    // lines give exactly n * 14 rows.
    std::string s;
    for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + " of the receipt\n";
    return s;
  }
  // Draws a stream without printing it.
  static void Draw(const std::string& s) { ASSERT_EQ(PrnMarkup(s.data(), static_cast<unsigned>(s.size())), PRN_OK); }
};

// Advances a fake clock from a thread while a wait runs, so the wait's
// deadline passes without the test sleeping for it.
class ClockPusher {
 public:
  // The clock is held by reference, so it has to outlive this object: declare the FakeClock first
  // and the pusher after it, and the thread is joined before the clock goes away.
  explicit ClockPusher(kkt::test::FakeClock& clock) : thread_([this, &clock] {
      while (!stop_) {
        clock.advance(250);
        kkt_sleep_ms(10);
      }
    }) {}
  // The flag must be set before the join, or the loop would not end and the join would wait for
  // good.
  ~ClockPusher() {
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_ because members are initialised in this order: the thread reads the
  // flag as soon as it starts.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(PrnPrinter, StatusBitsGiveThePrinterStates) {
  struct Case {
    const char* bits;
    int state;
  };
  // Several bits can be set together, and the table fixes which one wins: 0x06 holds 0x02 and 0x04
  // and gives paper out, 0x03 holds 0x01 and 0x02 and gives not ready. A bit with no state of its
  // own, such as 0x400, leaves the printer ready.
  const Case cases[] = {{"0", PRN_STATE_READY},        {"0x04", PRN_STATE_PAPER_OUT}, {"0x06", PRN_STATE_PAPER_OUT},
                        {"0x02", PRN_STATE_NOT_READY}, {"0x03", PRN_STATE_NOT_READY}, {"0x01", PRN_STATE_BUSY},
                        {"0x100", PRN_STATE_BUSY},     {"0x200", PRN_STATE_BUSY},     {"0x08", PRN_STATE_FAULT},
                        {"0x80", PRN_STATE_FAULT},     {"0x400", PRN_STATE_READY}};
  for (const Case& c : cases) {
    Control(std::string("status=") + c.bits + "\n");
    PrnReset();
    EXPECT_EQ(PrnGetStatus(), c.state) << c.bits;
    // The 0x400 case runs straight after two faults and still expects PRN_OK, so an error must not
    // carry over from one case to the next.
    EXPECT_EQ(PrnGetLastError(), c.state == PRN_STATE_FAULT ? PRN_ERR_READ : PRN_OK) << c.bits;
  }
}

TEST_F(PrnPrinter, PaperOutFailsAtOnceAndPrintsNothing) {
  Control("status=0x04\n");
  // Drawing succeeds even without paper; the printer's state matters only once the rows are to be
  // sent.
  Draw("AB\n");
  EXPECT_EQ(PrnFlush(), PRN_ERR_NOT_READY);
  EXPECT_EQ(PrnGetLastDetail(), PRN_STATE_PAPER_OUT);
  // Ending the document after the failed flush reports the same error again and does not pass the
  // unsent rows off as printed.
  EXPECT_EQ(PrnEndDocument(), PRN_ERR_NOT_READY);
  EXPECT_TRUE(Jobs().empty());
  // A fault is reported as the state in the detail.
  Control("status=0x10\n");
  PrnReset();
  Draw("AB\n");
  EXPECT_EQ(PrnFlush(), PRN_ERR_NOT_READY);
  EXPECT_EQ(PrnGetLastDetail(), PRN_STATE_FAULT);
}

TEST_F(PrnPrinter, BusyPrinterIsWaitedForThenGivenUp) {
  Control("status=0x01\n");
  Draw("AB\n");
  {
    // The block limits the fake clock to the first half. The second half waits for a thread that
    // really sleeps, with nothing pushing the time forward.
    kkt::test::FakeClock clock;
    ClockPusher push(clock);
    EXPECT_EQ(PrnFlush(), PRN_ERR_NOT_READY);
    EXPECT_EQ(PrnGetLastDetail(), PRN_STATE_BUSY);
  }
  EXPECT_TRUE(Jobs().empty());
  // Not ready for a moment, then ready: the rows are printed.
  PrnReset();
  Control("status=0x02\n");
  Draw("AB\n");
  std::thread later([this] {
    kkt_sleep_ms(150);
    Control("status=0\n");
  });
  int result = PrnEndDocument();
  // Join before any ASSERT: a failed one returns from the test at once, and destroying a thread
  // that is still joinable terminates the whole program.
  later.join();
  EXPECT_EQ(result, PRN_OK);
  auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(ReadText(jobs[0].rows, 0, 2), "AB");
}

TEST_F(PrnPrinter, ShortAndZeroWritesLoseNoRows) {
  // More than one 5760-byte piece.
  const std::string doc = Lines(40);
  // The reference picture is printed before any limit is set. Its 560 rows of 48 bytes make 26880
  // bytes, which is four full pieces and part of a fifth.
  Rows expected = Print(doc);
  ASSERT_EQ(expected.size(), 40u * 14);
  // The limits are chosen to end writes inside a row: 47 is one byte short of a row and 100 is two
  // rows and 4 bytes. Resuming at the wrong byte would shift every dot after it, which the
  // comparison with the reference shows.
  for (const char* ctl : {"max_write=100\n", "max_write=47\n", "zero_writes=3\n", "max_write=5000\nzero_writes=2\n"}) {
    Control(ctl);
    int result = 1;
    Rows rows = Print(doc, &result);
    EXPECT_EQ(result, PRN_OK) << ctl;
    EXPECT_EQ(rows, expected) << ctl;
  }
}

TEST_F(PrnPrinter, StuckPrinterEndsWithAnError) {
  Control("stuck=1\n");
  Draw(Lines(3));
  kkt::test::FakeClock clock;
  ClockPusher push(clock);
  // A printer that stops taking data gives a read error, unlike the busy one above, which gives
  // PRN_ERR_NOT_READY.
  EXPECT_EQ(PrnEndDocument(), PRN_ERR_READ);
}

TEST_F(PrnPrinter, MissingPrinterIsReportedAndReopened) {
  PrnShutdown();
  ASSERT_EQ(unlink(root_.path("/dev/printer0").c_str()), 0);
  // Init fails here but still leaves a usable raster: the Draw below has to succeed, and only
  // sending the rows gives PRN_ERR_CLOSED.
  EXPECT_EQ(PrnInit(), PRN_ERR_CLOSED);
  EXPECT_EQ(PrnGetStatus(), PRN_STATE_CLOSED);
  EXPECT_EQ(PrnReset(), PRN_ERR_CLOSED);
  Draw("AB\n");
  EXPECT_EQ(PrnEndDocument(), PRN_ERR_CLOSED);
  EXPECT_EQ(PrnReopen(), PRN_ERR_CLOSED);
  root_.write_file("/dev/printer0", "");
  // Reopening is enough once the device is back; no second PrnInit is needed, and the earlier
  // error is cleared.
  EXPECT_EQ(PrnReopen(), PRN_OK);
  EXPECT_EQ(PrnGetLastError(), PRN_OK);
  EXPECT_EQ(PrnGetStatus(), PRN_STATE_READY);
  PrnReset();  // the server's next job starts with a reset
  Rows rows = Print("CD\n");
  EXPECT_EQ(ReadText(rows, 0, 2), "CD");
}

TEST_F(PrnPrinter, WithoutBufferEveryPrintFails) {
  PrnShutdown();
  EXPECT_EQ(PrnText("A", 1), PRN_ERR_NOMEM);
  EXPECT_EQ(PrnMarkup("A", 1), PRN_ERR_NOMEM);
  EXPECT_EQ(PrnFlush(), PRN_ERR_NOMEM);
  EXPECT_EQ(PrnCode(73, "1", 1, 2, 48), PRN_ERR_NOMEM);
  // The buffer is checked before the file is looked for, so a path that does not exist gives
  // PRN_ERR_NOMEM here and not PRN_ERR_NOFILE.
  EXPECT_EQ(PrnBitmapFile("/nonexistent", 0, 0), PRN_ERR_NOMEM);
  EXPECT_EQ(PrnTextFile("/nonexistent"), PRN_ERR_NOMEM);
  EXPECT_EQ(PrnString(nullptr), PRN_OK);
}

TEST_F(PrnPrinter, EachDocumentIsAJobWithItsPicture) {
  Print("FIRST\n");
  Print("SECOND\n");
  auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(ReadText(jobs[0].rows, 0, 5), "FIRST");
  EXPECT_EQ(ReadText(jobs[1].rows, 0, 6), "SECOND");
  struct stat st{};
  EXPECT_EQ(stat(jobs[0].png_path.c_str(), &st), 0);
  EXPECT_EQ(stat(jobs[1].png_path.c_str(), &st), 0);
}

TEST_F(PrnPrinter, FeedAfterACutWhenAsked) {
  Rows rows = Print("A\n\x1bi");
  EXPECT_EQ(rows.size(), 14u);
  PrnSetFeedAfter(1);
  // The same stream as before, so the extra rows come from the setting alone. They follow the 14
  // rows of the line and must be blank.
  rows = Print("A\n\x1bi");
  PrnSetFeedAfter(0);
  ASSERT_EQ(rows.size(), 14u + PRN_FEED_ROWS);
  EXPECT_EQ(CellAt(rows, 0, 0), 'A');
  EXPECT_EQ(CountDots(rows, 0, 14, 384, 14 + PRN_FEED_ROWS), 0);
  // No cut asked: no feed.
  PrnSetFeedAfter(1);
  rows = Print("A\n");
  EXPECT_EQ(rows.size(), 14u);
}

// ---- images ------------------------------------------------------------------

struct BmpSpec {
  int width = 8, height = 8;
  bool top_down = false;      // negative height field
  bool palette0_black = true;  // palette entry 0 black: a 0 bit is black
  int bpp = 1;
};

void Put16(std::string& s, unsigned v) {
  // Low byte first, as BMP fields are stored. Put32 builds on this by writing the low half first:
  // 62 becomes 3E 00 00 00.
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A BMP whose pixel (x, y) (y = 0 the top row) is black when black(x, y).
std::string Bmp(const BmpSpec& b, const std::function<bool(int, int)>& black) {
  // BMP rows are padded to a multiple of 4 bytes: a width of 100 at 1 bit takes 131 / 32 * 4 = 16
  // bytes, a width of 13 takes 4.
  int row_bytes = (b.width * b.bpp + 31) / 32 * 4;
  std::string s = "BM";
  // The pixels start at 62: a 14-byte file header, a 40-byte info header and two palette entries
  // of 4 bytes.
  Put32(s, static_cast<uint32_t>(62 + row_bytes * b.height));
  Put32(s, 0);
  Put32(s, 62);
  Put32(s, 40);
  Put32(s, static_cast<uint32_t>(b.width));
  Put32(s, static_cast<uint32_t>(b.top_down ? -b.height : b.height));
  Put16(s, 1);
  Put16(s, static_cast<unsigned>(b.bpp));
  Put32(s, 0);
  Put32(s, static_cast<uint32_t>(row_bytes * b.height));
  Put32(s, 2835);
  Put32(s, 2835);
  Put32(s, 2);
  Put32(s, 0);
  std::string black_entry(4, '\0'), white_entry = S("\xff\xff\xff\x00");
  s += b.palette0_black ? black_entry + white_entry : white_entry + black_entry;
  for (int i = 0; i < b.height; ++i) {
    // Rows are stored bottom first unless the height is negative: with 30 rows, the first one
    // written is y = 29.
    int y = b.top_down ? i : b.height - 1 - i;
    std::string row(static_cast<size_t>(row_bytes), '\0');
    // At other depths the rows keep their full size but stay zero, which is enough for tests where
    // the depth itself must be refused.
    for (int x = 0; x < b.width && b.bpp == 1; ++x) {
      bool bit = black(x, y) != b.palette0_black;  // palette 0 black: 0 bit black
      // The leftmost pixel is the top bit of its byte: x = 9 sets 0x40 in byte 1.
      if (bit) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    s += row;
  }
  return s;
}

// The solid left and top edges show a picture that is shifted or cut, and the slanted dots, such
// as (3, 1) where 3 + 2 = 5, show one that is mirrored.
bool Pattern(int x, int y) { return (x + 2 * y) % 5 == 0 || x == 0 || y == 0; }

TEST_F(PrnPrinter, GraphicHeaderIsCentredAndExact) {
  BmpSpec spec;
  spec.width = 100;
  spec.height = 30;
  root_.write_file("/tmp/fiscal_header", Bmp(spec, Pattern));
  Rows rows = Print(S("AB\x1cp\x01\x00" "CD\n"));
  // AB, then the header from the next line's top, then CD below it.
  EXPECT_EQ(ReadText(rows, 0, 2), "AB");
  // AB has no line feed of its own, yet the header starts below its 12 rows and 2 of spacing.
  // Centring puts it at (384 - 100) / 2 = 142, so it covers dots 142 to 241. CD follows right
  // under it, with no spacing between.
  int top = 14;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 384; ++x)
      ASSERT_EQ(Dot(rows, x, top + y), x >= 142 && x <= 241 && Pattern(x - 142, y)) << x << "," << y;
  EXPECT_EQ(ReadText(rows, top + 30, 2), "CD");
}

TEST_F(PrnPrinter, BadOrLinkedHeaderPrintsNothingAndFailsNothing) {
  BmpSpec spec;
  spec.width = 64;
  spec.height = 10;
  // A link is not followed, even to a good image.
  root_.write_file("/tmp/real_header", Bmp(spec, Pattern));
  ASSERT_EQ(symlink(root_.path("/tmp/real_header").c_str(), root_.path("/tmp/fiscal_header").c_str()), 0);
  int result = 1;
  Rows rows = Print(S("\x1cp\x01\x00" "CD\n"), &result);
  EXPECT_EQ(result, PRN_OK);
  // A single band of ink, with CD at row 0, shows that a refused header takes no rows either.
  EXPECT_EQ(InkBands(rows).size(), 1u);
  EXPECT_EQ(ReadText(rows, 0, 2), "CD");
  // 4 bits a pixel: not drawn, no error.
  unlink(root_.path("/tmp/fiscal_header").c_str());
  spec.bpp = 4;
  root_.write_file("/tmp/fiscal_header", Bmp(spec, Pattern));
  rows = Print(S("\x1cp\x01\x00" "CD\n"), &result);
  EXPECT_EQ(result, PRN_OK);
  EXPECT_EQ(ReadText(rows, 0, 2), "CD");
  // A FIFO in its place neither blocks nor prints.
  unlink(root_.path("/tmp/fiscal_header").c_str());
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test here.
  ASSERT_EQ(mkfifo(root_.path("/tmp/fiscal_header").c_str(), 0600), 0);
  rows = Print(S("\x1cp\x01\x00" "CD\n"), &result);
  EXPECT_EQ(result, PRN_OK);
  EXPECT_EQ(ReadText(rows, 0, 2), "CD");
  // Called directly, both functions report the FIFO as an error; only the control sequence in a
  // stream passes over it silently.
  EXPECT_EQ(PrnTextFile(root_.path("/tmp/fiscal_header").c_str()), PRN_ERR_NOFILE);
  EXPECT_EQ(PrnBitmapFile(root_.path("/tmp/fiscal_header").c_str(), 0, 0), PRN_ERR_NOFILE);
  // No header at all.
  unlink(root_.path("/tmp/fiscal_header").c_str());
  rows = Print(S("\x1cp\x01\x00" "CD\n"), &result);
  EXPECT_EQ(result, PRN_OK);
  EXPECT_EQ(ReadText(rows, 0, 2), "CD");
}

TEST_F(PrnPrinter, BitmapRowOrderColoursAndOffset) {
  auto top_half = [](int, int y) { return y < 4; };
  struct Case {
    bool top_down, palette0_black;
    unsigned char mode;
    bool upside_down, inverted;
  };
  const Case cases[] = {
      {false, true, 0x00, false, false},  // the file decides
      {true, true, 0x00, false, false},
      {false, false, 0x00, false, false},
      {false, true, 0x02, true, false},   // read top row first from a bottom-up file
      {true, true, 0x01, true, false},    // and the other way
      {false, true, 0x20, false, true},   // 1 bits black where 0 bits are black
      {false, false, 0x10, false, true},  // 0 bits black where 1 bits are black
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top_down << c.palette0_black << int(c.mode));
    BmpSpec spec;
    // 13 is not a multiple of 8, so each row ends in padding bits. They are 0, which is black in
    // some of these cases, so padding drawn by mistake would show at dot 18 and beyond.
    spec.width = 13;
    spec.height = 8;
    spec.top_down = c.top_down;
    spec.palette0_black = c.palette0_black;
    root_.write_file("/tmp/img.bmp", Bmp(spec, top_half));
    ASSERT_EQ(PrnBitmapFile(root_.path("/tmp/img.bmp").c_str(), 5, c.mode), PRN_OK);
    ASSERT_EQ(PrnEndDocument(), PRN_OK);
    PrnReset();
    auto jobs = Jobs();
    ASSERT_FALSE(jobs.empty());
    // Jobs pile up over the loop, so the last one belongs to this case.
    const Rows& rows = jobs.back().rows;
    ASSERT_EQ(rows.size(), 8u);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 384; ++x) {
        // Turning this picture over and inverting it both move the black to rows 4 to 7. For y =
        // 5, the 0x02 case gives true != false and the 0x20 case gives false != true.
        bool black = (c.upside_down ? y >= 4 : y < 4) != c.inverted;
        ASSERT_EQ(Dot(rows, x, y), x >= 5 && x < 18 && black) << x << "," << y;
      }
  }
  // Past the right edge: clipped; at 384 or more: blank rows.
  BmpSpec wide;
  wide.width = 64;
  wide.height = 2;
  root_.write_file("/tmp/wide.bmp", Bmp(wide, [](int, int) { return true; }));
  // Only 34 of the 64 columns fit, dots 350 to 383. Nothing is printed from here on: the checks
  // read the raster directly, where each image has taken its 2 rows, visible or not.
  ASSERT_EQ(PrnBitmapFile(root_.path("/tmp/wide.bmp").c_str(), 350, 0), PRN_OK);
  ASSERT_EQ(PrnBitmapFile(root_.path("/tmp/wide.bmp").c_str(), 400, 0), PRN_OK);
  ASSERT_EQ(prn::RasterLine, 4);
  EXPECT_EQ(CountDots(Rows{}, 0, 0, 1, 1), 0);
  for (int x = 0; x < 384; ++x) EXPECT_EQ((prn::Row(0)[x / 8] >> (7 - x % 8)) & 1, x >= 350 ? 1 : 0) << x;
  for (int b = 0; b < 48; ++b) EXPECT_EQ(prn::Row(2)[b], 0);
}

TEST_F(PrnPrinter, BitmapErrors) {
  BmpSpec spec;
  spec.bpp = 4;
  root_.write_file("/tmp/four.bmp", Bmp(spec, Pattern));
  EXPECT_EQ(PrnBitmapFile(root_.path("/tmp/four.bmp").c_str(), 0, 0), PRN_ERR_DATA);
  // A refused image must not move the raster on.
  EXPECT_EQ(prn::RasterLine, 0);
  EXPECT_EQ(PrnBitmapFile(nullptr, 0, 0), PRN_ERR_NOFILE);
  EXPECT_EQ(PrnBitmapFile(root_.path("/tmp/none.bmp").c_str(), 0, 0), PRN_ERR_NOFILE);
  // The signature is right but the head is incomplete, which counts as a read error and not as bad
  // data.
  root_.write_file("/tmp/short.bmp", "BM1234");
  EXPECT_EQ(PrnBitmapFile(root_.path("/tmp/short.bmp").c_str(), 0, 0), PRN_ERR_READ);
  // Rows missing at the end of the file: a read error.
  spec.bpp = 1;
  spec.height = 20;
  std::string cut = Bmp(spec, Pattern);
  // Each row of this 8-dot image takes 4 bytes, so the last two of the 20 rows that the head
  // promises are gone.
  cut.resize(cut.size() - 8);
  root_.write_file("/tmp/cut.bmp", cut);
  EXPECT_EQ(PrnBitmapFile(root_.path("/tmp/cut.bmp").c_str(), 0, 0), PRN_ERR_READ);
}

TEST_F(PrnPrinter, TextFiles) {
  EXPECT_EQ(PrnTextFile(nullptr), PRN_ERR_NOFILE);
  EXPECT_EQ(PrnTextFile(root_.path("/tmp/none.txt").c_str()), PRN_ERR_NOFILE);
  root_.write_file("/tmp/empty.txt", "");
  // An empty file is treated like a missing one.
  EXPECT_EQ(PrnTextFile(root_.path("/tmp/empty.txt").c_str()), PRN_ERR_NOFILE);
  // A file longer than one piece of 16384 bytes.
  std::string text = Lines(1600);
  // The text is 38890 bytes, so it takes at least three pieces, and lines that straddle a boundary
  // between pieces must come out whole.
  ASSERT_GT(text.size(), 16384u * 2);
  root_.write_file("/tmp/cheque.tmp", text);
  size_t before = Jobs().size();
  ASSERT_EQ(PrnTextFile(root_.path("/tmp/cheque.tmp").c_str()), PRN_OK);
  ASSERT_EQ(PrnEndDocument(), PRN_OK);
  Rows rows = PrintedSince(before);
  int lines = 0;
  for (int y = 0; y + 12 <= static_cast<int>(rows.size()); ++y)
    if (ReadText(rows, y, 4) == "line") {
      ++lines;
      // With the loop's own step this skips the 12 rows of the line just found. The scan then goes
      // row by row, so it does not depend on the lines being evenly spaced.
      y += 11;
    }
  EXPECT_EQ(lines, 1600);
}

}  // namespace

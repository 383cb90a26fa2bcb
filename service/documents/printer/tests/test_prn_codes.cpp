// Barcodes and 2D codes on paper, each read back by an independent decoder:
// zbar for QR Code, EAN/UPC and Code 128, zxing-cpp for PDF417, Data Matrix
// and the other linear codes.
#include <zint.h>

#include "prn_internal.h"
#include "prn_decode.h"

using namespace prntest;

namespace {

class PrnCodes : public Engine {};

// Columns with ink in rows [y0, y1): first and last.
std::pair<int, int> InkColumns(const Rows& rows, int y0, int y1) {
  int first = -1, last = -1;
  for (int x = 0; x < 384; ++x)
    if (CountDots(rows, x, y0, x + 1, y1) > 0) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last};
}

std::string LinearCommand(int m, const std::string& data) {
  if (m <= 6) return S("\x1dk") + static_cast<char>(m) + data + std::string(1, '\0');
  return S("\x1dk") + static_cast<char>(m) + static_cast<char>(data.size()) + data;
}

TEST_F(PrnCodes, Code128IsFortyEightRowsOfTwoDotModules) {
  Rows rows = Print(S("A\n") + LinearCommand(73, "12345") + "B\n");
  auto bands = InkBands(rows);
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(CellAt(rows, 0, 0), 'A');
  int top = bands[1].first;
  EXPECT_EQ(bands[1].second - top + 1, 48);
  // Every row of the barcode is the same; the narrowest bar is 2 dots.
  for (int y = top; y < top + 48; ++y) ASSERT_EQ(rows[y], rows[top]);
  int run = 0, narrowest = 1000;
  for (int x = 0; x <= 384; ++x) {
    if (x < 384 && Dot(rows, x, top)) {
      ++run;
    } else if (run > 0) {
      narrowest = std::min(narrowest, run);
      run = 0;
    }
  }
  EXPECT_EQ(narrowest, 2);
  // Centred.
  auto [first, last] = InkColumns(rows, top, top + 48);
  EXPECT_LE(std::abs((first + last + 1) - 384), 2);
  // The text after it starts on the line after the barcode (48 rows and the spacing).
  EXPECT_EQ(CellAt(rows, 0, top + 48 + 2), 'B');
  auto found = Zbar(ToGray(rows, top, top + 48));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].type, "CODE-128");
  EXPECT_EQ(found[0].data, "12345");
}

TEST_F(PrnCodes, ZeroHeightOrWidthKeepsThePresentOne) {
  int result = 1;
  Rows rows = Print(S("\x1dh\x00\x1dw\x00") + LinearCommand(73, "12345") + "B\n", &result);
  ASSERT_EQ(result, PRN_OK);
  auto bands = InkBands(rows);
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0].second - bands[0].first + 1, 48);
  EXPECT_EQ(CellAt(rows, 0, bands[0].second + 1 + 2), 'B');  // the rest of the document is drawn
  auto found = Zbar(ToGray(rows, bands[0].first, bands[0].second + 1));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data, "12345");
}

TEST_F(PrnCodes, EverySymbologyOfTheBarcodeCommandDecodes) {
  struct Case {
    int m;
    std::string data;
    std::string decoded;
    bool zbar;  // else zxing
  };
  const Case cases[] = {
      {0, "01234567890", "012345678905", true},   // UPC-A, check digit added
      {65, "03600029145", "036000291452", true},  // UPC-A with the count byte
      {1, "0123456", "01234565", true},           // UPC-E
      // UPC-E in the UPC-A form the barcode command takes, each way of zero suppression.
      {1, "04210000526", "04252614", true},
      {66, "042100005264", "04252614", true},
      {1, "01230000045", "01234531", true},
      {66, "01234000005", "01234543", true},
      {1, "01234500007", "01234572", true},
      {2, "460123456789", "4601234567893", true},  // EAN-13, check digit added
      {67, "4601234", "46012340", true},          // EAN-8
      {3, "5901234", "59012344", true},           // EAN-8 through m 3
      // EAN-8 and EAN-13 with their check digit.
      {3, "59012344", "59012344", true},
      {68, "46012340", "46012340", true},
      {67, "4601234567893", "4601234567893", true},
      {4, "KKT-42", "KKT-42", false},              // Code 39
      {69, "ABC123", "ABC123", false},
      {5, "1234567890123", "12345678901231", false},  // ITF-14
      {6, "A40156B", "40156", false},                  // Codabar (start and stop not reported)
      {72, "CODE93", "CODE93", false},                 // Code 93
      {73, "Receipt-0042", "Receipt-0042", true},      // Code 128
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m);
    int result = 1;
    Rows rows = Print(S("\x1dw\x02\x1dh\x50") + LinearCommand(c.m, c.data), &result);
    ASSERT_EQ(result, PRN_OK) << PrnGetLastDetail();
    auto bands = InkBands(rows);
    ASSERT_FALSE(bands.empty());
    EXPECT_EQ(bands[0].second - bands[0].first + 1, 0x50);
    Gray g = ToGray(rows, bands[0].first, bands[0].second + 1);
    std::vector<Decoded> found = c.zbar ? Zbar(g) : Zxing(g, ZXing::BarcodeFormat::LinearCodes);
    ASSERT_EQ(found.size(), 1u);
    // zbar gives UPC-A as EAN-13 with a leading 0.
    std::string data = found[0].data;
    if (c.zbar && data.size() == 13 && c.decoded.size() == 12 && data[0] == '0') data.erase(0, 1);
    EXPECT_EQ(data, c.decoded) << found[0].type;
  }
}

TEST_F(PrnCodes, BarcodeErrorsEndTheDrawing) {
  // Fewer bytes than the count: -11, nothing of the rest is drawn.
  int result = 0;
  Rows rows = Print(S("\x1dk\x49\x09" "123"), &result);
  EXPECT_EQ(result, PRN_ERR_DATA);
  EXPECT_TRUE(rows.empty());

  // 15 characters of Code 128 set B are 200 modules: 400 dots at 2 a module.
  PrnReset();
  std::string wide = LinearCommand(73, "ABCDEFGHIJKLMNO") + "TEXT\n";
  EXPECT_EQ(PrnMarkup(wide.data(), static_cast<unsigned>(wide.size())), PRN_ERR_WIDE);
  EXPECT_EQ(PrnGetLastDetail(), 400);
  EXPECT_EQ(prn::RasterLine, 0);
  EXPECT_EQ(prn::RasterColumn, 0);  // "TEXT" not drawn

  // Data the encoder refuses: its error number as the detail.
  PrnReset();
  std::string bad = LinearCommand(67, "12AB");
  EXPECT_EQ(PrnMarkup(bad.data(), static_cast<unsigned>(bad.size())), PRN_ERR_DATA);
  EXPECT_EQ(PrnGetLastDetail(), ZINT_ERROR_INVALID_DATA);

  // A zero module or height, data longer than the engine takes.
  PrnReset();
  EXPECT_EQ(PrnCode(73, "1", 1, 0, 48), PRN_ERR_DATA);
  EXPECT_EQ(PrnCode(73, "1", 1, 2, 0), PRN_ERR_DATA);
  std::string huge(PRN_MAX_BARCODE_DATA + 1, '1');
  EXPECT_EQ(PrnCode(73, huge.data(), static_cast<int>(huge.size()), 1, 10), PRN_ERR_DATA);
  std::string cmd = S("\x1dk\x04") + huge + std::string(1, '\0');
  EXPECT_EQ(PrnMarkup(cmd.data(), static_cast<unsigned>(cmd.size())), PRN_ERR_DATA);
  // Another m is ignored and its bytes print as text.
  PrnReset();
  rows = Print(S("\x1dk\x07" "AB\n"));
  EXPECT_EQ(ReadText(rows, 0, 2), "AB");
}

TEST_F(PrnCodes, QrCodeTagDecodes) {
  const std::string qr = "t=20250101T1200&s=1234.50&fn=9999078900012345&i=42&fp=1234567890&n=1";
  Rows rows = Print("TOP\n<QR>" + qr + "</QR>END\n");
  auto bands = InkBands(rows);
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(ReadText(rows, 0, 3), "TOP");
  int top = bands[1].first, bottom = bands[1].second;
  auto [first, last] = InkColumns(rows, top, bottom + 1);
  int width = last - first + 1;
  EXPECT_EQ(width, bottom - top + 1);  // square
  EXPECT_EQ(width % 4, 0);             // module size 4
  EXPECT_LE(std::abs((first + last + 1) - 384), 1);
  auto found = Zbar(ToGray(rows, top, bottom + 1));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].type, "QR-Code");
  EXPECT_EQ(found[0].data, qr);
  // The text goes on below the code: its rows, then the spacing.
  EXPECT_EQ(ReadText(rows, top + (bottom - top + 1) + 2, 3), "END");
}

TEST_F(PrnCodes, QrCodeAutomaticSizeAndUnclosedTag) {
  PrnSetQrModule(0);
  Rows rows = Print("<QR>https://check.example/?id=0042</QR>");
  auto bands = InkBands(rows);
  ASSERT_EQ(bands.size(), 1u);
  auto [first, last] = InkColumns(rows, bands[0].first, bands[0].second + 1);
  EXPECT_GE(last - first + 1, 140);  // about 20 mm
  EXPECT_LE(last - first + 1, 176);
  auto found = Zbar(ToGray(rows, bands[0].first, bands[0].second + 1));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data, "https://check.example/?id=0042");

  // No closing tag: the content runs to the end.
  PrnSetQrModule(4);
  rows = Print("<QR>abc");
  bands = InkBands(rows);
  ASSERT_EQ(bands.size(), 1u);
  found = Zbar(ToGray(rows, bands[0].first, bands[0].second + 1));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data, "abc");

  // An empty tag draws nothing; "<QR>" with nothing after it is text.
  rows = Print("<QR></QR>X\n");
  EXPECT_EQ(CellAt(rows, 0, 0), 'X');
  rows = Print("<QR>");
  EXPECT_EQ(ReadText(rows, 0, 4), "<QR>");
  // Content longer than the engine takes is refused.
  std::string big = "<QR>" + std::string(PRN_MAX_2D_DATA + 1, 'x') + "</QR>";
  EXPECT_EQ(PrnMarkup(big.data(), static_cast<unsigned>(big.size())), PRN_ERR_DATA);
}

// A <2D> block: type letter, options, version/columns, ratio, module width and height.
std::string Block2D(char type, int v, int w, int h, const std::string& data) {
  return S("<2D>") + type + static_cast<char>(0) + static_cast<char>(v) + static_cast<char>(0) +
         static_cast<char>(w) + static_cast<char>(h) + data + "</2D>";
}

TEST_F(PrnCodes, TwoDimensionalCodesDecode) {
  struct Case {
    char type;
    int v, w, h;
    std::string data;
    ZXing::BarcodeFormat format;  // None: zbar (QR)
  };
  const Case cases[] = {
      {'J', 4, 2, 6, "PDF417 data of a receipt: 0123456789", ZXing::BarcodeFormat::PDF417},
      {'J', 0, 1, 3, "auto columns", ZXing::BarcodeFormat::PDF417},
      {'L', 0, 4, 4, "DM:0104601234567890215abcdefg", ZXing::BarcodeFormat::DataMatrix},
      {'K', 2, 3, 3, "https://nalog.example/", ZXing::BarcodeFormat::None},  // more than version 2 holds
      {'K', 0, 2, 2, "QR", ZXing::BarcodeFormat::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    int result = 1;
    Rows rows = Print(Block2D(c.type, c.v, c.w, c.h, c.data), &result);
    ASSERT_EQ(result, PRN_OK) << PrnGetLastDetail();
    auto bands = InkBands(rows);
    ASSERT_FALSE(bands.empty());
    Gray g = ToGray(rows, bands.front().first, bands.back().second + 1, 2);
    auto found = c.format == ZXing::BarcodeFormat::None ? Zbar(g) : Zxing(g, c.format);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data, c.data);
    auto [first, last] = InkColumns(rows, bands.front().first, bands.back().second + 1);
    EXPECT_LE(std::abs((first + last + 1) - 384), c.w + 1);  // centred
  }
}

TEST_F(PrnCodes, TwoDimensionalErrors) {
  // "K" and five bytes, no data: shorter than 7.
  std::string s = S("<2D>K\x00\x02\x00\x03\x04</2D>");
  EXPECT_EQ(PrnMarkup(s.data(), static_cast<unsigned>(s.size())), PRN_ERR_DATA);
  EXPECT_EQ(PrnGetLastDetail(), 0);
  PrnReset();
  s = Block2D('X', 0, 2, 2, "data");
  EXPECT_EQ(PrnMarkup(s.data(), static_cast<unsigned>(s.size())), PRN_ERR_DATA);
  EXPECT_EQ(PrnGetLastDetail(), -1);
  PrnReset();
  s = Block2D('J', 0, 2, 2, std::string(PRN_MAX_2D_DATA + 1, 'd'));
  EXPECT_EQ(PrnMarkup(s.data(), static_cast<unsigned>(s.size())), PRN_ERR_DATA);
  // A module width too wide for the paper is lowered; a height that would not
  // fit a page is lowered too.
  PrnReset();
  int result = 1;
  Rows rows = Print(Block2D('L', 0, 255, 255, "0123456789"), &result);
  ASSERT_EQ(result, PRN_OK);
  auto bands = InkBands(rows);
  ASSERT_FALSE(bands.empty());
  auto [first, last] = InkColumns(rows, bands.front().first, bands.back().second + 1);
  EXPECT_GE(first, 0);
  EXPECT_LE(last, 383);
  EXPECT_LT(rows.size(), 5000u);
}

TEST_F(PrnCodes, PageModePutsTheQrCodeRightOfTheText) {
  const std::string url = "https://check.example/?fn=42";
  // As the fiscal footer has it: page, page area, the code and its line end,
  // the position of the text, the text, the page printed.
  std::string stream = S("HEAD\n\x1bL\x1bW\x0a\x00\x00\x00\x8c\x02\x9c\x01<QR>") + url +
                       S("</QR>\n\x1d$\x30\x00") + "LEFT1\nLEFT2\n" + S("\x0c") + "AFTER\n";
  Rows rows = Print(stream);
  EXPECT_EQ(ReadText(rows, 0, 4), "HEAD");
  // The page starts at row 14: the text beside the code starts there too.
  EXPECT_EQ(ReadText(rows, 14, 5), "LEFT1");
  EXPECT_EQ(ReadText(rows, 28, 5), "LEFT2");
  // The code ends at the 40th character (dot 360).
  int qr_top = 14, qr_bottom = 14;
  for (int y = 14; y < static_cast<int>(rows.size()); ++y)
    if (CountDots(rows, 200, y, 384, y + 1) > 0) qr_bottom = y;
  int first = -1, last = -1;
  for (int x = 9 * 6; x < 384; ++x)
    if (CountDots(rows, x, qr_top, x + 1, qr_bottom + 1) > 0) {
      if (first < 0) first = x;
      last = x;
    }
  EXPECT_EQ(last, 359);
  EXPECT_GT(first, 9 * 6);
  Gray g = ToGray(rows, qr_top, qr_bottom + 1);
  auto found = Zbar(g);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data, url);
  // The text after the page starts below the code.
  int after = -1;
  for (int y = qr_bottom + 1; y < static_cast<int>(rows.size()) && after < 0; ++y)
    if (CellAt(rows, 0, y) == 'A') after = y;
  EXPECT_GT(after, qr_bottom);
  EXPECT_EQ(ReadText(rows, after, 5), "AFTER");
}

TEST_F(PrnCodes, QrCodeInAPageNeverLeavesThePaper) {
  // 20-dot modules would make the code wider than the room left of dot 360.
  PrnSetQrModule(20);
  const std::string data = "0123456789abcdefghijklmnopqrstuvwxyz";
  Rows rows = Print(S("\x1bL<QR>") + data + S("</QR>\x1d$\x30\x00\x0c"));
  auto bands = InkBands(rows);
  ASSERT_EQ(bands.size(), 1u);
  auto [first, last] = InkColumns(rows, bands[0].first, bands[0].second + 1);
  EXPECT_GE(first, 0);
  EXPECT_EQ(last, 359);
  auto found = Zbar(ToGray(rows, bands[0].first, bands[0].second + 1));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data, data);
}

}  // namespace

namespace {

// A whole receipt as the fiscal core lays it out: centred title, item lines,
// a double-width total, a linear barcode, and the fiscal footer with its QR
// code in a page beside the drive's numbers.
TEST_F(PrnCodes, WholeReceiptReadsBack) {
  const std::string title = "\x8A\x80\x91\x91\x8E\x82\x9B\x89 \x97\x85\x8A";           // КАССОВЫЙ ЧЕК
  const std::string item = "\x95\xAB\xA5\xA1 \xE0\xA6\xA0\xAD\xAE\xA9      1 X 45.00 =45.00";  // Хлеб ржаной
  const std::string total = "\x88\x92\x8E\x83 =45.00";                                   // ИТОГ
  const std::string qr = "t=20250101T1200&s=45.00&fn=9999078900012345&i=42&fp=1234567890&n=1";
  std::string s = S("\x1b" "a\x01") + title + "\n" + item + "\n" + S("\x1b!\x20") + total + "\n" +
                  S("\x1dh\x30\x1dw\x02\x1dk\x43\x0c") + "460123456789" +
                  S("\x1bL\x1bW\x0a\x00\x00\x00\x8c\x02\x9c\x01<QR>") + qr +
                  S("</QR>\n\x1d$\x30\x00") + "\x94\x8D: 9999078900012345\n\x94\x84: 42\n\x94\x8F: 1234567890\n" +
                  S("\x0c\x1bi");
  Rows rows = Print(s);
  int w = static_cast<int>(title.size()) * 9;
  EXPECT_EQ(CanonicalText(ReadText(rows, 0, static_cast<int>(title.size()), (384 - w) / 2)), CanonicalText(title));
  EXPECT_EQ(CanonicalText(ReadText(rows, 14, static_cast<int>(item.size()))), CanonicalText(item));
  // The total in double width: each glyph dot is two dots.
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 16; ++c)
      ASSERT_EQ(Dot(rows, c, 28 + r), (Font[4 + 12 * 0x88 + r] >> (7 - c / 2)) & 1) << r << "," << c;
  auto bands = InkBands(rows);
  ASSERT_GE(bands.size(), 5u);
  // The barcode band (48 rows) decodes as EAN-13.
  int bar = -1;
  for (auto& b : bands)
    if (b.second - b.first + 1 == 48) bar = b.first;
  ASSERT_GE(bar, 0);
  auto ean = Zbar(ToGray(rows, bar, bar + 48));
  ASSERT_EQ(ean.size(), 1u);
  EXPECT_EQ(ean[0].data, "4601234567893");
  // The footer: the QR code beside the drive's numbers.
  int page = bar + 48 + 2;
  EXPECT_EQ(CanonicalText(ReadText(rows, page, 2)), CanonicalText("\x94\x8D"));
  auto found = Zbar(ToGray(rows, page, static_cast<int>(rows.size())));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data, qr);
}

}  // namespace

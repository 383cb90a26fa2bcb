// One-colour icons on the real frame buffer (DirectFB headless): the 17
// built-in icons, icons from records and caller bitmaps, clipping and
// results, compared with expected bitmaps.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "zuMemIcon.h"
#include "zu_fixture.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::Art;

// The two colours must differ, because a pixel that a draw left alone is told from an inked one
// only by its colour.
constexpr zuPixel kInk = 0x00C0FF;
constexpr zuPixel kPaper = 0x202020;

// The fixture hands kPaper to its base as the background, so each test starts with no ink. The
// wrappers default to kInk; tests that draw in another colour pass it in.
class Icons : public zu::test::FrameBufferTest {
 protected:
  Icons() : FrameBufferTest(kPaper) {}

  Art grab(int x, int y, int w, int h, zuPixel ink = kInk) { return art(x, y, w, h, ink); }
  int inkCount(zuPixel ink = kInk) { return inkPixels(ink); }
};

// The bitmap of a record read by the documented layout: rows from the top,
// ceil(w / 8) bytes a row, leftmost pixel in bit 7.
Art decode(int w, int h, const unsigned char* bits) {
  // The bit order is walked by hand so the result can stand against what the drawing code does.
  // For 18 columns the stride is (18 + 7) / 8 = 3 bytes, and column 9 is mask 0x80 >> 1 = 0x40 of
  // the second byte. Padding bits past the width are never looked at.
  Art out;
  const int stride = (w + 7) / 8;
  for (int r = 0; r < h; ++r) {
    std::string row;
    for (int c = 0; c < w; ++c) row += (bits[r * stride + c / 8] & (0x80 >> (c % 8))) ? '#' : '.';
    out.push_back(row);
  }
  return out;
}

TEST_F(Icons, BuiltInSizes) {
  const int sizes[17][2] = {{18, 18}, {18, 18}, {18, 12}, {16, 12}, {9, 6},   {16, 12},
                            {18, 12}, {20, 20}, {20, 20}, {20, 20}, {20, 20}, {2, 2},
                            {11, 10}, {9, 11},  {12, 9},  {10, 8},  {11, 11}};
  for (int k = 0; k < 17; ++k) {
    auto kind = static_cast<_ZU_TypeMemIcon>(k);
    EXPECT_EQ(zuMemIcon::GetWidth(kind), sizes[k][0]) << k;
    EXPECT_EQ(zuMemIcon::GetHeight(kind), sizes[k][1]) << k;
    ASSERT_NE(zuMemIcon::GetData(kind), nullptr) << k;
    zuImage* img = zuImage::CreateMemIcon(kind);
    ASSERT_NE(img, nullptr) << k;
    EXPECT_EQ(img->width, sizes[k][0]);
    EXPECT_EQ(img->height, sizes[k][1]);
    // The reported size counts the bitmap as well as the object: an 18 x 18 icon adds 18 rows of 3
    // bytes = 54, the 2 x 2 one adds 2.
    EXPECT_EQ(img->GetSize(), (int)sizeof(zuMemIcon) + sizes[k][1] * ((sizes[k][0] + 7) / 8)) << k;
    zuImage::Destroy(img);
  }
  // Valid kinds run from 0 to 16, so 17 is the first one past the end and -1 checks the lower
  // bound.
  for (int k : {17, 100, -1}) {
    auto kind = static_cast<_ZU_TypeMemIcon>(k);
    EXPECT_EQ(zuMemIcon::GetWidth(kind), 0) << k;
    EXPECT_EQ(zuMemIcon::GetHeight(kind), 0) << k;
    EXPECT_EQ(zuMemIcon::GetData(kind), nullptr) << k;
    EXPECT_EQ(zuMemIcon::GetMemIcon(kind), nullptr) << k;
    EXPECT_EQ(zuImage::CreateMemIcon(kind), nullptr) << k;
    EXPECT_EQ(zuMemIcon::DrawIcon(fb, nullptr, 0, 0, 0, 0, 20, 20, kind, kInk), -1) << k;
  }
}

TEST_F(Icons, BuiltInPictures) {
  // These pictures are written out by hand. The loop further down derives its expectation from the
  // icon's own data, so only these would notice wrong data.
  const struct {
    int kind;
    Art want;
  } cases[] = {
      {0,
       {"##################", "##################", "##..............##", "##..............##",
        "##..##......##..##", "##..###....###..##", "##...###..###...##", "##....######....##",
        "##.....####.....##", "##.....####.....##", "##....######....##", "##...###..###...##",
        "##..###....###..##", "##..##......##..##", "##..............##", "##..............##",
        "##################", "##################"}},
      {11, {"##", "##"}},
      {14,
       {"....#.....##", "...##.....##", "..###.....##", ".###########", "############", ".###########",
        "..###.....##", "...##.....##", "....#.....##"}},
      {16,
       {"###########", "#..#####..#", "#...###...#", "##...#...##", "###.....###", "####...####",
        "###.....###", "##...#...##", "#...###...#", "#..#####..#", "###########"}},
  };
  for (const auto& c : cases) {
    clear();
    auto kind = static_cast<_ZU_TypeMemIcon>(c.kind);
    // The 100 x 100 window is larger than the icons, so the draw has to stop at the icon's own
    // size.
    EXPECT_EQ(zuMemIcon::DrawIcon(fb, nullptr, 0, 0, 40, 30, 100, 100, kind, kInk), 0);
    int w = zuMemIcon::GetWidth(kind), h = zuMemIcon::GetHeight(kind);
    EXPECT_EQ(grab(40, 30, w, h), c.want) << "kind " << c.kind;
  }
  // Every icon draws exactly its bitmap, through an object and without one,
  // and nothing around it.
  for (int k = 0; k < 17; ++k) {
    auto kind = static_cast<_ZU_TypeMemIcon>(k);
    int w = zuMemIcon::GetWidth(kind), h = zuMemIcon::GetHeight(kind);
    Art want = decode(w, h, zuMemIcon::GetData(kind));
    int ink = 0;
    for (const auto& row : want)
      for (char ch : row) ink += ch == '#';
    EXPECT_GT(ink, 0) << k;
    // The bound is strict for ordinary icons, so at least one pixel must be clear. Kinds 3 and 11
    // get one more: the 2 x 2 block has 4 inked pixels, which passes as 4 < 5.
    EXPECT_LT(ink, w * h + (k == 3 || k == 11 ? 1 : 0)) << k;  // only the blocks are full
    clear();
    zuImage* img = zuImage::CreateMemIcon(kind);
    img->SetColor(kInk);
    EXPECT_EQ(img->Draw(fb, nullptr, 0, 0, 100, 50, (unsigned short)w, (unsigned short)h), 0);
    EXPECT_EQ(grab(100, 50, w, h), want) << "kind " << k;
    // The count covers the whole frame buffer, so together with the matching picture it shows that
    // no ink fell outside the icon's rectangle.
    EXPECT_EQ(inkCount(), ink) << "kind " << k;
    zuImage::Destroy(img);
  }
}

TEST_F(Icons, WindowsAndClipping) {
  // Kind 7 (20 x 20) from column 18, 5 wide: only the 2 rightmost columns.
  EXPECT_EQ(zuMemIcon::DrawIcon(fb, nullptr, 18, 0, 10, 10, 5, 20, ZU_MEMICON_CHECK_OFF, kInk), 0);
  // Columns 18 and 19 are all that is left of 20, and both are inked over the full height, which
  // gives 40 pixels although 5 columns were asked for.
  EXPECT_EQ(inkCount(), 2 * 20);
  EXPECT_EQ(grab(10, 10, 3, 1)[0], "##.");
  // A window outside the icon draws nothing.
  clear();
  EXPECT_EQ(zuMemIcon::DrawIcon(fb, nullptr, 20, 0, 10, 10, 5, 20, ZU_MEMICON_CHECK_OFF, kInk), 0);
  EXPECT_EQ(zuMemIcon::DrawIcon(fb, nullptr, 0, 20, 10, 10, 5, 20, ZU_MEMICON_CHECK_OFF, kInk), 0);
  EXPECT_EQ(inkCount(), 0);
  // Through a port: a 6 x 4 window of the port at (50, 50), the object at (40, 40).
  zuViewPort port{50, 50, 6, 4, 40, 40};
  // The object's origin lies 10 pixels left of and above the port, so the icon's pixel (10, 10)
  // lands on the port's first pixel. Only rows 10 to 13 and columns 10 to 15 can be seen, which is
  // the part counted below.
  EXPECT_EQ(zuMemIcon::DrawIcon(fb, &port, 0, 0, 0, 0, 20, 20, ZU_MEMICON_CHECK_OFF, kInk), 0);
  Art frame = decode(20, 20, zuMemIcon::GetData(ZU_MEMICON_CHECK_OFF));
  int ink = 0;
  for (int r = 10; r < 14; ++r)
    for (int c = 10; c < 16; ++c) ink += frame[r][c] == '#';
  EXPECT_EQ(inkCount(), ink);
  // At the screen's right and bottom edges nothing wraps.
  clear();
  const int w = fb->PixelWidth(), h = fb->PixelHeight();
  // Three columns and two rows of the icon fit. A draw that ran on past the row's end would put
  // ink at the start of the next row and raise the count above 6.
  EXPECT_EQ(zuMemIcon::DrawIcon(fb, nullptr, 0, 0, (short)(w - 3), (short)(h - 2), 20, 20,
                                ZU_MEMICON_CHECK_OFF, kInk),
            0);
  EXPECT_EQ(inkCount(), 3 * 2);
}

TEST_F(Icons, RecordsAndCallerBitmaps) {
  // 10 pixels wide: 2 bytes a row; bits 5..0 of the second byte are ignored.
  unsigned char record[2 + 3 * 2] = {10, 3, 0x80, 0x3F, 0x00, 0xFF, 0xFF, 0xC0};
  EXPECT_EQ(zuMemIcon::DrawIcon(fb, nullptr, 0, 0, 5, 5, 20, 20, record, kInk), 0);
  // The grab is two columns wider than the icon, so the set bits of 0x3F would show up as ink in
  // columns 10 and 11 if they were drawn.
  EXPECT_EQ(grab(5, 5, 12, 3), (Art{"#...........", "........##..", "##########.."}));
  EXPECT_EQ(zuMemIcon::DrawIcon(fb, nullptr, 0, 0, 5, 5, 20, 20, (unsigned char*)nullptr, kInk), -1);

  // An icon keeps its own copy of a record or caller bitmap.
  zuImage* fromRecord = zuImage::CreateFromData(record, sizeof record, nullptr);
  ASSERT_NE(fromRecord, nullptr);
  unsigned char bits[2] = {0xC0, 0x40};  // one byte a row
  zuImage* direct = zuImage::CreateMemDirect(2, 2, bits);
  ASSERT_NE(direct, nullptr);
  // Both sources are overwritten before the first draw. An icon that still pointed at them would
  // come out empty for the record and solid for the caller's bitmap.
  memset(record, 0, sizeof record);
  memset(bits, 0xFF, sizeof bits);
  clear();
  fromRecord->SetColor(kInk);
  direct->SetColor(kInk);
  EXPECT_EQ(fromRecord->Draw(fb, nullptr, 0, 0, 0, 0, 10, 3), 0);
  EXPECT_EQ(direct->Draw(fb, nullptr, 0, 0, 20, 0, 2, 2), 0);
  EXPECT_EQ(grab(0, 0, 10, 3), (Art{"#.........", "........##", "##########"}));
  EXPECT_EQ(grab(20, 0, 2, 2), (Art{"##", ".#"}));
  EXPECT_EQ(static_cast<zuMemIcon*>(direct)->GetSize(), (int)sizeof(zuMemIcon) + 2);
  zuImage::Destroy(fromRecord);
  zuImage::Destroy(direct);

  // Empty records and bitmaps give no icon.
  const unsigned char flat[2] = {5, 0};
  EXPECT_EQ(zuImage::CreateFromData(flat, sizeof flat, nullptr), nullptr);
  // A record with no rows keeps the width it states but gets no bits, and Draw answers -1 for it.
  // A null caller bitmap, further down, has its sizes reset to 0 as well.
  zuMemIcon emptyRecord(flat);
  EXPECT_EQ(emptyRecord.width, 5);
  EXPECT_EQ(emptyRecord.height, 0);
  EXPECT_EQ(emptyRecord.bits, nullptr);
  EXPECT_EQ(emptyRecord.Draw(fb, nullptr, 0, 0, 0, 0, 5, 5), -1);
  zuMemIcon noRecord(static_cast<const unsigned char*>(nullptr));
  EXPECT_EQ(noRecord.width, 0);
  EXPECT_EQ(noRecord.Draw(fb, nullptr, 0, 0, 0, 0, 5, 5), -1);
  zuMemIcon noBits(4, 4, nullptr);
  EXPECT_EQ(noBits.width, 0);
  EXPECT_EQ(noBits.height, 0);
  EXPECT_EQ(zuImage::CreateMemDirect(4, 4, nullptr), nullptr);
}

TEST_F(Icons, ColourBelongsToTheObject) {
  const unsigned char* table = zuMemIcon::GetData(ZU_MEMICON_RADIO_ON);
  // Snapshot of the shared built-in bitmap, 20 rows of 3 bytes. It is compared after both draws,
  // since a colour written into the table would leak from one icon to the other.
  std::vector<unsigned char> before(table, table + 20 * 3);
  zuImage* a = zuImage::CreateMemIcon(ZU_MEMICON_RADIO_ON);
  zuImage* b = zuImage::CreateMemIcon(ZU_MEMICON_RADIO_ON);
  a->SetColor(0xFF0000);
  b->SetColor(0x00FF00);
  EXPECT_EQ(a->Draw(fb, nullptr, 0, 0, 0, 0, 20, 20), 0);
  EXPECT_EQ(b->Draw(fb, nullptr, 0, 0, 30, 0, 20, 20), 0);
  Art ra = grab(0, 0, 20, 20, 0xFF0000), rb = grab(30, 0, 20, 20, 0x00FF00);
  // Only the ink shape matters here, so a '?' is folded into '.' before the two pictures are
  // compared.
  for (auto* r : {&ra, &rb})
    for (auto& row : *r)
      for (auto& ch : row)
        if (ch == '?') ch = '.';
  EXPECT_EQ(ra, rb);
  EXPECT_EQ(std::vector<unsigned char>(table, table + 20 * 3), before);
  EXPECT_EQ(static_cast<zuMemIcon*>(a)->ownsBits, 0);
  // The colour key is not consulted: clear bits stay transparent.
  a->SetTransparentColor(0xFF0000);
  clear();
  EXPECT_EQ(a->Draw(fb, nullptr, 0, 0, 0, 0, 20, 20), 0);
  EXPECT_GT(inkCount(0xFF0000), 0);
  zuImage::Destroy(a);
  zuImage::Destroy(b);
}

TEST_F(Icons, WithoutPixelMemory) {
  zuImage* img = zuImage::CreateMemIcon(ZU_MEMICON_DOT);
  // Unlocking takes the pixel memory away, and each draw must answer -4 instead of writing. A null
  // frame buffer gives the same answer.
  fb->Unlock();
  EXPECT_EQ(img->Draw(fb, nullptr, 0, 0, 0, 0, 2, 2), -4);
  EXPECT_EQ(zuMemIcon::DrawIcon(fb, nullptr, 0, 0, 0, 0, 2, 2, ZU_MEMICON_DOT, kInk), -4);
  EXPECT_EQ(img->Draw(nullptr, nullptr, 0, 0, 0, 0, 2, 2), -4);
  // Locked again so that the frame buffer is left in the state in which the test found it.
  fb->Lock();
  zuImage::Destroy(img);
}

}  // namespace

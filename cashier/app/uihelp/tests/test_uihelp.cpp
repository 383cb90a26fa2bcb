// QR pictures decoded by zbar, the files a user may delete, decimal input
// values.
#include <gtest/gtest.h>
#include <zbar.h>

#include <string>

#include "kkt_test.h"
#include "uihelp.h"

using namespace zbar;

namespace {

// zbar's reading of a picture (white border added), "" when none.
std::string decode(const QrPicture& p) {
  // A reader needs light space around the symbol, and the picture itself has none.
  const unsigned border = 8;
  unsigned w = p.width + 2 * border, h = p.height + 2 * border;
  std::vector<uint8_t> grey((size_t)w * h, 255);
  for (unsigned y = 0; y < p.height; ++y)
    for (unsigned x = 0; x < p.width; ++x)
      if (p.bits[(size_t)y * p.stride + x / 8] & (0x80 >> (x % 8))) grey[(size_t)(y + border) * w + x + border] = 0;
  zbar_image_scanner_t* sc = zbar_image_scanner_create();
  // All symbologies are switched off first, so only a QR reading can come back.
  zbar_image_scanner_set_config(sc, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(sc, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  zbar_image_t* img = zbar_image_create();
  zbar_image_set_format(img, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(img, w, h);
  // No cleanup handler is given, so the pixels stay the vector's and must outlive img.
  zbar_image_set_data(img, grey.data(), grey.size(), nullptr);
  std::string out;
  if (zbar_scan_image(sc, img) > 0) out = zbar_symbol_get_data(zbar_image_first_symbol(img));
  zbar_image_destroy(img);
  zbar_image_scanner_destroy(sc);
  return out;
}

// Each picture is read back by zbar, so scaling, bit order and payload are checked together. The
// cases cover both tags, an opening tag alone and no tags.
TEST(Qr, PayloadAndPictureTable) {
  struct {
    const char* text;
    std::string payload;
  } cases[] = {
      {"<QR>t=1</QR> and more text", "t=1"},
      {"head <QR>t=20261227T1200&s=100.00&fn=1&i=2&fp=3&n=1", "t=20261227T1200&s=100.00&fn=1&i=2&fp=3&n=1"},
      {"no tags at all", "no tags at all"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Qr_Payload(c.text), c.payload);
    QrPicture p;
    ASSERT_EQ(Qr_MakePicture(c.text, 200, &p), 0) << c.text;
    // Room 200 less the 10 kept free. "t=1" fits the smallest symbol of 21 modules, so 190 / 21 =
    // 9 pixels each give 189.
    EXPECT_LE(p.width, 190u);
    EXPECT_EQ(p.width, p.height);
    EXPECT_EQ(decode(p), c.payload) << c.text;
  }
  QrPicture p;
  EXPECT_EQ(Qr_MakePicture("<QR></QR>", 200, &p), -1);
  // 30 pixels are left, fewer than the modules of a symbol for 200 bytes, so the scale comes out
  // as 0.
  EXPECT_EQ(Qr_MakePicture(std::string(200, 'x').c_str(), 40, &p), -1);  // no room for a module
}

TEST(FilesDelete, SettingsNeverListed) {
  kkt::test::DeviceRoot root;
  for (const char* f : {"goods.xml", "settings.xml", "SETTINGS.XML", "Settings.Xml", "report.txt"})
    root.write_file(std::string("/data/") + f, "x");
  // Makes `sub` a folder, which must be neither listed nor deleted.
  root.write_file("/data/sub/inner.txt", "x");
  std::string folder = root.path("/data");
  EXPECT_EQ(Files_ListDeletable(folder.c_str()), (std::vector<std::string>{"goods.xml", "report.txt"}));
  EXPECT_EQ(Files_DeleteOne(folder.c_str(), "SETTINGS.XML"), -1);
  // The path leads to a listed file, yet a name with a slash is refused.
  EXPECT_EQ(Files_DeleteOne(folder.c_str(), "../data/goods.xml"), -1);
  EXPECT_EQ(Files_DeleteOne(folder.c_str(), "sub"), -1);
  EXPECT_EQ(Files_DeleteOne(folder.c_str(), "goods.xml"), 0);
  EXPECT_FALSE(root.exists("/data/goods.xml"));
  EXPECT_TRUE(root.exists("/data/SETTINGS.XML"));
}

TEST(InputDecimal, Table) {
  EXPECT_EQ(Input_DecimalFromValue("12345", 2), "123.45");
  EXPECT_EQ(Input_DecimalFromValue("5", 2), "5");
  // Two digits with radix 2 leave nothing before the point, so none is put in.
  EXPECT_EQ(Input_DecimalFromValue("12", 2), "12");
  EXPECT_EQ(Input_DecimalFromValue("125", 0), "125");
  EXPECT_EQ(Input_ValueFromDecimal("1.5", 2), "150");
  EXPECT_EQ(Input_ValueFromDecimal("7", 3), "7000");
  // The digit beyond the scale is rounded, not cut: 2.675 becomes 2.68.
  EXPECT_EQ(Input_ValueFromDecimal("2.675", 2), "268");
  EXPECT_EQ(Input_ValueFromDecimal("3.4", 0), "3");
}

}  // namespace

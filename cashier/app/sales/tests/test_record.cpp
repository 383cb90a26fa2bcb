// The receipt record in its file layout, tmp.cheque on disk, and totals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <memory>
#include <string>

#include "discount.h"
#include "kkt_test.h"
#include "receipt_record.h"

namespace {

// Pins down the receipt record: the byte offsets of its fields in the file, saving and loading
// that file, the totals and the stored date and time. Add appends a position and returns a
// reference into the record, so a test can go on to set its remaining fields. The layout test
// serialises a filled record, reads raw bytes at fixed offsets and then takes the bytes through
// parse and serialise again; the disk test does the same round through a real file.
ReceiptPosition& Add(ReceiptRecord& r, const char* name, const char* price, const char* qty) {
  ReceiptPosition& p = r.pos[r.count++];
  RECEIPT_SET(p.name, name);
  RECEIPT_SET(p.price, price);
  RECEIPT_SET(p.quantity, qty);
  return p;
}

// Reads n bytes, at most 4, as a little-endian number by starting from the highest: 02 01 gives
// 0x0102. The cast to uint8_t matters where char is signed, since a byte such as 0xB2 would
// otherwise set all the higher bits.
uint32_t Le(const std::string& b, size_t off, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | (uint8_t)b[off + i];
  return v;
}

TEST(ReceiptRecord, FieldsSitAtTheirOffsetsInTheFile) {
  ReceiptRecord* r = Seller_NewReceipt("0001234567", "9999078900005555", 0, "IVANOV I.I.", "770000000000");
  EXPECT_EQ(r->count, 0);
  EXPECT_EQ(r->copies, 1);
  EXPECT_EQ(r->kind, 0);
  EXPECT_EQ(r->shiftNumber, 1);
  EXPECT_EQ(r->total[0], 0);
  r->receiptNumber = 0x0102;
  r->docNumber = 0x0304;
  r->taxSystem = 3;
  r->fnDoc = 0x11223344;
  r->fiscalSign = 0xA1B2C3D4;
  RECEIPT_SET(r->total, "123.45");
  RECEIPT_SET(r->docTime, "271226163000");
  RECEIPT_SET(r->buyer, "OOO ROMASHKA");
  r->payKind = 2;
  r->tm[5] = 126;
  ReceiptPosition& p = Add(*r, "TEA", "10.00", "3");
  // A negative value must survive as four bytes of two's complement, read back below as
  // 0xFFFFFFFF.
  p.agent = -1;
  p.calcMethod = 255;
  RECEIPT_SET(p.mark, std::string(2400, 'M').c_str());  // cut inside its field
  // Set while count is 1: the serialiser has to write the last position's slot even though it is
  // not in use.
  ReceiptPosition& last = r->pos[63];
  RECEIPT_SET(last.discountName, "LAST");
  std::string b(RECEIPT_FILE_SIZE, '\0');
  Receipt_Serialise(*r, (uint8_t*)&b[0]);
  // Positions start at 1020 and take 3152 bytes each, so the last name checked below sits at 1020
  // + 63 x 3152 + 3109 = 202705. The words of tm start at 304, four bytes each, which puts tm[5]
  // at 324.
  struct {
    size_t off;
    int n;
    uint32_t want;
  } ints[] = {{0, 2, 1}, {2, 2, 0x0102}, {4, 2, 0x0304}, {6, 2, 1}, {8, 1, 3}, {304 + 20, 4, 126},
              {482, 1, 1}, {804, 1, 2}, {996, 4, 0x11223344}, {1000, 4, 0xA1B2C3D4},
              {1020 + 728, 4, 0xFFFFFFFF}, {1020 + 468, 1, 255}};
  for (auto& c : ints) EXPECT_EQ(Le(b, c.off, c.n), c.want) << "offset " << c.off;
  struct {
    size_t off;
    const char* want;
  } texts[] = {{9, "0001234567"}, {25, "9999078900005555"}, {349, "IVANOV I.I."}, {406, "770000000000"},
               {534, "OOO ROMASHKA"}, {806, "123.45"}, {1004, "271226163000"}, {1020 + 28, "TEA"},
               {1020 + 178, "10.00"}, {1020 + 191, "3"}, {1020 + 63 * 3152 + 3109, "LAST"}};
  for (auto& t : texts) EXPECT_EQ(std::string(b.data() + t.off), t.want) << "offset " << t.off;
  // The string ends at the first zero byte, so this length shows that the 2400 characters were cut
  // to 2334 and still terminated.
  EXPECT_EQ(std::string(b.data() + 1020 + 734).size(), 2334u);
  EXPECT_EQ(b[1020 + 734 + 2334], '\0');

  // A field that was set but is skipped by the parser would come out as different bytes the second
  // time, even if the tables above do not list it.
  ReceiptRecord back;
  Receipt_Parse(back, (const uint8_t*)b.data(), b.size());
  std::string again(RECEIPT_FILE_SIZE, '\0');
  Receipt_Serialise(back, (uint8_t*)&again[0]);
  EXPECT_EQ(again, b);
}

TEST(ReceiptRecord, TmpChequeIsWrittenWhole0600AndReadBack) {
  kkt::test::DeviceRoot root;
  // Puts the data folder in place for the save. Later .keep serves as a folder in a path; being a
  // plain file, it makes that save fail whatever rights the test runs with.
  root.write_file("/home/user0/cortalyfn/data/.keep", "");
  ReceiptRecord* r = Seller_NewReceipt("1", "2", 0, "C", "");
  RECEIPT_SET(r->cardData, "4276********1234");
  Add(*r, "MILK", "45.50", "2");
  const std::string pathName = Seller_ReceiptFilePath();
  const char* path = pathName.c_str();
  ASSERT_EQ(Seller_SaveReceiptFile(*r, path), 0);
  struct stat st;
  ASSERT_EQ(stat(path, &st), 0);
  // The file has its full size although only one position is filled.
  EXPECT_EQ(st.st_size, (off_t)RECEIPT_FILE_SIZE);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ReceiptRecord back;
  EXPECT_EQ(Seller_LoadReceiptFile(back, path), (int)RECEIPT_FILE_SIZE);
  EXPECT_STREQ(back.cardData, "4276********1234");
  EXPECT_STREQ(back.pos[0].name, "MILK");
  // A short file: the rest of the record stays zero.
  root.write_file("/home/user0/cortalyfn/data/tmp.cheque", std::string("\x01\x00", 2));
  // The two bytes 01 00 are the count, 1. The same record still held MILK from the load before, so
  // the empty name shows that loading clears what the file does not cover.
  EXPECT_EQ(Seller_LoadReceiptFile(back, path), 2);
  EXPECT_EQ(back.count, 1);
  EXPECT_EQ(back.pos[0].name[0], 0);
  // A folder that cannot take the file: the failure is reported.
  EXPECT_LT(Seller_SaveReceiptFile(*r, (root.path("/home/user0/cortalyfn/data/.keep/tmp.cheque")).c_str()), 0);
}

TEST(ReceiptRecord, TotalsSkipDeletedPositionsAndApplyDiscounts) {
  struct Case {
    const char* price;
    const char* qty;
    const char* percent;
    const char* perUnit;
    const char* amount;
    int kind;
    const char* total;
    const char* discount;
    const char* surcharge;
  } cases[] = {
      {"10", "3", "", "", "", 1, "30.00", "0.00", "0.00"},
      {"19.99", "3", "10.00", "", "", 1, "53.97", "6.00", "0.00"},  // 2.00 per unit as the core
      {"0.45", "1", "1.00", "", "", 1, "0.45", "0.00", "0.00"},     // the core gives 0.00
      {"10.00", "3", "", "0.33", "1.00", 1, "29.01", "0.99", "0.00"},  // per unit first
      {"10.00", "2", "", "", "1.50", 1, "18.50", "1.50", "0.00"},
      {"10.00", "1.500", "", "", "1.00", 0, "16.00", "0.00", "1.00"},
  };
  // Traced for the second case: 10% of 19.99 rounds to 2.00 a unit, so 3 x 17.99 = 53.97 with 6.00
  // off. In the fourth, 3 x 0.33 = 0.99 is used and the amount of 1.00 is ignored. Kind 0 turns
  // the amount into a surcharge: 15.00 + 1.00.
  for (auto& c : cases) {
    ReceiptRecord* r = Seller_NewReceipt("", "", 0, "", "");
    ReceiptPosition& p = Add(*r, "A", c.price, c.qty);
    RECEIPT_SET(p.discountPercent, c.percent);
    RECEIPT_SET(p.discountPerUnit, c.perUnit);
    RECEIPT_SET(p.discountAmount, c.amount);
    p.discountKind = (uint8_t)c.kind;
    Add(*r, "GONE", "100.00", "1").deleted = 1;
    char t[18], d[18], s[18];
    EXPECT_EQ(Seller_CalcTotal(*r, t, d, s), 0);
    EXPECT_STREQ(t, c.total) << c.price << " x " << c.qty;
    EXPECT_STREQ(d, c.discount) << c.price << " x " << c.qty;
    EXPECT_STREQ(s, c.surcharge) << c.price << " x " << c.qty;
  }
  // price x quantity beyond 64 bits is refused, not wrapped
  ReceiptRecord* r = Seller_NewReceipt("", "", 0, "", "");
  // Even in whole units the product is about 1e19, above the signed 64-bit limit of about 9.2e18.
  Add(*r, "BIG", "999999999999", "9999999");
  char t[18];
  EXPECT_EQ(Seller_CalcTotal(*r, t, nullptr, nullptr), -1);
}

// The expected names are given as bytes, so the comparison does not depend on the encoding of this
// source.
TEST(ReceiptRecord, TypeNames) {
  EXPECT_STREQ(Seller_ReceiptTypeName(0), "\xd7\xc5\xca\x20\xcd\xc0\x20\xcf\xd0\xce\xc4\xc0\xc6\xd3");
  EXPECT_STREQ(Seller_ReceiptTypeName(2), "\xd7\xc5\xca\x20\xc2\xce\xc7\xc2\xd0\xc0\xd2\xc0");
  EXPECT_STREQ(Seller_ReceiptTypeName(1), "\xd7\xc5\xca");
}

// The date-time words the record keeps (and the reports read back): a
// cleared record holds none.
TEST(ReceiptRecord, DateTimeSetAndReadBack) {
  // make_unique value-initialises the record, which gives the cleared state that Receipt_GetTime
  // answers with -1.
  auto r = std::make_unique<ReceiptRecord>();
  struct tm t;
  EXPECT_EQ(-1, Receipt_GetTime(*r, &t));
  time_t now = 1772546700;
  Receipt_SetTime(*r, now);
  struct tm want;
  // Both sides use local time, so the test does not depend on the machine's time zone.
  localtime_r(&now, &want);
  ASSERT_EQ(0, Receipt_GetTime(*r, &t));
  EXPECT_EQ(want.tm_year, t.tm_year);
  EXPECT_EQ(want.tm_mon, t.tm_mon);
  EXPECT_EQ(want.tm_mday, t.tm_mday);
  EXPECT_EQ(want.tm_hour, t.tm_hour);
  EXPECT_EQ(want.tm_min, t.tm_min);
  EXPECT_EQ(want.tm_sec, t.tm_sec);
  EXPECT_EQ(now, mktime(&t));
  EXPECT_EQ(0, r->tm[10]);
}

}  // namespace

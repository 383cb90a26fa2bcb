// Goods lists on a device root: entry forms, searches, the payment QR, the
// sold premarked goods and the freshness check.
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "catalog.h"
#include "fr_testkit.h"
#include "kkt_test.h"

namespace {

// Checks how goods lists are loaded, searched, pruned and reloaded, and how payment QR texts
// become items. The fixture writes this XML under a device root and loads it; a test then finds an
// element by barcode, code prefix or premark and has Goods_ToPosition fill a GoodsEntry from it.
// The loaded list is shared state inside the catalog, so a load is paired with Goods_Free. The QR
// tests go from text to element to entry without a goods list, and the last test runs both paths
// over the sample lists.
const char* kGoods = R"(<?xml version="1.0" encoding="UTF-8"?>
<goodlist name="Товары" barscan="0">
  <item name="Хлеб" price="45.50" code="101" barcode="4600000000008" qty="12345678" ed="шт"/>
  <menu name="Напитки">
    <item name="Вода" price="30.00" code="102" premark="0104600000000008215abc" taxid="НДС"/>
    <set name="Набор" code="201" barcode="111">
      <item name="Сок" barcode="222"/>
    </set>
  </menu>
  <item name="Дорогой" price="12345678901234" code="103"/>
  <item><name>Сыр с плесенью</name><price>99.90</price><code>104</code><qty>1.5</qty><tag>x</tag></item>
  <item name="Молоко" code="105"><price>77.00</price></item>
</goodlist>
)";

// The file has to be written before Goods_Load reads it. The ASSERT in SetUp keeps a test body
// from running after a failed load.
class CatalogTest : public ::testing::Test {
 protected:
  kkt::test::DeviceRoot root;
  frtest::RecordingNotifier ui;
  void SetUp() override {
    root.activate();
    root.write_file(GOODS_FILE, kGoods);
    ASSERT_EQ(0, Goods_Load());
  }
  void TearDown() override { Goods_Free(); }
  // A miss records a failure and returns the zeroed entry, so the caller's checks still run on
  // defined values. EXPECT is used because ASSERT cannot leave a function that returns a value.
  GoodsEntry entry(const char* barcode) {
    GoodsEntry e;
    memset(&e, 0, sizeof e);
    mxml_node_t* el = Goods_FindByBarcode(nullptr, barcode);
    EXPECT_TRUE(el) << barcode;
    if (el) {
      EXPECT_EQ(1, Goods_ToPosition(&ui, el, &e, 0));
    }
    return e;
  }
};

TEST(Barcode, MatchTable) {
  // s is the scanned text, b the stored barcode, m the expected result. The check digit may be
  // missing on either side: 460000000000 gives 4 + 3*6 = 22, so 8 completes it. One leading zero
  // is accepted; two are not, nor is one together with a missing check digit. Byte 0x1d ends the
  // compared part, an X does not; its literal is split so that the hex escape does not swallow the
  // digits after it.
  struct { const char *s, *b; int m; } t[] = {
      {"4600000000008", "4600000000008", 1}, {"460000000000", "4600000000008", 1},
      {"04600000000008", "4600000000008", 1}, {"4600000000008", "460000000000", 1},
      {"460000000001", "4600000000008", 0}, {"0460000000000", "4600000000008", 0},
      {"004600000000008", "4600000000008", 0}, {"4600000000008\x1d" "21abc", "4600000000008", 1},
      {"4600000000008X21abc", "4600000000008", 0}, {"", "1", 0}, {"1", nullptr, 0},
      {"123", "124", 0}};
  for (auto& c : t) EXPECT_EQ(c.m, Barcode_Match(c.s, c.b)) << c.s << " / " << (c.b ? c.b : "null");
  EXPECT_EQ('8', Ean_CheckDigit("460000000000", 12));
  EXPECT_EQ('0', Ean_CheckDigit("", 0));
}

TEST_F(CatalogTest, EntryForms) {
  GoodsEntry e = entry("4600000000008");
  EXPECT_EQ(std::string("45.50"), e.price);
  EXPECT_STREQ("", e.qty);  // 8 characters: ignored
  EXPECT_EQ("шт", frtest::Utf8(e.ed));
  // The item has neither attribute and entry() zeroed e, so 255 and -1 are written by the
  // conversion to mark absent values.
  EXPECT_EQ(255, e.calcmethod);
  EXPECT_EQ(-1, e.agent);

  mxml_node_t* cheese = nullptr;
  // The lambda captures nothing so that it converts to a plain callback pointer; the element comes
  // back through ctx. With several hits the last would win, but 104 fits one code here.
  Goods_ForEachCode("104", [](mxml_node_t* el, const char*, void* ctx) { *static_cast<mxml_node_t**>(ctx) = el; }, &cheese);
  ASSERT_TRUE(cheese);
  GoodsEntry c;
  ASSERT_EQ(1, Goods_ToPosition(&ui, cheese, &c, 0));
  EXPECT_EQ("Сыр с плесенью", frtest::Utf8(c.name));  // child texts kept whole
  EXPECT_STREQ("99.90", c.price);
  EXPECT_STREQ("1.5", c.qty);
  EXPECT_STREQ("", c.tag);  // tag: attribute form only

  mxml_node_t* milk = nullptr;
  Goods_ForEachCode("105", [](mxml_node_t* el, const char*, void* ctx) { *static_cast<mxml_node_t**>(ctx) = el; }, &milk);
  ASSERT_TRUE(milk);
  // c still holds the cheese, so the empty price below also proves that the conversion clears the
  // old 99.90.
  ASSERT_EQ(1, Goods_ToPosition(&ui, milk, &c, 0));
  EXPECT_STREQ("", c.price);  // name attribute: the price child is not read

  EXPECT_EQ(0, Goods_ToPosition(&ui, Goods_GetList(), &c, 0));  // a level is no entry
}

// The price has 14 characters. The entry is still made, but flagged unsellable with an empty price
// and one error box instead of a shortened amount.
TEST_F(CatalogTest, LongPriceIsUnsellableNeverCut) {
  mxml_node_t* el = nullptr;
  Goods_ForEachCode("103", [](mxml_node_t* n, const char*, void* ctx) { *static_cast<mxml_node_t**>(ctx) = n; }, &el);
  ASSERT_TRUE(el);
  GoodsEntry e;
  ASSERT_EQ(1, Goods_ToPosition(&ui, el, &e, 0));
  EXPECT_EQ(1, e.unsellable);
  EXPECT_STREQ("", e.price);
  ASSERT_EQ(1u, ui.Shown().size());
  EXPECT_EQ("ОШИБКА", ui.Shown()[0].title);
}

TEST_F(CatalogTest, SearchesAndSets) {
  mxml_node_t* set = Goods_FindByBarcode(nullptr, "111");
  ASSERT_TRUE(set);
  EXPECT_STREQ("set", mxmlGetElement(set));
  mxml_node_t* juice = Goods_FindByBarcode(nullptr, "222");  // inside the set
  ASSERT_TRUE(juice);
  EXPECT_STREQ("item", mxmlGetElement(juice));
  // a scanned marking code matches the premark; its first group a barcode
  EXPECT_TRUE(Goods_FindByPremark(nullptr, "0104600000000008215abc"));
  EXPECT_FALSE(Goods_FindByPremark(nullptr, "0104600000000008215ab"));
  EXPECT_EQ(Goods_FindByBarcode(nullptr, "4600000000008"), Goods_FindByBarcode(nullptr, "4600000000008\x1d" "93xyz"));
  // ST0001 of 16 characters is a barcode, not a payment
  EXPECT_EQ(nullptr, Goods_LookupScanned(&ui, "ST00012|Sum=100", nullptr, nullptr));

  // Codes match by prefix, inside nested menus too: 1 fits 101 to 105, and 20 fits 201. With a
  // null callback the call just counts.
  int n = Goods_ForEachCode("1", nullptr, nullptr);
  EXPECT_EQ(5, n);
  EXPECT_EQ(1, Goods_ForEachCode("20", nullptr, nullptr));
}

TEST_F(CatalogTest, SoldPremarkedRemovedAndSavedAtomically) {
  const char* codes[] = {"0104600000000008215abc", "", "nope"};
  // The result is the number of goods removed: the sold premark counts, the empty and the unknown
  // code remove nothing.
  EXPECT_EQ(1, Goods_RemoveSoldPremarked(codes, 3));
  EXPECT_FALSE(Goods_FindByPremark(nullptr, codes[0]));
  struct stat st;
  ASSERT_EQ(0, stat(root.path(GOODS_FILE).c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);
  EXPECT_FALSE(root.exists(std::string(GOODS_FILE) + ".tmp"));
  std::string text = root.read_file(GOODS_FILE);
  EXPECT_EQ(std::string::npos, text.find("0104600000000008215abc"));
  EXPECT_NE(std::string::npos, text.find("Хлеб"));
  // our own save is no update from outside
  EXPECT_EQ(1, Goods_Check(&ui));
  EXPECT_TRUE(ui.Shown().empty());
  EXPECT_EQ(0, Goods_RemoveSoldPremarked(codes, 3));
}

TEST_F(CatalogTest, ReplacedFileReloadedWithBox) {
  root.write_file(GOODS_FILE, "<goodlist><item name=\"Новый\" barcode=\"999\"/></goodlist>");
  // The file time is moved 5 s ahead so that it differs from the loaded file's even if both were
  // written within one second; the next replacement uses 10 s to differ from this one too.
  struct utimbuf t{time(nullptr) + 5, time(nullptr) + 5};
  utime(root.path(GOODS_FILE).c_str(), &t);
  EXPECT_EQ(1, Goods_Check(&ui));
  ASSERT_EQ(1u, ui.Shown().size());
  EXPECT_EQ("СПИСОК ТОВАРОВ БЫЛ ОБНОВЛЕН", ui.Shown()[0].text);
  EXPECT_TRUE(Goods_FindByBarcode(nullptr, "999"));
  EXPECT_FALSE(Goods_FindByBarcode(nullptr, "111"));
  root.write_file(GOODS_FILE, "<other/>");  // no goods list in it
  struct utimbuf t2{time(nullptr) + 10, time(nullptr) + 10};
  utime(root.path(GOODS_FILE).c_str(), &t2);
  EXPECT_EQ(0, Goods_Check(&ui));
}

// When made is false the fields after it are not read. A null code or comment means that the
// entry's field must be empty.
struct QrCase {
  const char* what;
  std::string text;
  bool made;
  const char* name;   // UTF-8
  const char* price;
  const char* code;
  const char* comment;
};

TEST(QrBill, Table) {
  kkt::test::DeviceRoot root;
  root.activate();
  // Sum is in hundredths: 12345 becomes 123.45 and 5 becomes 0.05. The character after the header
  // is the separator, so with ; a | inside the account is data and the bill is refused. An
  // overlong account, 22 characters here, is dropped and the bill still made. The literal after
  // \x01 is split to keep the 5 out of the escape.
  QrCase cases[] = {
      {"the example", "ST00012|PersAcc=123|Sum=12345|Purpose=Y", true, "Платёж по лицевому счёту 123", "123.45", "123", "Y"},
      {"no account", "ST00012|Sum=5", true, "Платёж по лицевому счёту", "0.05", nullptr, nullptr},
      {"keys without case", "ST00011|persacc=7|SUM=100", true, "Платёж по лицевому счёту 7", "1.00", "7", nullptr},
      {"Sum not digits", "ST00012|PersAcc=1|Sum=12a45", false, nullptr, nullptr, nullptr, nullptr},
      {"Sum negative", "ST00012|Sum=-100", false, nullptr, nullptr, nullptr, nullptr},
      {"a tag in Purpose", "ST00012;Purpose=<b>x</b>;Sum=1", false, nullptr, nullptr, nullptr, nullptr},
      {"a bar in the account", "ST00012;PersAcc=1|2;Sum=1", false, nullptr, nullptr, nullptr, nullptr},
      {"control bytes dropped", "ST00012|PersAcc=4\x01" "5|Purpose=a\tb|Sum=1", true, "Платёж по лицевому счёту 45", "0.01", "45", "ab"},
      {"KOI8-R refused", "ST00013|Sum=1", false, nullptr, nullptr, nullptr, nullptr},
      {"too long account: absent", "ST00012|PersAcc=1234567890123456789012|Sum=1", true, "Платёж по лицевому счёту", "0.01", nullptr, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This test writes no QRBILL_FILE, so the name is the default text, followed by the account
    // when there is one.
    mxml_node_t* it = QrBill_MakeItem(nullptr, c.text.c_str(), nullptr, nullptr);
    ASSERT_EQ(c.made, it != nullptr);
    if (!it) continue;
    GoodsEntry e;
    ASSERT_EQ(1, Goods_ToPosition(nullptr, it, &e, 0));
    EXPECT_EQ(c.name, frtest::Utf8(e.name));
    EXPECT_STREQ(c.price, e.price);
    EXPECT_EQ(1, e.fixprice);
    EXPECT_STREQ("1", e.qty);
    EXPECT_STREQ(c.code ? c.code : "", e.code);
    EXPECT_STREQ(c.comment ? c.comment : "", e.comment);
  }
}

TEST(QrBill, Templates) {
  kkt::test::DeviceRoot root;
  root.activate();
  // The ext attribute names the QR key whose value goes into the entry's ext, here Addr. TechCode
  // in the QR text selects the template with the same techcode.
  root.write_file(QRBILL_FILE, R"(<qrbill><item techcode="02" name="Электроэнергия" tax="3" calcobject="4" ext="Addr"/>
<item techcode="03" name="Газ"/></qrbill>)");
  mxml_node_t* it = QrBill_MakeItem(nullptr, "ST00012|TechCode=02|PersAcc=9|Sum=100|Addr=Ленина 1|x=y", nullptr, nullptr);
  ASSERT_TRUE(it);
  GoodsEntry e;
  Goods_ToPosition(nullptr, it, &e, 0);
  EXPECT_EQ("Электроэнергия", frtest::Utf8(e.name));
  EXPECT_EQ("Ленина 1", frtest::Utf8(e.ext));
  EXPECT_EQ(3, e.tax);
  EXPECT_EQ(4, e.calcobject);
  EXPECT_EQ(nullptr, QrBill_MakeItem(nullptr, "ST00012|TechCode=02|Sum=1|Addr=<x>", nullptr, nullptr));
  // no TechCode: the chooser picks
  auto pick = [](const char* const* names, int count, void*) { return count == 2 && names[1][0] ? 1 : -1; };
  // The chooser is given both template names and returns index 1, the second template; a wrong
  // count or an empty name would give -1.
  it = QrBill_MakeItem(nullptr, "ST00012|Sum=100", pick, nullptr);
  ASSERT_TRUE(it);
  Goods_ToPosition(nullptr, it, &e, 0);
  EXPECT_EQ("Газ", frtest::Utf8(e.name));
}

}  // namespace

namespace {

// The sample lists of res/ (put on a fresh root by scripts/run) load and sell.
TEST(SampleLists, LoadAndWork) {
  kkt::test::DeviceRoot root;
  root.activate();
  auto copy = [&](const char* name, const char* fixed) {
    std::ifstream in(std::string(KKT_SOURCE_DIR) + "/res/" + name);
    std::stringstream s;
    s << in.rdbuf();
    root.write_file(fixed, s.str());
  };
  copy("goodlist.sample.xml", GOODS_FILE);
  copy("deplist.sample.xml", DEP_FILE);
  copy("qrbill.sample.xml", QRBILL_FILE);
  ASSERT_EQ(0, Goods_Load());
  ASSERT_EQ(0, Dep_Load());
  EXPECT_EQ(1, Dep_IsLoaded());
  GoodsEntry e;
  ASSERT_EQ(1, Goods_ToPosition(nullptr, Goods_FindByBarcode(nullptr, "4600000000022"), &e, 0));
  EXPECT_STREQ("52.50", e.price);
  EXPECT_EQ(6, Goods_ForEachCode("", nullptr, nullptr));  // not the goods inside the set
  // 150000 hundredths make 1500.00, and the sample's template takes ext from PayerAddress.
  mxml_node_t* it = QrBill_MakeItem(nullptr, "ST00012|TechCode=02|PersAcc=77|Sum=150000|PayerAddress=Мира 5", nullptr, nullptr);
  ASSERT_TRUE(it);
  ASSERT_EQ(1, Goods_ToPosition(nullptr, it, &e, 0));
  EXPECT_EQ("Электроэнергия", frtest::Utf8(e.name));
  EXPECT_STREQ("1500.00", e.price);
  EXPECT_EQ("Мира 5", frtest::Utf8(e.ext));
  // No fixture cleans up here, so the shared lists are freed by hand.
  Goods_Free();
  Dep_Free();
}

}  // namespace

// The receipt screen by keys on the application test kit: a cash sale of
// free positions with change, the receipt booked by the drive with its tags
// and printed, the XML report's record equal to the drive's document, a
// return confirmed by the cashier.
#include "receipt_kit.h"

namespace {

using namespace rcpt;

class ReceiptScreen : public ReceiptKit {};

TEST_F(ReceiptScreen, CashSaleWithChangeIsBookedPrintedAndRecordedThenAReturn) {
  WriteSettings();
  ASSERT_NO_FATAL_FAILURE(StartRegister());
  const unsigned before = LastFd();
  // The sale opens straight into the add-position dialog.
  ASSERT_NO_FATAL_FAILURE(MainEntry(1));
  ASSERT_TRUE(WaitHeader("ЧЕК НА ПРОДАЖУ")) << Report();
  ASSERT_NO_FATAL_FAILURE(AddFree("", "4550"));
  ASSERT_NO_FATAL_FAILURE(ScreenAction(1, "45.50"));
  ASSERT_NO_FATAL_FAILURE(AddFree("3", "1200"));
  ASSERT_NO_FATAL_FAILURE(ToPayment("81.50"));
  ASSERT_NO_FATAL_FAILURE(PayEntry(1));  // НАЛИЧНЫЕ
  // The cash dialog offers the total; 100.00 is typed.
  ASSERT_TRUE(WaitWidget("cash", "value", "8150")) << Report();
  ASSERT_TRUE(kit.Type("10000"));
  ASSERT_TRUE(WaitWidget("cash", "value", "10000")) << Report();
  ASSERT_TRUE(kit.Enter());
  // After the close: the change.
  ASSERT_TRUE(WaitWidget("zuruck", "text", "18.50", 60000)) << Report();
  EXPECT_EQ(Widget(kit.Screen(), "summ")->get("text"), "100.00");
  EXPECT_EQ(Widget(kit.Screen(), "total")->get("text"), "81.50");
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen(kReceipts)) << Report();

  // The drive booked one receipt: a sale of two items and 81.50 in cash.
  const unsigned fd = LastFd();
  ASSERT_EQ(fd, before + 1) << kit.SimCtl("status");
  Doc d = DriveDoc(fd);
  EXPECT_EQ(d.type, 3u);
  auto tags = Tags(d.tlv);
  std::string seen;
  for (auto& t : tags) seen += std::to_string(t.first) + " ";
  SCOPED_TRACE("tags " + seen);
  EXPECT_EQ(Numbers(tags, 1054), std::vector<long>{1});
  EXPECT_EQ(Numbers(tags, 1020), std::vector<long>{8150});
  EXPECT_EQ(Numbers(tags, 1031), std::vector<long>{8150});
  EXPECT_EQ(Numbers(tags, 1079), (std::vector<long>{4550, 1200}));
  EXPECT_EQ(Numbers(tags, 1043), (std::vector<long>{4550, 3600}));
  EXPECT_EQ(Numbers(tags, 1212), (std::vector<long>{1, 1}));
  // The record (the XML report's) holds the drive's FD, sign and time.
  auto rec = LastReportRecord();
  EXPECT_EQ(rec["fd"], std::to_string(fd)) << kit.root().read_file("/home/user0/cortalyfn/data/report.xml");
  EXPECT_EQ(rec["fp"], d.fp);
  // The paper: the receipt with its items and its QR code of the same FD and sign.
  size_t printed = Settled();
  ASSERT_GT(printed, jobsAtStart_);
  prntest::Rows rows = PrintedSince(jobsAtStart_);
  std::string all;
  for (auto& l : layouttest::ReadLines(rows)) all += l + "\n";
  EXPECT_NE(all.find(layouttest::Trimmed(layouttest::Cp866("Товар"))), std::string::npos) << all;
  auto found = prntest::Zbar(prntest::ToGray(rows, 0, (int)rows.size()));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].data.find("&i=" + std::to_string(fd) + "&"), std::string::npos) << found[0].data;
  EXPECT_NE(found[0].data.find("&s=81.50&"), std::string::npos) << found[0].data;
  EXPECT_FALSE(kit.root().exists("/home/user0/cortalyfn/data/tmp.cheque"));

  // A return: cash behaves as a confirmed payment, no change.
  ASSERT_NO_FATAL_FAILURE(MainEntry(2));
  ASSERT_TRUE(WaitHeader("ЧЕК ВОЗВРАТА")) << Report();
  ASSERT_NO_FATAL_FAILURE(AddFree("", "4550"));
  ASSERT_NO_FATAL_FAILURE(ToPayment("45.50"));
  // The return's entries: no discount entry.
  EXPECT_EQ(kit.ScreenText().find("СКИДКА"), std::string::npos) << Report();
  ASSERT_NO_FATAL_FAILURE(PayEntry(1));
  ASSERT_TRUE(WaitWidget("value", "text", "45.50")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen(kReceipts, 60000)) << Report();
  ASSERT_EQ(LastFd(), fd + 1);
  auto rt = Tags(DriveDoc(fd + 1).tlv);
  EXPECT_EQ(Numbers(rt, 1054), std::vector<long>{2});
  EXPECT_EQ(Numbers(rt, 1020), std::vector<long>{4550});
  EXPECT_EQ(Numbers(rt, 1031), std::vector<long>{4550});
  EXPECT_EQ(LastReportRecord()["fd"], std::to_string(fd + 1));
}

}  // namespace

namespace {

using namespace rcpt;

// With `universalfiscaldoc` the receipt goes as one universal document laid
// out by the settings' template (the service fills the fixed fields), booked
// by the real service with the drive; the change is the terminal's own.
TEST_F(ReceiptScreen, UniversalDocumentIsBookedInOneFrame) {
  WriteSettings("universalfiscaldoc=\"1\"");
  std::string s = kit.root().read_file("/home/user0/cortalyfn/data/settings.xml");
  s.replace(s.find("</shift>"), 8,
            "<unidoc opertype=\"0\"><common before=\"4\" after=\"4\">"
            "<sn row=\"1\" col=\"1\"/><num row=\"1\" col=\"20\"/><date row=\"2\" col=\"1\"/><time row=\"2\" col=\"20\"/>"
            "<inn row=\"3\" col=\"1\"/><id row=\"3\" col=\"20\"/><sum row=\"-1\" col=\"1\" font=\"1\"/>"
            "<text row=\"-2\" col=\"1\">&lt;1038&gt;1</text><text row=\"-2\" col=\"20\">&lt;1042&gt;1</text>"
            "<text row=\"-3\" col=\"1\">&lt;1055&gt;01</text>"
            "<text row=\"1\" col=\"30\">&lt;1187&gt;SHOP 1</text><text row=\"2\" col=\"30\">&lt;1009&gt;MOSCOW</text><cash row=\"-4\" col=\"1\"/><change row=\"-4\" col=\"20\"/>"
            "</common>"
            "<item rows=\"1\"><name row=\"0\" col=\"1\"/></item></unidoc></shift>");
  kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", s);
  ASSERT_NO_FATAL_FAILURE(StartRegister());
  const unsigned before = LastFd();
  ASSERT_NO_FATAL_FAILURE(MainEntry(1));
  ASSERT_NO_FATAL_FAILURE(AddFree("", "4550"));
  ASSERT_NO_FATAL_FAILURE(ScreenAction(1, "45.50"));
  ASSERT_NO_FATAL_FAILURE(AddFree("3", "1200"));
  ASSERT_NO_FATAL_FAILURE(ToPayment("81.50"));
  ASSERT_NO_FATAL_FAILURE(PayEntry(1));
  ASSERT_TRUE(WaitWidget("cash", "value", "8150")) << Report();
  ASSERT_TRUE(kit.Type("10000"));
  ASSERT_TRUE(WaitWidget("cash", "value", "10000")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(WaitWidget("zuruck", "text", "18.50", 60000)) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen(kReceipts)) << Report();
  ASSERT_EQ(LastFd(), before + 1) << Report();
  Doc d = DriveDoc(before + 1);
  auto tags = Tags(d.tlv);
  EXPECT_EQ(tags.count(1059), 2u);
  EXPECT_EQ(Numbers(tags, 1020), std::vector<long>{8150});
  EXPECT_EQ(Numbers(tags, 1031), std::vector<long>{8150});
  EXPECT_EQ(Numbers(tags, 1079), (std::vector<long>{4550, 1200}));
  auto rec = LastReportRecord();
  EXPECT_EQ(rec["fd"], std::to_string(before + 1));
  EXPECT_EQ(rec["fp"], d.fp);
  // The paper: the change the terminal computed, in its free field.
  Settled();
  std::string all;
  for (auto& l : layouttest::ReadLines(PrintedSince(jobsAtStart_))) all += l + "\n";
  EXPECT_NE(all.find(layouttest::Trimmed("18.50")), std::string::npos) << all;
}

}  // namespace

namespace {

using namespace rcpt;

// Positions from the goods list: an entry (twice: one position of two), a
// set of two goods, one of them cancelled by storno; paid exactly in cash
// (no change shown).  The drive's items are what the screen showed.
TEST_F(ReceiptScreen, GoodsSetsMergingAndStorno) {
  WriteSettings();
  kit.root().write_file("/home/user0/cortalyfn/data/goodlist.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<goodlist name=\"ТОВАРЫ\">\n"
                        "  <item name=\"ЧАЙ\" price=\"45.50\" ed=\"шт\" code=\"1001\" tax=\"2\" calcmethod=\"4\" calcobject=\"1\"/>\n"
                        "  <set name=\"НАБОР\" code=\"3001\">\n"
                        "    <item name=\"САХАР\" price=\"10.00\" qty=\"2\" code=\"2001\" tax=\"2\" calcmethod=\"4\" calcobject=\"1\"/>\n"
                        "    <item name=\"ХЛЕБ\" price=\"5.00\" code=\"2002\" tax=\"2\" calcmethod=\"4\" calcobject=\"1\"/>\n"
                        "  </set>\n</goodlist>\n");
  ASSERT_NO_FATAL_FAILURE(StartRegister());
  const unsigned before = LastFd();
  auto goods = [&](int n) {
    // (the list's first load says so)
    ASSERT_TRUE(kkt::test::wait_until([&] {
      if (Box(kit.Screen()).get("text") == "СПИСОК ТОВАРОВ БЫЛ ОБНОВЛЕН") kit.Enter();
      return kit.WaitScreen("menu form=0 header=\"ТОВАРЫ\"", 300);
    }, 20000)) << Report();
    for (int i = 1; i < n; ++i) ASSERT_TRUE(kit.Key("#6"));
    ASSERT_TRUE(kit.WaitScreen("item form=0 n=" + std::to_string(n) + " ")) << Report();
    usleep(200000);
    ASSERT_TRUE(kit.Enter());
  };
  ASSERT_NO_FATAL_FAILURE(MainEntry(1));
  ASSERT_NO_FATAL_FAILURE(goods(1));
  ASSERT_TRUE(WaitWidget("price", "value", "4550")) << Report();
  EXPECT_EQ(Widget(kit.Screen(), "name")->get("text"), "ЧАЙ");
  ASSERT_TRUE(kit.Enter());
  ASSERT_NO_FATAL_FAILURE(ScreenAction(1, "45.50"));
  ASSERT_NO_FATAL_FAILURE(goods(2));
  // The set dialog: its goods and its price.
  ASSERT_TRUE(WaitWidget("price", "text", "25.00")) << Report();
  EXPECT_EQ(Widget(kit.Screen(), "name")->get("text"), "10.00 2 САХАР\n5.00 1 ХЛЕБ\n");
  ASSERT_TRUE(kit.Enter());
  ASSERT_NO_FATAL_FAILURE(ScreenAction(1, "70.50"));
  ASSERT_NO_FATAL_FAILURE(goods(1));
  ASSERT_TRUE(WaitWidget("price", "value", "4550")) << Report();
  ASSERT_TRUE(kit.Enter());
  // The same goods again: one position of two.
  ASSERT_NO_FATAL_FAILURE(ScreenAction(2, "116.00"));
  ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"СТОРНО ПОЗИЦИИ\"")) << Report();
  {
    std::string t = kit.ScreenText();
    EXPECT_NE(t.find("text=\"45.50 2 ЧАЙ\""), std::string::npos) << t;
    EXPECT_NE(t.find("text=\"10.00 2 САХАР\""), std::string::npos) << t;
  }
  for (int i = 1; i < 3; ++i) ASSERT_TRUE(kit.Key("#6"));
  ASSERT_TRUE(kit.WaitScreen("item form=0 n=3 name=\"\" text=\"5.00 1 ХЛЕБ\" selected=1")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_NO_FATAL_FAILURE(ToPayment("111.00"));
  ASSERT_NO_FATAL_FAILURE(PayEntry(1));
  ASSERT_TRUE(WaitWidget("cash", "value", "11100")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen(kReceipts, 60000)) << Report();
  ASSERT_EQ(LastFd(), before + 1);
  auto tags = Tags(DriveDoc(before + 1).tlv);
  EXPECT_EQ(tags.count(1059), 2u);
  EXPECT_EQ(Numbers(tags, 1079), (std::vector<long>{4550, 1000}));
  EXPECT_EQ(Numbers(tags, 1043), (std::vector<long>{9100, 2000}));
  EXPECT_EQ(Numbers(tags, 1020), std::vector<long>{11100});
}

}  // namespace

namespace {

using namespace rcpt;

// The screen's limits and ways out: a set of 4 refused at 60 positions,
// the 65th position refused, key 20 switching the buyer's contacts off (no
// contacts dialog then), cancel on the screen telling to pay or cancel, and
// the cancel entry leaving without any fiscal document.
TEST_F(ReceiptScreen, LimitsContactsKeyAndCancel) {
  WriteSettings();
  std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<goodlist name=\"ТОВАРЫ\">\n<set name=\"SET60\" code=\"60\">\n";
  for (int i = 0; i < 60; ++i)
    list += "<item name=\"G" + std::to_string(i) + "\" price=\"10.00\" code=\"" + std::to_string(100 + i) + "\" tax=\"2\" calcmethod=\"4\" calcobject=\"1\"/>\n";
  list += "</set>\n<set name=\"SET4\" code=\"4\">\n";
  for (int i = 0; i < 4; ++i)
    list += "<item name=\"S" + std::to_string(i) + "\" price=\"1.00\" code=\"" + std::to_string(200 + i) + "\" tax=\"2\" calcmethod=\"4\" calcobject=\"1\"/>\n";
  list += "</set>\n";
  for (const char* n : {"A", "B", "C", "D"})
    list += std::string("<item name=\"") + n + "\" price=\"10.00\" code=\"" + n + "\" tax=\"2\" calcmethod=\"4\" calcobject=\"1\"/>\n";
  list += "</goodlist>\n";
  kit.root().write_file("/home/user0/cortalyfn/data/goodlist.xml", list);
  ASSERT_NO_FATAL_FAILURE(StartRegister());
  const unsigned before = LastFd();
  auto goods = [&](int n) {
    ASSERT_TRUE(kkt::test::wait_until([&] {
      if (Box(kit.Screen()).get("text") == "СПИСОК ТОВАРОВ БЫЛ ОБНОВЛЕН") kit.Enter();
      return kit.WaitScreen("menu form=0 header=\"ТОВАРЫ\"", 300);
    }, 20000)) << Report();
    for (int i = 1; i < n; ++i) ASSERT_TRUE(kit.Key("#6"));
    ASSERT_TRUE(kit.WaitScreen("item form=0 n=" + std::to_string(n) + " ")) << Report();
    usleep(200000);
    ASSERT_TRUE(kit.Enter());
  };
  ASSERT_NO_FATAL_FAILURE(MainEntry(1));
  ASSERT_NO_FATAL_FAILURE(goods(1));
  ASSERT_TRUE(kit.WaitScreen("name=\"price\" kind=static text=\"600.00\"")) << Report();
  ASSERT_TRUE(kit.Enter());
  // 60 positions: a set of 4 would leave more than 63.
  ASSERT_NO_FATAL_FAILURE(ScreenAction(1, "600.00"));
  ASSERT_NO_FATAL_FAILURE(goods(2));
  ASSERT_TRUE(kit.WaitMessageBox("НЕВОЗМОЖНО ДОБАВИТЬ НАБОР:\nКОЛИЧЕСТВО ПОЗИЦИЙ В ЧЕКЕ ДОСТИГЛО МАКСИМУМА")) << Report();
  ASSERT_TRUE(kit.Enter());
  // Four single goods: 64 positions.
  int total = 600;
  for (int g = 3; g <= 6; ++g) {
    ASSERT_NO_FATAL_FAILURE(ScreenAction(1, std::to_string(total) + ".00"));
    ASSERT_NO_FATAL_FAILURE(goods(g));
    ASSERT_TRUE(WaitWidget("price", "value", "1000")) << Report();
    ASSERT_TRUE(kit.Enter());
    total += 10;
  }
  ASSERT_NO_FATAL_FAILURE(ScreenAction(1, "640.00"));
  ASSERT_TRUE(kit.WaitMessageBox("НЕВОЗМОЖНО ДОБАВИТЬ ПОЗИЦИЮ:\nКОЛИЧЕСТВО ПОЗИЦИЙ В ЧЕКЕ ДОСТИГЛО МАКСИМУМА")) << Report();
  ASSERT_TRUE(kit.Enter());
  // Key 20 switches the buyer's contacts.
  ASSERT_TRUE(WaitWidget("total", "text", "640.00")) << Report();
  std::string sendOn = Widget(kit.Screen(), "send") ? Widget(kit.Screen(), "send")->get("value") : "?";
  ASSERT_TRUE(kit.Key("#20"));
  ASSERT_TRUE(kit.WaitScreenFor([&](const std::vector<ScreenItem>& s) {
    return Widget(s, "send") != nullptr && Widget(s, "send")->get("value") != sendOn;
  })) << Report();
  // Cancel never loses the receipt.
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitMessageBox("ЧЕК ОТКРЫТ\n\nДЛЯ ВЫХОДА АННУЛИРУЙТЕ ЧЕК ЛИБО ПРОИЗВЕДИТЕ РАСЧЕТ")) << Report();
  ASSERT_TRUE(kit.Enter());
  // Payment without the contacts dialog; the cancel entry leaves.
  ASSERT_NO_FATAL_FAILURE(ScreenAction(3, "640.00"));
  ASSERT_TRUE(WaitWidget("summa", "text", "640.00")) << Report();
  EXPECT_EQ(kit.ScreenText().find("name=\"phone\""), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(PayEntry(5));
  ASSERT_TRUE(kit.WaitScreen(kReceipts, 20000)) << Report();
  EXPECT_EQ(LastFd(), before);
  EXPECT_FALSE(kit.root().exists("/home/user0/cortalyfn/data/tmp.cheque"));
}

}  // namespace

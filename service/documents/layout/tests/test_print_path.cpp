// Documents laid out by the core, carried by the print ring and the core's
// host output to the server's splitter and drawn by the raster engine: each
// document is one job with one picture, and its text reads back line by line
// as laid out.  Also the start-up and fatal-state slips, and a suppressed
// document that journals without printing.
#include <unistd.h>

#include "printed_layout.h"

using namespace layouttest;

namespace {

class PrintPath : public PrintedLayoutTest {
 protected:
  void Receipt() {
    ClearHeaderTail();
    SetHeader(0, Cp866("ООО РОМАШКА"));
    SetHeader(1, Cp866("г. Москва"));
    SetTail(0, Cp866("СПАСИБО ЗА ПОКУПКУ"));
    SetParam1(0x10);  // the header at the start, the cut after five lines
    SetParam2(0);
    memcpy(FlashHeader, "0000000042", 11);
    memcpy(FlashHeader + 28, "0000000001012345", 17);
    memcpy(FlashHeader + 49, "7701234567", 11);
    Registered(true);
    CmosSetW(17128, 6);
    CmosSetW(29230, PackDate(24, 12, 2026));
    CmosSetW(29232, 18 * 60 + 30);
    CMOS[cmos::kCmdCode] = 0x50;
  }
};

TEST_F(PrintPath, DocumentReadsBackLineByLine) {
  Receipt();
  const std::string item = Cp866("МОЛОКО ПАСТЕРИЗОВАННОЕ 3,2% В БУТЫЛКЕ 0,9 Л ВЫСШИЙ СОРТ");
  const std::string goods = Cp866("ТОВАР");
  const std::string right = Cp866("СПРАВА");
  bool ok = false;
  auto jobs = Print([&] {
    return PrintDocHead() && PrintWrapped(item.c_str()) && PrintTextPart(goods.c_str()) && PrintAmountRight(12345) &&
           PrintRight(right.c_str()) && PrintMsgAmount(65, 55) && EmitPrnCmd(cmHiFont) &&
           PrintMsgAmountCentered(63, 12345) && EmitPrnCmd(cmLoFont) && EndDocPrint();
  }, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(access(jobs[0].png_path.c_str(), F_OK), 0) << jobs[0].png_path;
  auto lines = ReadLines(RowsOf(jobs[0]));
  const std::string sign = " ";  // the fiscal sign is drawn as a blank cell
  std::vector<std::string> want = Want({
      "ООО РОМАШКА",
      "г. Москва",
      "ЗН ККТ: 0000000042          N док: 00007",
      "24.12.2026                         18:30",
      "МОЛОКО ПАСТЕРИЗОВАННОЕ 3,2% В БУТЫЛКЕ",
      "0,9 Л ВЫСШИЙ СОРТ",
      "ТОВАР" + std::string(24, ' ') + sign + "123.45 РУБ",
      std::string(34, ' ') + "СПРАВА",
      "СДАЧА:" + std::string(25, ' ') + sign + "0.55 РУБ",
  });
  ASSERT_GE(lines.size(), want.size() + 4);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << "line " << i;
  // The total line is in double width: ink up to the right edge.
  auto rows = RowsOf(jobs[0]);
  int y = 14 * (int)want.size();
  EXPECT_GT(prntest::CountDots(rows, 330, y, 384, y + 12), 0);
  EXPECT_EQ(prntest::CountDots(rows, 0, y, 384, y + 12) > 0, true);
  std::vector<std::string> end = Want({
      "РН ККТ:0000000001012345   ИНН:7701234567",
      std::string(40, '-'),
      "СПАСИБО ЗА ПОКУПКУ",
  });
  for (size_t i = 0; i < end.size(); ++i) EXPECT_EQ(lines[want.size() + 1 + i], end[i]) << "end line " << i;
  // Every line was journalled: the document start, its lines, its end.
  auto recs = Records();
  ASSERT_GE(recs.size(), 7u);
  EXPECT_EQ(recs.front(), jt::DocStart(7, 18 * 60 + 30, PackDate(24, 12, 2026)));
  EXPECT_EQ(recs[1], jt::Text(ej::kWrapped, 0, item));
  EXPECT_EQ(recs[2], jt::Text(ej::kTextPart, 0, goods));
  EXPECT_EQ(recs[3], jt::Text(ej::kAmount, 0, "123.45"));
  EXPECT_EQ(recs[4], jt::Text(ej::kLabelValue, 0, right));
  EXPECT_EQ(recs[5], jt::Text(ej::kAmount, 65, "0.55"));
  EXPECT_EQ(recs[6], jt::Text(ej::kAmount, 63, "123.45"));
  EXPECT_EQ(recs.back(), jt::DocEnd());
  CMOS[cmos::kCmdCode] = 0;
}

TEST_F(PrintPath, SuppressedDocumentJournalsWithoutPrinting) {
  Receipt();
  IsWrite = 1;
  bool ok = false;
  auto jobs = Print([] { return PrintDocHead() && PrintMsg(25) && EndDocPrint(); }, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(jobs.empty());
  auto recs = Records();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0], jt::DocStart(7, 18 * 60 + 30, PackDate(24, 12, 2026)));
  EXPECT_EQ(recs[1], jt::Text(ej::kMessage, 25, ""));
  EXPECT_EQ(recs[2], jt::DocEnd());
  EXPECT_EQ(CmosW(17128), 7);  // registered all the same
  CMOS[cmos::kCmdCode] = 0;
}

TEST_F(PrintPath, StartUpSlip) {
  memcpy(FlashHeader, "0000000042", 11);
  Registered(false);
  CmosSetW(cmos::kShiftStartDate, 0);
  SetParam1(0);
  size_t before = JobsWithRows(root_).size();
  EXPECT_TRUE(PrintStartSlip());
  SplitAll();
  auto jobs = JobsWithRows(root_);
  ASSERT_EQ(jobs.size(), before + 1);
  auto lines = ReadLines(RowsOf(jobs.back()));
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], Trimmed(Cp866("ККТ готова к работе.")));
  EXPECT_EQ(lines[1].size(), 40u);  // the date line
  std::vector<std::string> want = Want({
      "НАЧАЛО СМЕНЫ:ЗАКРЫТА",
      "Скорость работы: 115200",
      "ЗН ККТ: 0000000042 ФН НЕ АКТИВИЗИРОВАН",
      "Код поставки: 0110413",
  });
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[2 + i], want[i]) << "line " << 2 + i;
  EXPECT_EQ(lines[7], Trimmed(Cp866("НЕ ФИСКАЛЬНЫЙ РЕЖИМ")));
  // An open shift shows its start.
  CmosSetW(cmos::kShiftStartDate, PackDate(3, 4, 2026));
  CmosSetW(cmos::kShiftStartDate + 2, 9 * 60 + 15);
  EXPECT_TRUE(PrintStartSlip());
  SplitAll();
  jobs = JobsWithRows(root_);
  ASSERT_EQ(jobs.size(), before + 2);
  EXPECT_EQ(ReadLines(RowsOf(jobs.back()))[2], Trimmed(Cp866("НАЧАЛО СМЕНЫ:03.04.2026 09:15")));
  // The journal holds the start-up document: number 0 and its end.
  auto recs = Records();
  ASSERT_GE(recs.size(), 2u);
  EXPECT_EQ(recs[0].kind, ej::kDocStart);
  EXPECT_EQ(recs[0].fields[0] | recs[0].fields[1] << 8, 0);
  EXPECT_EQ(recs[1], jt::DocEnd());
}

TEST_F(PrintPath, FatalStateSlip) {
  CMOS[cmos::kFatalFlags] = 0x41;
  CmosSetW(30586, 0x0030);  // "Резерв" is left out
  CMOS[30588] = 0x00;
  CMOS[30589] = 0x04;       // bit 0x0400 of the other register
  CmosSetW(30582, 10);
  SetParam1(0);
  size_t before = JobsWithRows(root_).size();
  EXPECT_TRUE(PrintFatalState());
  SplitAll();
  auto jobs = JobsWithRows(root_);
  ASSERT_EQ(jobs.size(), before + 1);
  auto lines = ReadLines(RowsOf(jobs.back()));
  const std::string err = std::string(34, ' ') + "ОШИБКА";
  std::vector<std::string> want = Want({
      "",
      "АВАРИЙНОЕ СОСТОЯНИЕ ПТК",
      "",
      "Ошибка информационной страницы", err,
      "Ошибка ФН", err,
      "Ошибка области внестраничной памяти", err,
      "Ошибка связи с ФН", err,
      "ОШИБКА ФП", std::string(11, ' ') + "Фискальная память переполнена",
      "",
      "АКТИВИРОВАН РЕЖИМ ЦТО",
  });
  ASSERT_GE(lines.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << "line " << i;
  // Without a fatal flag nothing is printed and " OK" goes to the host.
  CMOS[cmos::kFatalFlags] = 0;
  Output();
  EXPECT_TRUE(PrintFatalState());
  EXPECT_EQ(Output(), " OK");
  CmosSetW(30586, 0);
  CMOS[30589] = 0;
  CmosSetW(30582, 0);
}

}  // namespace

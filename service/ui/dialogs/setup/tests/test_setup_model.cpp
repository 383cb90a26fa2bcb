// The set-up dialogs' values without a screen: what the option-word forms
// show and send, the rate texts, the preview of the header and tail texts,
// the date checks, the registration number and mode word, the reason-code
// forms, the printer and resource texts.
#include <gtest/gtest.h>

#include "kkt_test.h"
#include "kx_cp1251.h"
#include "svc_scripted.h"
#include "svc_settings.h"
#include "svc_setup_model.h"
#include "zuext_util.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

// An answer frame parsed into a command object.
void Answer(KxCommand& c, unsigned char code, const std::vector<std::string>& fields) {
  // ASSERT_GT only leaves this helper, not the test that called it, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE; without that a test would go on with an unparsed command.
  std::string f = svctest::AnswerFrame('!', code, 0, 0, 0, 0, fields);
  ASSERT_GT(c.SetPacket(f.data(), (unsigned)f.size()), 0);
}

// The data fields of a built frame (after the code), split at FS.
std::vector<std::string> Fields(KxCommand& c) {
  // Taken by length rather than as a C string, so a zero byte in the frame would not cut it short.
  std::string b(c.GetBuffer(), c.GetLength());
  size_t fs = b.find('\x1C');
  std::vector<std::string> out;
  while (fs != std::string::npos) {
    size_t next = b.find('\x1C', fs + 1);
    // A field counts only if another FS closes it, so the bytes after the last FS are dropped, as
    // is what stands before the first one.
    if (next == std::string::npos) break;
    out.push_back(b.substr(fs + 1, next - fs - 1));
    // The FS that closes one field opens the next, so two in a row give an empty field and
    // positions stay true. "x FS 2143 FS CDAB FS tail" gives {"2143", "CDAB"}.
    fs = next;
  }
  return out;
}

TEST(SetupParams, FormsShowTheBytesAndTheTypedValueWins) {
  KxCommand a;
  // the words travel as four hex digits, low byte first
  ASSERT_NO_FATAL_FAILURE(Answer(a, 0x4D, {"3412", "CDAB", "0300", "7856", "0000"}));
  SetupParams p;
  ASSERT_EQ(SetupParams_FromAnswer(a, &p), 0);
  EXPECT_EQ(p.k, 0x1234);
  // Forms 1 and 2 show the low and high byte of the first word, forms 3 and 4 those of the second
  // ("CDAB" is 0xABCD, so CD comes first), and form 5 the low byte of the fourth. The third word
  // has no bit form here and is seen only as text.
  EXPECT_EQ(SetupParams_FormBits(p, 1), 0x34);
  EXPECT_EQ(SetupParams_FormBits(p, 2), 0x12);
  EXPECT_EQ(SetupParams_FormBits(p, 3), 0xCD);
  EXPECT_EQ(SetupParams_FormBits(p, 4), 0xAB);
  EXPECT_EQ(SetupParams_FormBits(p, 5), 0x78);
  std::string p1, p2, lf, p4;
  SetupParams_Texts(p, &p1, &p2, &lf, &p4);
  EXPECT_EQ(p1, "1234");
  EXPECT_EQ(p2, "ABCD");
  EXPECT_EQ(lf, "3");
  EXPECT_EQ(p4, "5678");
  // bits changed on the forms, then p1 typed: the typed value wins
  SetupParams_StoreBits(&p, 1, 0xFF);
  // Each store replaces its own byte and keeps the other: 0x1234 becomes 0x12FF after form 1, then
  // 0x00FF after form 2.
  SetupParams_StoreBits(&p, 2, 0x00);
  EXPECT_EQ(p.k, 0x00FF);
  // The other three texts go back just as SetupParams_Texts gave them, so only the first word
  // changes.
  EXPECT_EQ(SetupParams_ReadTexts(&p, "4321", p2.c_str(), lf.c_str(), p4.c_str()), 0);
  EXPECT_EQ(p.k, 0x4321);
  // three words, or four with the extended flag
  KxCommand set;
  ASSERT_GT(SetupParams_Build(set, p), 0);
  EXPECT_EQ(Fields(set), (std::vector<std::string>{"2143", "CDAB", "0300"}));
  // The fourth word was held all along; the flag alone decides whether it is sent.
  p.ext = true;
  KxCommand ext;
  ASSERT_GT(SetupParams_Build(ext, p), 0);
  EXPECT_EQ(Fields(ext), (std::vector<std::string>{"2143", "CDAB", "0300", "7856"}));
  KxCommand missing;
  ASSERT_NO_FATAL_FAILURE(Answer(missing, 0x4D, {"3412", "CDAB"}));
  EXPECT_EQ(SetupParams_FromAnswer(missing, &p), -1);
}

TEST(SetupParams, InputsThatAreNoNumbersAreRefused) {
  const struct {
    const char *p1, *p2, *lf, *p4;
    // Number of the first text refused, 1 to 4 in the order p1, p2, lf, p4, or 0 when all are
    // taken. Short words such as "1" pass; an empty text, five digits, a sign, a leading blank and
    // 65536, one more than 16 bits hold, do not.
    int refused;
  } cases[] = {
      {"1234", "0", "3", "ffff", 0}, {"12G4", "0", "3", "0", 1}, {"", "0", "3", "0", 1},   {"12345", "0", "3", "0", 1},
      {"1", "-1", "3", "0", 2},      {"1", "0", "x", "0", 3},    {"1", "0", "65536", "0", 3}, {"1", "0", "3", " 1", 4},
  };
  for (const auto& c : cases) {
    SetupParams p;
    p.k = 0x1111;
    EXPECT_EQ(SetupParams_ReadTexts(&p, c.p1, c.p2, c.lf, c.p4), c.refused) << c.p1 << " " << c.p2 << " " << c.lf;
    // In the rows refused at 2, 3 or 4, p1 itself is a good number, yet k must keep 0x1111: no
    // word may be stored until all four texts have been read.
    if (c.refused) {
      EXPECT_EQ(p.k, 0x1111);  // nothing changed
    }
  }
}

TEST(SetupRates, ShownWithoutThePointAndWrittenWithIt) {
  // The shown value is the rate in hundredths, rounded and padded to three digits: 0.125 is 12.5
  // hundredths, shown as "013". A null, empty or unreadable field gives a plain "0".
  const struct {
    const char* field;
    const char* shown;
  } shown[] = {{"1.5", "150"}, {"1.00", "100"}, {"12", "1200"}, {"0.125", "013"}, {nullptr, "0"}, {"", "0"}, {"x", "0"}};
  for (const auto& c : shown) EXPECT_EQ(Setup_RateToInput(c.field), c.shown) << (c.field ? c.field : "null");
  // The way back takes digits only and makes the last two the hundredths, so "5" is 0.05. An empty
  // input counts as zero, while a point or a letter gives an empty text, which marks the input as
  // bad.
  const struct {
    const char* value;
    const char* written;
  } written[] = {{"150", "1.50"}, {"100", "1.00"}, {"5", "0.05"}, {"", "0.00"}, {"1200", "12.00"}, {"1.5", ""}, {"a1", ""}};
  for (const auto& c : written) EXPECT_EQ(Setup_InputToRate(c.value), c.written) << c.value;
}

TEST(SetupTexts, PreviewLines) {
  // Longer than both widths used below, to show that a long line is cut and not wrapped: the "B"
  // after it still lands in the second row.
  const std::string fifty(50, 'A');
  // The result has exactly the asked number of rows: missing ones are filled with empty texts, and
  // a seventh line is dropped when six are asked. Tabs and carriage returns vanish without leaving
  // a space, and leading empty lines keep their rows.
  const struct {
    std::string text;
    unsigned lines, width;
    std::vector<std::string> want;
  } cases[] = {
      {"FIRST\nSECOND", 4, 38, {"FIRST", "SECOND", "", ""}},
      {fifty, 4, 38, {std::string(38, 'A'), "", "", ""}},
      {fifty + "\nB", 4, 40, {std::string(40, 'A'), "B", "", ""}},
      {"TAB\tHERE\r\nX", 4, 40, {"TABHERE", "X", "", ""}},
      {"1\n2\n3\n4\n5\n6\n7", 6, 40, {"1", "2", "3", "4", "5", "6"}},
      {"\n\nTHIRD", 4, 40, {"", "", "THIRD", ""}},
      {"", 4, 40, {"", "", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(Setup_PreviewLines(c.text.c_str(), c.lines, c.width), c.want) << c.text;
}

TEST(SetupDate, ChecksInTheirOrder) {
  // The date the core is taken to hold, against which the "more than a year ahead" warning is
  // measured. The limit runs to the end of the month: 31.03.2025 passes and 01.04.2025 warns.
  const SetupDate core{15, 3, 2024, 12, 0};
  // Dates are typed as DDMMYY and times as HHMM. Warnings add up: 01.01.2037 is beyond both the
  // 15-year limit and the core's year, while 31.12.2036 is only beyond the second.
  const struct {
    const char *date, *time;
    bool refused;
    unsigned warnings;
    const char* part;  // of the first text
  } cases[] = {
      {"080221", "1200", false, 1, "(меньше даты сборки программы)"},
      {"090221", "1200", false, 0, nullptr},
      {"010137", "1200", false, 2, "(больше чем на 15лет года сборки программы)"},
      {"311236", "1200", false, 1, "(больше чем на год текущей даты КФН 15.03.2024)"},
      {"310325", "1200", false, 0, nullptr},
      {"010425", "1200", false, 1, "ДАТА 01.04.2025 НЕ КОРРЕКТНА!\n(больше чем на год текущей даты КФН 15.03.2024)"},
      {"320124", "1200", true, 0, "ДАТА 32.01.2024 НЕ КОРРЕКTHА!\n\nПОВТОРИТЕ ВВОД"},
      {"311324", "1200", true, 0, "ДАТА 31.13.2024"},
      {"000124", "1200", true, 0, "ДАТА 00.01.2024"},
      // days that are no calendar days are refused before anything is sent
      {"310424", "1200", true, 0, "ДАТА 31.04.2024 НЕ КОРРЕКTHА!"},
      {"300224", "1200", true, 0, "ДАТА 30.02.2024"},
      {"290223", "1200", true, 0, "ДАТА 29.02.2023"},
      {"290224", "1200", false, 0, nullptr},
      {"150324", "2400", true, 0, "ВРЕМЯ 24:00 НЕ КОРРЕКTHО!\n\nПОВТОРИТЕ ВВОД"},
      {"150324", "2360", true, 0, "ВРЕМЯ 23:60"},
      {"150324", "2359", false, 0, nullptr},
  };
  for (const auto& c : cases) {
    SetupDate d;
    // Reading checks only the length and the digits, so even 32.01 or 24:00 must get through here
    // and be refused by Setup_CheckDate.
    ASSERT_EQ(Setup_ReadDate(c.date, c.time, &d), 0) << c.date;
    std::vector<SetupDateIssue> issues = Setup_CheckDate(d, core);
    if (c.refused) {
      // A refusal stands alone, with no warnings beside it.
      ASSERT_EQ(issues.size(), 1u) << c.date;
      EXPECT_TRUE(issues[0].refused) << c.date;
    } else {
      EXPECT_EQ(issues.size(), c.warnings) << c.date;
      for (const auto& i : issues) EXPECT_FALSE(i.refused) << c.date;
    }
    if (c.part) {
      char want[512];
      zuext_Utf8toWin1251(c.part, want, sizeof want);
      // Must stop the test here, because the next line reads the first issue.
      ASSERT_FALSE(issues.empty());
      EXPECT_NE(issues[0].text.find(want), std::string::npos) << c.date << ": " << issues[0].text;
    }
  }
  SetupDate d;
  EXPECT_EQ(Setup_ReadDate("1503", "1200", &d), -1);
  EXPECT_EQ(Setup_ReadDate("15032a", "1200", &d), -1);
  EXPECT_EQ(Setup_ReadDate("150324", "12", &d), -1);
}

TEST(SetupRegistration, NumberModeWordAndReasonForms) {
  // The full number is padded with zeros on the left to 16 digits. The sequence is the typed
  // number without its last six digits, so "123456789" gives "123".
  const struct {
    const char* reg;
    const char* full;
    const char* sequence;
  } numbers[] = {{"1234567", "0000000001234567", "1"},
                 {"123456789", "0000000123456789", "123"},
                 {"1234567890123456", "1234567890123456", "1234567890"}};
  for (const auto& n : numbers) {
    EXPECT_EQ(Setup_RegNumberFull(n.reg), n.full);
    EXPECT_EQ(Setup_RegSequence(n.reg), n.sequence);
  }
  // Word bits 0-5 are boxes 0-5 and word bits 8-10 are boxes 6-8; bits 6, 7 and 11 have no box. So
  // 0x0105 (bits 0, 2, 8) gives 0x45 (boxes 0, 2, 6).
  const struct {
    unsigned word, boxes;
  } modes[] = {{0x0105, 0x45}, {0x0FFF, 0x1FF}, {0x0800, 0}, {0x00C0, 0}, {0x0721, 0x1E1}};
  for (const auto& m : modes) {
    EXPECT_EQ(Setup_ModeToBoxes(m.word), m.boxes) << std::hex << m.word;
    // The round trip starts from the boxes, since a word such as 0x0FFF loses its bits without a
    // box and could not come back whole.
    EXPECT_EQ(Setup_ModeToBoxes(Setup_BoxesToMode(m.boxes)), m.boxes);
  }
  EXPECT_EQ(Setup_BoxesToMode(0x45), 0x0105u);
  // bits 0-5, 6-11, 12-16, 17-20, then 21 and 31 from the fifth form
  uint32_t mask = 0;
  mask = Setup_ReasonStore(mask, 1, 0x3F);
  mask = Setup_ReasonStore(mask, 2, 0x01);
  mask = Setup_ReasonStore(mask, 3, 0xFF);  // five boxes only
  mask = Setup_ReasonStore(mask, 4, 0x08);
  mask = Setup_ReasonStore(mask, 5, 0x03);
  // The sum is 0x8031F07F. The second box of form 5 jumps to bit 31 instead of following bit 21.
  EXPECT_EQ(mask, 0x003F | 0x0040 | (0x1Fu << 12) | (0x08u << 17) | (1u << 21) | (1u << 31));
  EXPECT_EQ(Setup_ReasonFormBits(mask, 1), 0x3Fu);
  EXPECT_EQ(Setup_ReasonFormBits(mask, 2), 0x01u);
  EXPECT_EQ(Setup_ReasonFormBits(mask, 3), 0x1Fu);
  EXPECT_EQ(Setup_ReasonFormBits(mask, 4), 0x08u);
  EXPECT_EQ(Setup_ReasonFormBits(mask, 5), 0x03u);
  EXPECT_EQ(Setup_ReasonStore(mask, 5, 0) & 0x7FC00000u, 0u);  // 22-30 always 0
}

TEST(SetupRegistration, ChecksBeforeAFrameIsBuilt) {
  SetupRegValues v;
  v.firmname = "OOO";
  v.reg = "1234567";
  const char* bad = nullptr;
  EXPECT_EQ(Setup_CheckRegistration(v, &bad), 0);
  // Seven digits is the least that leaves one once Setup_RegSequence has cut six; sixteen is the
  // width of the padded number. Too short returns 2, too long returns 3.
  v.reg = "123456";
  EXPECT_EQ(Setup_CheckRegistration(v, &bad), 2);
  v.reg = "12345678901234567";
  EXPECT_EQ(Setup_CheckRegistration(v, &bad), 3);
  v.reg = "1234567";
  // An FS inside a text would split it in the frame and shift each field after it. The literal is
  // in two parts because "\x1CB" would be read as one longer hex escape.
  v.firmaddr = "A\x1C" "B";  // a field end in a text
  EXPECT_EQ(Setup_CheckRegistration(v, &bad), 1);
  EXPECT_STREQ(bad, "firmaddr");
  // Cleared so that the next refusal can only come from the name, where "|" is not allowed either.
  v.firmaddr = "";
  v.name = "IVANOV|7701";
  EXPECT_EQ(Setup_CheckRegistration(v, &bad), 1);
  EXPECT_STREQ(bad, "name");
  // FFD 1.1 adds 0x4000 to the mode word and the mask
  v.name = "IVANOV";
  v.kktmode = 0x0105;
  KxCommand a, b;
  ASSERT_GT(Setup_BuildRegistration(a, v, true, 0x21), 0);
  ASSERT_GT(Setup_BuildRegistration(b, v, false, 0), 0);
  std::vector<std::string> fa = Fields(a), fb = Fields(b);
  ASSERT_GE(fa.size(), 8u);
  EXPECT_EQ(fa[5], "0000000001234567");
  EXPECT_EQ(fa[6], "0541");  // 0x4105, low byte first
  EXPECT_EQ(fb[6], "0501");
  // The reason mask 0x21 travels as eight hex digits, low byte first. It is the one field the
  // other frame lacks.
  EXPECT_EQ(fa.back(), "21000000");
  EXPECT_EQ(fa.size(), fb.size() + 1);
}

TEST(SetupRegistration, SettingsAndTheirDefaults) {
  kkt::test::DeviceRoot root;
  SvcSettings_Reset();
  SvcSettings_Load();
  SetupRegValues v;
  // Set before the load to tell an absent setting without a default, which leaves the value alone,
  // from those that get one.
  v.firmaddr = "FROM FORM";
  Setup_RegFromSettings(&v);
  EXPECT_EQ(v.firmname, KX_CP1251("ООО"));
  EXPECT_EQ(v.taxmode, 1u);
  EXPECT_EQ(v.fns, kSetupFnsSite);
  EXPECT_EQ(v.firmaddr, "FROM FORM");  // absent: the form's own value stays
  v.firmname = KX_CP1251("ООО РОМАШКА");
  // Bit 0x4000 must not reach the settings: 0x4105 is kept as 0x0105, written in decimal as 261.
  // It is added again only when a frame is built.
  v.kktmode = 0x4105;
  v.reg = "1234567";
  Setup_RegToSettings(v);
  EXPECT_STREQ(SvcSettings_Get("CmdFiscalization", "KKTmode"), "261");
  EXPECT_STREQ(SvcSettings_Get("CmdFiscalization", "FirmName"), "ООО РОМАШКА");  // UTF-8
  // A fresh object, so what it holds afterwards can only come from the settings and the defaults.
  SetupRegValues back;
  Setup_RegFromSettings(&back);
  EXPECT_EQ(back.firmname, v.firmname);
  EXPECT_EQ(back.kktmode, 0x0105u);
  EXPECT_EQ(back.reg, "1234567");
  SvcSettings_Reset();
}

TEST(SetupTech, PrinterAndResourceTexts) {
  const struct {
    int32_t status;
    const char* text;
  } states[] = {{0, "(НОРМАЛЬНЫЙ)"}, {1, "(ПРИНТЕР ЗАНЯТ)"}, {2, "СТАТУС: 2\n(НЕТ БУМАГИ)\n\n"},
                {3, "(ПЕРЕГРЕВ ПРИНТЕРА)"}, {7, "(НЕ ИЗВЕСТНЫЙ)"}};
  for (const auto& s : states) {
    KX_PRN_ANSWER a{};
    a.status = s.status;
    a.result = 5;
    a.detail = 6;
    a.done = 1;
    a.printed = 1;
    std::string t = Setup_PrinterText(a);
    char want[256];
    zuext_Utf8toWin1251(s.text, want, sizeof want);
    EXPECT_NE(t.find(want), std::string::npos) << t;
    zuext_Utf8toWin1251("КФН ИНИЦИАЛИЗИРОВАН\n\n", want, sizeof want);
    // Position 0, not merely found: the text has to open with this line.
    EXPECT_EQ(t.find(want), 0u);
    EXPECT_NE(t.find(KX_CP1251("ОШИБКА ПЕЧАТИ: 5\nДОП.КОД ОШИБКИ: 6\n\nСОСТOЯН.ДАННЫХ: 1\n")), std::string::npos);
  }
  KX_PRN_ANSWER none{};
  EXPECT_EQ(Setup_PrinterText(none).find(KX_CP1251("КФН НЕ ИНИЦИАЛИЗИРОВАН")), 0u);
  KxCommand closed, open;
  // Numbers arrive in hex, the longer ones low byte first: "1E" is 30 and "0700" is 7. A date of
  // zeros means the shift is closed, and both date and time then say so.
  ASSERT_NO_FATAL_FAILURE(Answer(closed, 0x03, {"1E", "0000", "0700", "000000", "0000"}));
  EXPECT_EQ(Setup_ResourcesText(closed), KX_CP1251("ОСТ.ПЕРЕРЕГИСТРАЦИЙ: 30\nПОСЛЕДНЯЯ СМЕНА: 7\nДАТА СМЕНЫ: 'ЗАКРЫТА'\n"
                                                   "ВРЕМЯ СМЕНЫ: 'ЗАКРЫТА'\n"));
  ASSERT_NO_FATAL_FAILURE(Answer(open, 0x03, {"1E", "0000", "0800", "150324", "1230"}));
  EXPECT_NE(Setup_ResourcesText(open).find("'150324'\n"), std::string::npos);
}

}  // namespace

// Values, checks and tag texts of the receipt dialogs (svc_receipts.h).
#include <stdio.h>
#include <string.h>

#include "field_check.h"
#include "kx_cp1251.h"
#include "money.h"
#include "svc_receipts.h"

namespace {

// Turns widget texts and radio items into the values the receipt commands take: amounts with a
// point, single bytes, tag text and dates. The functions keep no state, and RcptTagText holds just
// the string it is building. Null text is read as empty, and the converters that can fail return
// -1 for the dialog to report. AllDigits accepts an empty string, so each caller decides what
// empty means.
bool AllDigits(const char* s) {
  for (; s && *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

}  // namespace

int Rcpt_Amount(const char* digits, unsigned frac, char* out, size_t size) {
  if (out == nullptr || size == 0) return -1;
  out[0] = 0;
  const char* d = digits ? digits : "";
  // The size covers the longest result: "5" with frac 2 becomes "0.05", five bytes with the
  // terminator, which is 1 + 2 + 2. Since out is already emptied, a refused text leaves "" behind.
  if (!AllDigits(d) || strlen(d) + frac + 2 > size || strlen(d) > 18) return -1;
  snprintf(out, size, "%s", d);
  return Dec_InsertPoint(out, size, frac) ? 0 : -1;
}

std::string Rcpt_DropPoint(const char* amount) {
  std::string s = amount ? amount : "";
  size_t p = s.find('.');
  if (p != std::string::npos) s.erase(p, 1);
  return s;
}

int Rcpt_Byte(const char* text, unsigned char* out) {
  const char* t = text ? text : "";
  // Three digits at most keep the sum below 1000, so it cannot overflow before the 255 check;
  // "256" is refused there.
  if (!AllDigits(t) || strlen(t) > 3) return -1;
  unsigned v = 0;
  for (; *t; ++t) v = v * 10 + (unsigned)(*t - '0');
  if (v > 255) return -1;
  *out = (unsigned char)v;
  return 0;
}

unsigned char Rcpt_ReceiptType(unsigned sel, bool correction, bool noPrint) {
  unsigned char t = 0;
  if (correction) {
    t = sel == 1 ? 6 : sel == 2 ? 8 : 0;
  } else {
    // Indexed by the radio item, which counts from 1, so slot 0 is filler. Item 3 without printing
    // gives 4 | 0x80 = 0x84.
    static const unsigned char kinds[] = {0, 0, 2, 4, 5};
    t = sel >= 1 && sel <= 4 ? kinds[sel] : 0;
  }
  return (unsigned char)(t | (noPrint ? 0x80 : 0));
}

unsigned char Rcpt_TaxSystem(unsigned sel) { return sel >= 2 && sel <= 7 ? (unsigned char)(sel - 1) : 0; }

int Rcpt_PaymentType(unsigned sel, const char* index, bool drop, unsigned char* out) {
  unsigned char t = 0;
  // Beyond the five fixed kinds the number comes from index: item 6 with "12" and drop gives 12 |
  // 0x80 = 0x8C.
  if (sel >= 1 && sel <= 5)
    t = (unsigned char)(sel - 1);
  else if (Rcpt_Byte(index, &t) != 0)
    return -1;
  *out = (unsigned char)(t | (drop ? 0x80 : 0));
  return 0;
}

bool Rcpt_TagValueOk(const char* value, bool multiLine) {
  if (value == nullptr) return true;
  if (strpbrk(value, "|<>") != nullptr) return false;
  return Field_Check(value, multiLine ? FIELD_MULTILINE : FIELD_LINE) == 0;
}

// Add(5, "A"), Add(6, "") and Comment("C") build "<5>A|C": an empty value leaves neither a tag nor
// a separator.
void RcptTagText::Add(unsigned tag, const std::string& value) {
  if (value.empty()) return;
  char head[16];
  snprintf(head, sizeof head, "<%u>", tag);
  AddRaw(head + value);
}

void RcptTagText::AddRaw(const std::string& item) {
  if (!text_.empty()) text_ += '|';
  text_ += item;
}

void RcptTagText::Comment(const std::string& text) {
  if (text.empty()) return;
  AddRaw(text);
}

namespace {

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be within 1 to 12, as it indexes the table; both callers test it earlier
// in the same condition.
int DaysIn(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && LeapYear(year)) return 29;
  return days[month - 1];
}

// Two digits at p (within n characters), or -1.
int Pair(const char* s, size_t n, size_t at) {
  if (at + 2 > n || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return -1;
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

}  // namespace

int Rcpt_Tag1178(const char* date, std::string* out) {
  const char* d = date ? date : "";
  const size_t n = strlen(d);
  if (n != 6 || !AllDigits(d)) return -1;
  int day = Pair(d, n, 0), month = Pair(d, n, 2), year = 2000 + Pair(d, n, 4);
  // "290224" passes and becomes "29.02.24", while "290223" is refused because that February has 28
  // days.
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(month, year)) return -1;
  char b[16];
  snprintf(b, sizeof b, "%c%c.%c%c.%c%c", d[0], d[1], d[2], d[3], d[4], d[5]);
  *out = b;
  return 0;
}

int Rcpt_CorrectionDate(const char* text, uint32_t* seconds) {
  const char* d = text ? text : "";
  const size_t n = strlen(d);
  int day = Pair(d, n, 0), month = Pair(d, n, 2), year = Pair(d, n, 4);
  // Each missing part gets its own default: "" gives 1 January 2018, "31" gives 31 January 2018,
  // and "000524" gives 1 May 2024.
  if (day < 0) day = 1;
  if (month < 0) month = 1;
  if (year < 0) year = 18;
  if (day == 0) day = 1;
  if (month == 0) month = 1;
  if (month > 12 || day > DaysIn(month, 2000 + year)) return -1;
  struct tm tm = {};
  tm.tm_mday = day;
  tm.tm_mon = month - 1;
  tm.tm_year = 100 + year;
  tm.tm_isdst = 0;
  time_t t = mktime(&tm);
  // The command carries the date as 32 unsigned bits, so a time outside that range is refused
  // rather than cut.
  if (t == (time_t)-1 || t < 0 || (long long)t > 0xFFFFFFFFll) return -1;
  *seconds = (uint32_t)t;
  return 0;
}

const char* Rcpt_TextDone() { return KX_CP1251("ЧЕК УСПЕШНО ЗАВЕРШЕН!"); }
const char* Rcpt_TextAnnulled() { return KX_CP1251("ЧЕК АННУЛИРОВАН!"); }
const char* Rcpt_TextAskAnnul() { return KX_CP1251("АННУЛИРОВАТЬ ЧЕК?"); }
const char* Rcpt_TextAskMore() {
  return KX_CP1251("ДОБАВИТЬ ЕЩЕ ТОВАР?\n\nДЛЯ ПЕРЕХОДА К ОПЛАТЕ НАЖИТЕ \"ОТМЕНА\"");
}
const char* Rcpt_TextBuildError() { return KX_CP1251("Ошибка создания команды."); }

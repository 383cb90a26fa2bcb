// The GUI-free parts of the set-up dialogs (svc_setup_model.h).
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "field_check.h"
#include "kx_cp1251.h"
#include "money.h"
#include "svc_settings.h"
#include "svc_setup_model.h"
#include "zuext_util.h"

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// One to four hexadecimal digits (what "%04X" reads), nothing else.
bool ParseHex4(const char* text, uint16_t* out) {
  // Null counts as empty and is refused. The output is written on success alone.
  size_t n = text ? strlen(text) : 0;
  if (n == 0 || n > 4) return false;
  unsigned v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!IsHex(text[i])) return false;
    char c = text[i];
    // Digits sort below letters, and | 0x20 folds capitals to small letters: "1F" gives 1, then 1
    // * 16 + 15 = 31.
    v = v * 16 + (unsigned)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  *out = (uint16_t)v;
  return true;
}

bool ParseDec16(const char* text, uint16_t* out) {
  size_t n = text ? strlen(text) : 0;
  // At most five digits keep strtoul from overflowing, and the digit test rejects the sign and
  // blanks it would accept. "65535" passes, "65536" does not.
  if (n == 0 || n > 5) return false;
  for (size_t i = 0; i < n; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  unsigned long v = strtoul(text, nullptr, 10);
  if (v > 0xFFFF) return false;
  *out = (uint16_t)v;
  return true;
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  // A longer result is cut at 511 bytes without notice.
  char b[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  return b;
}

std::string FieldText(KxCommand& c, unsigned n, unsigned size, bool* present = nullptr) {
  std::vector<char> b(size + 1, 0);
  int r = c.GetFieldValue(n, b.data(), size + 1);
  if (present) *present = r >= 0;
  return r >= 0 ? std::string(b.data()) : std::string();
}

}  // namespace

// ---- device option words ----------------------------------------------------------

int SetupParams_FromAnswer(KxCommand& a, SetupParams* p) {
  // All four fields are tested before one is stored, so -1 leaves the words as they were. The ext
  // flag is not part of the answer and keeps its value.
  for (unsigned f = 5; f <= 8; ++f) {
    unsigned len = 0;
    if (a.GetField(f, &len) == nullptr) return -1;
  }
  p->k = (uint16_t)a.GetFieldHexW(5);
  p->l = (uint16_t)a.GetFieldHexW(6);
  p->m = (uint16_t)a.GetFieldHexW(7);
  p->n = (uint16_t)a.GetFieldHexW(8);
  return 0;
}

uint8_t SetupParams_FormBits(const SetupParams& p, int form) {
  // K 0x1234 shows as 0x34 on form 1 and 0x12 on form 2. The high byte of N has no boxes and is
  // reached through p4 of form 6.
  switch (form) {
    case 1: return (uint8_t)(p.k & 0xFF);
    case 2: return (uint8_t)(p.k >> 8);
    case 3: return (uint8_t)(p.l & 0xFF);
    case 4: return (uint8_t)(p.l >> 8);
    case 5: return (uint8_t)(p.n & 0xFF);
    default: return 0;
  }
}

void SetupParams_StoreBits(SetupParams* p, int form, uint8_t bits) {
  // Must mirror SetupParams_FormBits. The word's other byte is kept: K 0x1234 with 0xAB from form
  // 2 becomes 0xAB34.
  switch (form) {
    case 1: p->k = (uint16_t)((p->k & 0xFF00) | bits); break;
    case 2: p->k = (uint16_t)((p->k & 0x00FF) | (bits << 8)); break;
    case 3: p->l = (uint16_t)((p->l & 0xFF00) | bits); break;
    case 4: p->l = (uint16_t)((p->l & 0x00FF) | (bits << 8)); break;
    case 5: p->n = (uint16_t)((p->n & 0xFF00) | bits); break;
    default: break;
  }
}

// These texts must stay readable by SetupParams_ReadTexts, since Dlg_DeviceParams passes the p4
// text straight back when its input is hidden.
void SetupParams_Texts(const SetupParams& p, std::string* p1, std::string* p2, std::string* lf, std::string* p4) {
  *p1 = Format("%04X", (unsigned)p.k);
  *p2 = Format("%04X", (unsigned)p.l);
  *lf = Format("%u", (unsigned)p.m);
  *p4 = Format("%04X", (unsigned)p.n);
}

int SetupParams_ReadTexts(SetupParams* p, const char* p1, const char* p2, const char* lf, const char* p4) {
  // Parsed into a copy, so a refusal of a later input also undoes the earlier ones. The copy
  // carries ext over too.
  SetupParams r = *p;
  if (!ParseHex4(p1, &r.k)) return 1;
  if (!ParseHex4(p2, &r.l)) return 2;
  if (!ParseDec16(lf, &r.m)) return 3;
  if (!ParseHex4(p4, &r.n)) return 4;
  *p = r;
  return 0;
}

int SetupParams_Build(KxCommand& cmd, const SetupParams& p) {
  // The leading 4 matches the four words that follow. Without the flag N is left out, so changes
  // to the boxes of form 5 do not reach the device.
  if (p.ext) return cmd.CmdSetParamsEx(4, (int)p.k, (int)p.l, (int)p.m, (int)p.n);
  return cmd.CmdSetParams(p.k, p.l, p.m);
}

// ---- rates ----------------------------------------------------------------------------

std::string Setup_RateToInput(const char* field) {
  // "1.5" is scaled to "1.50" and loses its point: "150". A sign, a blank or a letter gives "0",
  // as does a failed scaling.
  if (field == nullptr || *field == '\0') return "0";
  for (const char* s = field; *s; ++s)
    if (!((*s >= '0' && *s <= '9') || *s == '.')) return "0";
  char b[64];
  snprintf(b, sizeof b, "%s", field);
  if (Dec_SetScale(b, sizeof b, 2) != 0) return "0";
  StrDropPoint(b);
  return b;
}

std::string Setup_InputToRate(const char* value) {
  const char* v = value ? value : "";
  // The limit leaves ample room in the buffer for the point and leading zeros. A blank value still
  // yields "0.00", so an empty result can only mean a refusal.
  if (strlen(v) > 30) return "";
  for (const char* s = v; *s; ++s)
    if (*s < '0' || *s > '9') return "";
  char b[64];
  snprintf(b, sizeof b, "%s", v);
  if (Dec_InsertPoint(b, sizeof b, 2) == nullptr) return "";
  return b;
}

// ---- texts ----------------------------------------------------------------------------------

std::vector<std::string> Setup_PreviewLines(const char* text, unsigned lines, unsigned width) {
  std::vector<std::string> out(lines);
  const char* p = text ? text : "";
  // Stops at the end of the text; the remaining entries stay empty, so the result has `lines`
  // entries in every case. "AB\n\nCD" with 4 lines gives "AB", "", "CD", "".
  for (unsigned i = 0; i < lines && *p; ++i) {
    const char* end = strchr(p, '\n');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    // The cut comes before the filter, so control bytes use up width: 0x01 followed by "ABC" at
    // width 3 leaves "AB".
    std::string line(p, len < width ? len : width);
    std::string kept;
    // The unsigned cast matters: CP1251 Cyrillic letters lie above 0x7F and would be negative in a
    // signed char, hence dropped as control bytes.
    for (char c : line)
      if ((unsigned char)c >= 0x20 || c == 0) kept += c;
    out[i] = kept;
    p = end ? end + 1 : p + len;
  }
  return out;
}

std::string Setup_TextFromAnswer(KxCommand& a, unsigned first, unsigned last, unsigned width, bool dropFirst) {
  std::string text;
  for (unsigned f = first; f <= last; ++f) {
    char b[43] = {};
    // A field that cannot be read becomes an empty line, so the lines after it keep their places.
    if (a.GetFieldString(f, b, sizeof b) < 0) b[0] = 0;
    std::string line = b;
    // Dropped before the cut, so the width counts the characters that remain.
    if (dropFirst && !line.empty()) line.erase(0, 1);
    if (line.size() > width) line.resize(width);
    // The separator goes before each line but the first, even around empty ones: "A", "", "B"
    // gives "A\n\nB".
    if (f > first) text += "\n";
    text += line;
  }
  return text;
}

// ---- date and time ------------------------------------------------------------------------

int Setup_ReadDate(const char* date, const char* time, SetupDate* out) {
  auto digits = [](const char* s, size_t n) {
    if (s == nullptr || strlen(s) != n) return false;
    for (size_t i = 0; i < n; ++i)
      if (s[i] < '0' || s[i] > '9') return false;
    return true;
  };
  // Both lengths are proven before the fixed offsets below are read, and a refusal leaves *out
  // untouched. "080221" and "0930" give 8.02.2021 09:30; ranges are left to Setup_CheckDate, so
  // day 32 passes here.
  if (!digits(date, 6) || !digits(time, 4)) return -1;
  auto two = [](const char* s) { return (unsigned)((s[0] - '0') * 10 + (s[1] - '0')); };
  out->day = two(date);
  out->month = two(date + 2);
  out->year = 2000 + two(date + 4);
  out->hour = two(time);
  out->minute = two(time + 2);
  return 0;
}

int Setup_IsCalendarDay(unsigned day, unsigned month, unsigned year) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be tested before it indexes the table.
  if (month < 1 || month > 12 || day < 1) return 0;
  unsigned days = kDays[month - 1];
  // 2024 and 2000 have 29 days in February, 2100 has 28.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) days = 29;
  return day <= days ? 1 : 0;
}

std::vector<SetupDateIssue> Setup_CheckDate(const SetupDate& d, const SetupDate& core) {
  std::vector<SetupDateIssue> out;
  // A day that is not in the calendar is refused like 32.01: the core
  // refuses it, and the terminal's clock would move to a day nobody typed.
  if (!Setup_IsCalendarDay(d.day, d.month, d.year)) {
    out.push_back({true, Format(KX_CP1251("ДАТА %02u.%02u.%04u НЕ КОРРЕКTHА!\n\nПОВТОРИТЕ ВВОД"), d.day, d.month,
                                d.year)});
    return out;
  }
  // Reached with a valid date only, so when date and time are both wrong the date is the one
  // reported.
  if (d.hour > 23 || d.minute > 59) {
    out.push_back({true, Format(KX_CP1251("ВРЕМЯ %02u:%02u НЕ КОРРЕКTHО!\n\nПОВТОРИТЕ ВВОД"), d.hour, d.minute)});
    return out;
  }
  // The last date warned about is 08.02.2021; 09.02.2021 passes. This warning and the ones below
  // do not return, so a date in 2037 against a core in 2024 yields two entries.
  if (d.year < 2021 || (d.year == 2021 && d.month == 1) || (d.year == 2021 && d.month == 2 && d.day <= 8))
    out.push_back({false, Format(KX_CP1251("ДАТА %02u.%02u.%04u НЕ КОРРЕКТНА!\n(меньше даты сборки программы)\n\n"
                                           "ДЛЯ ВВОДА ЭТОЙ ДАТЫ НАЖМИТЕ КЛАВИШУ 'MENU'!"),
                                 d.day, d.month, d.year)});
  if (d.year > 2036)
    out.push_back({false, Format(KX_CP1251("ДАТА %02u.%02u.%04u НЕ КОРРЕКТНА!\n(больше чем на 15лет года сборки "
                                           "программы)\n\nДЛЯ ВВОДА ЭТОЙ ДАТЫ НАЖМИТЕ КЛАВИШУ 'MENU'!"),
                                 d.day, d.month, d.year)});
  // Signed, because a date before the core's gives a negative difference that unsigned arithmetic
  // would wrap to a huge one. Days are ignored: with the core at 31.01.2024, 01.02.2025 is 13
  // months ahead and warned about, while 31.01.2025 is 12 and passes.
  long months = (long)(d.year * 12 + d.month) - (long)(core.year * 12 + core.month);
  if (months > 12)
    out.push_back({false, Format(KX_CP1251("ДАТА %02u.%02u.%04u НЕ КОРРЕКТНА!\n(больше чем на год текущей даты КФН "
                                           "%02u.%02u.%04u)\n\nДЛЯ ВВОДА ЭТОЙ ДАТЫ НАЖМИТЕ КЛАВИШУ 'MENU'!"),
                                 d.day, d.month, d.year, core.day, core.month, core.year)});
  return out;
}

// ---- registration ---------------------------------------------------------------------------

const char* const kSetupFnsSite = "www.nalog.gov.ru";

// Bits 0 to 5 stay and bits 8 to 10 move down to 6 to 8, closing the gap: 0x125 gives 0x25 | 0x40
// = 0x65. Other bits, 0x4000 among them, have no box and are lost.
unsigned Setup_ModeToBoxes(unsigned w) { return (w & 0x3F) | ((w & 0x700) >> 2); }
// The inverse for the nine boxes: 0x65 gives 0x25 | 0x100 = 0x125.
unsigned Setup_BoxesToMode(unsigned b) { return (b & 0x3F) | ((b & 0x1C0) << 2); }

std::string Setup_RegNumberFull(const std::string& reg) {
  // "1234567890" gets six zeros in front. A longer number is returned whole, so the limit of 16
  // rests on Setup_CheckRegistration.
  if (reg.size() >= 16) return reg;
  return std::string(16 - reg.size(), '0') + reg;
}

// Cut from the number as typed, not the padded one: "1234567890" gives "1234". Six characters or
// fewer would leave nothing.
std::string Setup_RegSequence(const std::string& reg) { return reg.size() > 6 ? reg.substr(0, reg.size() - 6) : ""; }

namespace {
struct ReasonSpan {
  unsigned shift, width;
};
// The runs adjoin without overlap and cover bits 0 to 20; form 5 holds bits 21 and 31. Overlapping
// runs would let one form overwrite another's codes.
const ReasonSpan kReasonSpans[4] = {{0, 6}, {6, 6}, {12, 5}, {17, 4}};
}  // namespace

unsigned Setup_ReasonFormBits(uint32_t mask, int form) {
  if (form >= 1 && form <= 4) {
    const ReasonSpan& s = kReasonSpans[form - 1];
    // Form 3 on mask 0x5000: shifted by 12 and cut to five bits, this gives 5.
    return (mask >> s.shift) & ((1u << s.width) - 1);
  }
  if (form == 5) return ((mask >> 21) & 1u) | (((mask >> 31) & 1u) << 1);
  return 0;
}

uint32_t Setup_ReasonStore(uint32_t mask, int form, unsigned bits) {
  if (form >= 1 && form <= 4) {
    const ReasonSpan& s = kReasonSpans[form - 1];
    // Clears the form's own run, then admits new bits inside it alone: mask 0x5000 with 0x7F from
    // form 1 becomes 0x503F.
    uint32_t m = ((1u << s.width) - 1) << s.shift;
    return (mask & ~m) | (((uint32_t)bits << s.shift) & m);
  }
  if (form == 5) {
    // Both bits are cleared first so that an unticked box removes its code.
    mask &= ~((1u << 21) | (1u << 31));
    if (bits & 1) mask |= 1u << 21;
    if (bits & 2) mask |= 1u << 31;
  }
  return mask;
}

int Setup_CheckRegistration(const SetupRegValues& v, const char** bad) {
  const struct {
    const char* name;
    const std::string* text;
    FieldKind kind;
  } fields[] = {
      {"firmname", &v.firmname, FIELD_LINE}, {"firminn", &v.firminn, FIELD_LINE},   {"firmaddr", &v.firmaddr, FIELD_LINE},
      {"firmplace", &v.firmplace, FIELD_LINE}, {"reg", &v.reg, FIELD_LINE},         {"innofd", &v.innofd, FIELD_LINE},
      {"nameofd", &v.nameofd, FIELD_LINE},   {"name", &v.name, FIELD_CASHIER},      {"inn", &v.inn, FIELD_CASHIER},
      {"email", &v.email, FIELD_LINE},       {"fns", &v.fns, FIELD_LINE},
  };
  // The table's order decides which field is named when several are bad. The name is set with
  // result 1 only.
  for (const auto& f : fields)
    if (Field_Check(f.text->c_str(), f.kind) != 0) {
      if (bad) *bad = f.name;
      return 1;
    }
  // These limits protect the helpers: at six characters Setup_RegSequence would be empty, and
  // above 16 Setup_RegNumberFull would return more than 16 characters.
  if (v.reg.size() <= 6) return 2;
  if (v.reg.size() > 16) return 3;
  return 0;
}

int Setup_BuildRegistration(KxCommand& cmd, const SetupRegValues& v, bool ffd11, uint32_t mask) {
  // Checks nothing itself, so Setup_CheckRegistration has to come first. The two strings are
  // locals because their c_str() pointers must last through the builder call.
  const std::string full = Setup_RegNumberFull(v.reg), seq = Setup_RegSequence(v.reg);
  const unsigned short mode = (unsigned short)(v.kktmode & 0xFFFF);
  if (ffd11)
    return cmd.CmdRegistration_1_1(v.firmname.c_str(), v.firminn.c_str(), (unsigned char)v.taxmode, full.c_str(),
                                   (unsigned short)(mode | 0x4000), "", v.name.c_str(), v.inn.c_str(),
                                   v.firmaddr.c_str(), v.innofd.c_str(), seq.c_str(), (unsigned char)v.reason,
                                   (unsigned char)v.itog, (unsigned char)v.agent, v.nameofd.c_str(), v.email.c_str(),
                                   v.fns.c_str(), v.firmplace.c_str(), mask);
  // The mask has no place in this frame and is ignored.
  return cmd.CmdRegistration_1_05(v.firmname.c_str(), v.firminn.c_str(), (unsigned char)v.taxmode, full.c_str(), mode,
                                  "", v.name.c_str(), v.inn.c_str(), v.firmaddr.c_str(), v.innofd.c_str(),
                                  seq.c_str(), (unsigned char)v.reason, (unsigned char)v.itog, (unsigned char)v.agent,
                                  v.nameofd.c_str(), v.email.c_str(), v.fns.c_str(), v.firmplace.c_str());
}

namespace {
const char kFiscalization[] = "CmdFiscalization";

void Overlay(std::string* dst, const char* name, bool convert) {
  // The target changes only when the entry exists, so a default set beforehand survives. An entry
  // stored empty does count as present and overwrites it. Without convert the text is taken as
  // stored, which suits the numeric entries.
  bool present = false;
  std::string t = convert ? Setup_SettingText(kFiscalization, name, &present) : std::string();
  if (!convert) {
    const char* raw = SvcSettings_Get(kFiscalization, name);
    present = raw != nullptr;
    if (raw) t = raw;
  }
  if (present) *dst = t;
}

void OverlayNumber(unsigned* dst, const char* name) {
  const char* raw = SvcSettings_Get(kFiscalization, name);
  if (raw) *dst = zuext_StrToUint(raw);
}
}  // namespace

void Setup_RegFromSettings(SetupRegValues* v) {
  // Defaults go in before the overlay. Fields with neither entry nor default keep what the caller
  // put in *v, as do itog and reason, which are not stored.
  if (SvcSettings_Get(kFiscalization, "FirmName") == nullptr) v->firmname = KX_CP1251("ООО");
  Overlay(&v->firmname, "FirmName", true);
  Overlay(&v->firminn, "FirmINN", false);
  Overlay(&v->firmaddr, "FirmAddr", true);
  Overlay(&v->firmplace, "FirmPlace", true);
  Overlay(&v->name, "SellerName", true);
  Overlay(&v->nameofd, "OFD", true);
  Overlay(&v->email, "email", true);
  Overlay(&v->inn, "SellerINN", false);
  Overlay(&v->innofd, "OFD_INN", false);
  Overlay(&v->reg, "Reg", false);
  if (SvcSettings_Get(kFiscalization, "FNS") == nullptr) v->fns = kSetupFnsSite;
  Overlay(&v->fns, "FNS", true);
  if (SvcSettings_Get(kFiscalization, "TaxMode") == nullptr) v->taxmode = 1;
  OverlayNumber(&v->taxmode, "TaxMode");
  OverlayNumber(&v->kktmode, "KKTmode");
  OverlayNumber(&v->agent, "Agent");
}

void Setup_RegToSettings(const SetupRegValues& v) {
  // Names and encoding must match Setup_RegFromSettings: texts it converts are written through
  // Setup_StoreText, the others raw.
  Setup_StoreText(kFiscalization, "FirmName", v.firmname);
  Setup_StoreText(kFiscalization, "SellerName", v.name);
  Setup_StoreText(kFiscalization, "FirmAddr", v.firmaddr);
  Setup_StoreText(kFiscalization, "FirmPlace", v.firmplace);
  Setup_StoreText(kFiscalization, "OFD", v.nameofd);
  Setup_StoreText(kFiscalization, "email", v.email);
  Setup_StoreText(kFiscalization, "FNS", v.fns);
  SvcSettings_Set(kFiscalization, "FirmINN", v.firminn.c_str());
  SvcSettings_Set(kFiscalization, "OFD_INN", v.innofd.c_str());
  SvcSettings_Set(kFiscalization, "SellerINN", v.inn.c_str());
  SvcSettings_Set(kFiscalization, "Reg", v.reg.c_str());
  SvcSettings_Set(kFiscalization, "TaxMode", Format("%u", v.taxmode).c_str());
  // Setup_BuildRegistration adds 0x4000 itself for FFD 1.1, so the bit is kept out of the
  // settings: 0x4005 is stored as "5".
  SvcSettings_Set(kFiscalization, "KKTmode", Format("%u", v.kktmode & ~0x4000u).c_str());
  SvcSettings_Set(kFiscalization, "Agent", Format("%u", v.agent).c_str());
}

void Setup_RegFromPrefill(const SetupRegPrefill& p, SetupRegValues* v) {
  // Replaces every value but itog and reason, even with empty texts. The valid flag is not looked
  // at here, so the caller must test it.
  v->firmname = p.userName;
  v->firminn = p.userInn;
  v->firmaddr = p.address;
  v->firmplace = p.place;
  v->name = p.cashierName;
  v->inn = p.cashierInn;
  v->innofd = p.ofdInn;
  v->nameofd = p.ofdName;
  v->fns = p.site;
  v->email = p.email;
  v->reg = p.regNumber;
  v->taxmode = p.taxSystems;
  v->agent = p.agent;
  v->kktmode = p.mode;
}

// ---- printer status and resources ----------------------------------------------------------

std::string Setup_PrinterText(const KX_PRN_ANSWER& a) {
  const char* state;
  // An unlisted status gets the text for unknown, and its number still appears in the box.
  switch (a.status) {
    case 0: state = KX_CP1251("НОРМАЛЬНЫЙ"); break;
    case 1: state = KX_CP1251("ПРИНТЕР ЗАНЯТ"); break;
    case 2: state = KX_CP1251("НЕТ БУМАГИ"); break;
    case 3: state = KX_CP1251("ПЕРЕГРЕВ ПРИНТЕРА"); break;
    default: state = KX_CP1251("НЕ ИЗВЕСТНЫЙ"); break;
  }
  std::string t = Format(KX_CP1251("КФН %s\n\n"), a.printed ? KX_CP1251("ИНИЦИАЛИЗИРОВАН") : KX_CP1251("НЕ ИНИЦИАЛИЗИРОВАН"));
  t += Format(KX_CP1251("СТАТУС: %i\n"), (int)a.status);
  t += Format("(%s)\n\n", state);
  t += Format(KX_CP1251("ОШИБКА ПЕЧАТИ: %i\n"), (int)a.result);
  t += Format(KX_CP1251("ДОП.КОД ОШИБКИ: %i\n\n"), (int)a.detail);
  t += Format(KX_CP1251("СОСТOЯН.ДАННЫХ: %u\n"), (unsigned)a.done);
  return t;
}

std::string Setup_ResourcesText(KxCommand& a) {
  std::string t = Format(KX_CP1251("ОСТ.ПЕРЕРЕГИСТРАЦИЙ: %u\n"), (unsigned)a.GetFieldHexB(5));
  t += Format(KX_CP1251("ПОСЛЕДНЯЯ СМЕНА: %u\n"), (unsigned)a.GetFieldHexW(7));
  bool present = false;
  // A missing or empty date leaves its line out, and all zeros is shown as closed. The time below
  // follows the same rule with four zeros.
  std::string date = FieldText(a, 8, 32, &present);
  if (present && !date.empty())
    t += Format(KX_CP1251("ДАТА СМЕНЫ: '%s'\n"), date == "000000" ? KX_CP1251("ЗАКРЫТА") : date.c_str());
  std::string time = FieldText(a, 9, 32, &present);
  if (present && !time.empty())
    t += Format(KX_CP1251("ВРЕМЯ СМЕНЫ: '%s'\n"), time == "0000" ? KX_CP1251("ЗАКРЫТА") : time.c_str());
  return t;
}

// ---- settings texts ---------------------------------------------------------------------------

std::string Setup_SettingText(const char* group, const char* name, bool* present) {
  const char* raw = SvcSettings_Get(group, name);
  // Tells an absent entry from one stored empty, since both return "".
  if (present) *present = raw != nullptr;
  if (raw == nullptr) return "";
  char b[1024];
  if (zuext_Utf8toWin1251(raw, b, sizeof b) < 0) b[0] = 0;
  return b;
}

void Setup_StoreText(const char* group, const char* name, const std::string& cp1251) {
  char b[2048];
  // A failed conversion stores an empty text in place of the earlier value. The buffer is larger
  // than the input needs at first sight because Cyrillic letters take two bytes in UTF-8.
  if (zuext_Win1251toUtf8(cp1251.c_str(), b, sizeof b) < 0) b[0] = 0;
  SvcSettings_Set(group, name, b);
}

// Texts of the drive's answers (svc_fninfo.h).
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "kx_cp1251.h"
#include "svc_fninfo.h"
#include "svc_ports.h"
#include "svc_runner.h"

namespace {

// Turns the fields of a drive answer into display text, line by line. Small readers fetch a field
// as text, byte, word or double word, and tables of value and text name the codes, either by exact
// value or bit by bit. The data fields read here start at number 5. Most functions only read the
// answer they are given, but the totals text also sends further commands in the same object, and
// the tag listing runs its own queries.
void Add(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Add(std::string& out, const char* fmt, ...) {
  // One call adds at most 1023 bytes; vsnprintf cuts off the rest. Field contents must come in as
  // arguments and never as fmt, since a percent sign in them would be read as a conversion.
  char b[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  out += b;
}

// A field as it stands (CP1251 from CP866 with recode); "" when missing.
// Control bytes are dropped (line ends kept), so no field moves the screen.
std::string Value(KxCommand& c, unsigned n, bool recode = false, unsigned size = 257) {
  // The scratch buffer is filled with zeros and read up to the first zero byte, so unused space
  // never reaches the text. The default size leaves room for 256 characters and the terminator.
  std::string b(size, '\0');
  int r = recode ? c.GetFieldString(n, b.data(), size) : c.GetFieldValue(n, b.data(), size);
  if (r < 0) return "";
  std::string out;
  for (const char* p = b.c_str(); *p; ++p) {
    unsigned char ch = (unsigned char)*p;
    if (ch >= 0x20 || ch == '\n') out += (char)ch;
  }
  return out;
}

// The masks keep the reading to the field's width: a negative result such as -1 becomes FF here
// and FFFF in W, instead of spreading to eight hex digits.
unsigned B(KxCommand& c, unsigned n) { return (unsigned)c.GetFieldHexB(n) & 0xFF; }
unsigned W(KxCommand& c, unsigned n) { return (unsigned)c.GetFieldHexW(n) & 0xFFFF; }
unsigned DW(KxCommand& c, unsigned n) { return (unsigned)c.GetFieldHexDW(n); }

struct Named {
  unsigned value;
  const char* text;
};
const char* NameOf(const Named* table, size_t n, unsigned v) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].value == v) return table[i].text;
  // The table texts end in a line feed, so an unknown value must return one too, or the next item
  // would continue on the same line. The caller has already printed the hex value.
  return "\n";
}
template <size_t N>
const char* NameOf(const Named (&t)[N], unsigned v) {
  return NameOf(t, N, v);
}

}  // namespace

std::string Fn_StatusText(KxCommand& c) {
  // Phase, document, data, shift and drive type are matched as whole values. The document codes
  // can't be tested as bits: 0x11 is an entry of its own, not 0x10 together with 0x01.
  const Named phase[] = {{0, KX_CP1251("НАСТРОЙКА\n")},        {1, KX_CP1251("ГОТОВ К ФИСКАЛИЗАЦИИ\n")},
                         {3, KX_CP1251("ФИСКАЛЬНЫЙ РЕЖИМ\n")}, {7, KX_CP1251("АРХИВ ЗАКРЫТ\n")},
                         {15, KX_CP1251("ЧТЕНИЕ АРХИВА\n")}};
  const Named doc[] = {{0x00, KX_CP1251("нет открытого документа\n")},
                       {0x01, KX_CP1251("отчет о регистрации ККТ\n")},
                       {0x02, KX_CP1251("отчет об открытии смены\n")},
                       {0x04, KX_CP1251("кассовый чек\n")},
                       {0x08, KX_CP1251("отчет о закрытии смены\n")},
                       {0x10, KX_CP1251("отчет о закрытии ФН\n")},
                       {0x11, KX_CP1251("бланк строгой отчетности(БСО)\n")},
                       {0x12, KX_CP1251("отчет об изм. пар-ов регистрации\n")},
                       {0x13, KX_CP1251("отчет об изм. пар-ов регистрации\n")},
                       {0x14, KX_CP1251("кассовый чек коррекции\n")},
                       {0x15, KX_CP1251("БСО коррекции\n")},
                       {0x17, KX_CP1251("отчет о тек. состоянии расчетов\n")}};
  const Named data[] = {{0, KX_CP1251("нет данных\n")}, {1, KX_CP1251("данные получены\n")}};
  const Named shift[] = {{0, KX_CP1251("закрыта\n")}, {1, KX_CP1251("открыта\n")}};
  const Named type[] = {{0, KX_CP1251("отладочный\n")}, {1, KX_CP1251("серийный\n")}};
  const Named warnings[] = {{0x01, KX_CP1251("- до окончания срока действия 3 дня\n")},
                            {0x02, KX_CP1251("- до окончания срока действия 30 дней\n")},
                            {0x04, KX_CP1251("- архив ФН заполнен на 90%\n")},
                            {0x08, KX_CP1251("- превышено время ожидания ответа ОФД\n")}};
  std::string t;
  unsigned v = B(c, 5);
  Add(t, KX_CP1251("СТАТУС ФН:\n\nФАЗА ЖИЗНИ: '%02X' "), v);
  t += NameOf(phase, v);
  v = B(c, 6);
  Add(t, KX_CP1251("ТЕК.ДОК.: '%02X' "), v);
  t += NameOf(doc, v);
  v = B(c, 7);
  Add(t, KX_CP1251("ДАННЫЕ ДОК.: '%02X' "), v);
  t += NameOf(data, v);
  v = B(c, 8);
  Add(t, KX_CP1251("СОСТ.СМЕНЫ: '%02X' "), v);
  t += NameOf(shift, v);
  v = B(c, 9);
  Add(t, KX_CP1251("ФЛАГИ ПРЕДУПРЕЖДЕНИЯ: '%02X'\n"), v);
  // Each set bit adds its own line: flags 05 are 01 + 04 and list the 3 day warning and the 90%
  // archive warning. Bits without an entry show only in the hex value above.
  for (const Named& w : warnings)
    if (v & w.value) t += w.text;
  Add(t, KX_CP1251("ДАТА И ВРЕМЯ: '%s'\n"), Value(c, 10).c_str());
  Add(t, KX_CP1251("НОМЕР ФН: '%s'\n"), Value(c, 11).c_str());
  // The same field is shown twice, as it stands in the answer and as a decimal number.
  Add(t, KX_CP1251("НОМЕР ПОСЛ.ФД: '%s' %u\n"), Value(c, 12).c_str(), DW(c, 12));
  Add(t, KX_CP1251("СРОК ДЕЙСТВИЯ ФН: '%s'\n"), Value(c, 13).c_str());
  // The version is the one field of this text that is recoded from CP866; the others are taken as
  // they stand.
  Add(t, KX_CP1251("ВЕРСИЯ ФН: '%s'\n"), Value(c, 14, true).c_str());
  v = B(c, 15);
  Add(t, KX_CP1251("ТИП ФН: '%02X' "), v);
  t += NameOf(type, v);
  v = W(c, 16);
  Add(t, KX_CP1251("НОМЕР СМЕНЫ: '%04X' %u\n"), v, v);
  v = W(c, 17);
  Add(t, KX_CP1251("НОМЕР ЧЕКА: '%04X' %u\n"), v, v);
  return t;
}

std::string Fn_ExchangeText(KxCommand& c) {
  const Named bits[] = {{0x01, KX_CP1251("транспортное соединение установлено\n")},
                        {0x02, KX_CP1251("есть сообщение для передачи в ОФД\n")},
                        {0x04, KX_CP1251("ожидание квитанции от ОФД\n")},
                        {0x08, KX_CP1251("есть команда от ОФД\n")},
                        {0x10, KX_CP1251("изменились настройки соединения с ОФД\n")},
                        {0x20, KX_CP1251("ожидание ответа на команду от ОФД\n")}};
  const Named reading[] = {{0, KX_CP1251("нет\n")}, {1, KX_CP1251("да\n")}};
  std::string t;
  unsigned v = B(c, 5);
  Add(t, KX_CP1251("СТАТУС ОБМЕНА: '%02X'\n"), v);
  for (const Named& b : bits)
    if (v & b.value) {
      Add(t, "  %02X: ", b.value);
      t += b.text;
    }
  v = B(c, 6);
  Add(t, KX_CP1251("ЧТЕНИЕ СООБЩ.: '%02X' "), v);
  t += NameOf(reading, v);
  Add(t, KX_CP1251("КОЛ-ВО СООБЩ.ДЛЯ ОФД: %u\n"), W(c, 7));
  Add(t, KX_CP1251("НОМЕР ПЕРВ.ДОК.ДЛЯ ОФД: %u\n"), DW(c, 8));
  Add(t, KX_CP1251("ДАТА ПЕРВ.ДОК.ДЛЯ ОФД: '%s'\n"), Value(c, 9).c_str());
  return t;
}

std::string Fn_TotalsText(KxCommand& c) {
  const Named taxes[] = {{0x01, KX_CP1251("общая\n")},
                         {0x02, KX_CP1251("упрощенная доход\n")},
                         {0x04, KX_CP1251("упрощенная доход минус расход\n")},
                         {0x08, KX_CP1251("единый налог на вмененный доход\n")},
                         {0x10, KX_CP1251("единый сельскохозяйственный налог\n")},
                         {0x20, KX_CP1251("патентная система налогообложения\n")}};
  const Named modes[] = {{0x0001, KX_CP1251("режим шифрования данных\n")},
                         {0x0002, KX_CP1251("автономный режим\n")},
                         {0x0004, KX_CP1251("автоматический режим\n")},
                         {0x0008, KX_CP1251("применение в сфере услуг\n")},
                         {0x0010, KX_CP1251("режим БСО\n")},
                         {0x0020, KX_CP1251("признак расчётов в сети Интернет\n")},
                         {0x0100, KX_CP1251("подакцизные товары\n")},
                         {0x0200, KX_CP1251("азартные игры\n")},
                         {0x0400, KX_CP1251("лотереи\n")},
                         {0x0800, KX_CP1251("установка в автомате\n")}};
  std::string t;
  Add(t, KX_CP1251("ДАТА И ВРЕМЯ: '%s'\n"), Value(c, 5).c_str());
  Add(t, KX_CP1251("ИНН: '%s'\n"), Value(c, 6).c_str());
  Add(t, KX_CP1251("РЕГ.НОМЕР: '%s'\n"), Value(c, 7).c_str());
  unsigned v = B(c, 8);
  Add(t, KX_CP1251("КОД НАЛОГ.: '%02X'\n"), v);
  for (const Named& x : taxes)
    if (v & x.value) {
      Add(t, "  %02X: ", x.value);
      t += x.text;
    }
  // Only the low byte comes from the answer. The high byte is cleared because its four bits are
  // filled in from the registration parameters below.
  unsigned mode = W(c, 9) & 0xFF;
  // These values have to be saved before the loop: CmdGetRegParam builds a new command in c, and
  // after that the fields of the totals answer are gone.
  const unsigned fd = DW(c, 10);
  const std::string sign = Value(c, 11);
  const unsigned signValue = DW(c, 11);
  const unsigned short tags[] = {1207, 1193, 1126, 1221};
  // The position in tags decides the bit: 1207 sets 0x0100, 1193 0x0200, 1126 0x0400 and 1221
  // 0x0800, matching the entries in modes. Reordering the tags would put the wrong names on the
  // screen. A query that fails leaves its bit clear and the text goes on. With a low byte of 21
  // and only tag 1221 set, the mode reads 0821.
  for (unsigned i = 0; i < 4; ++i) {
    if (c.CmdGetRegParam(tags[i]) <= 0) continue;
    if (Svc_Fiscal()->IO(c, 5000) == 0 && c.GetMainError() == 0 && (B(c, 5) & 1)) mode |= 0x0100u << i;
  }
  Add(t, KX_CP1251("РЕЖИМ: '%04X'\n"), mode);
  for (const Named& x : modes)
    if (mode & x.value) {
      Add(t, "  %04X: ", x.value);
      t += x.text;
    }
  Add(t, KX_CP1251("НОМЕР ФД: %u\n"), fd);
  Add(t, KX_CP1251("ФИСК.ПРИЗНАК: '%s' %u\n"), sign.c_str(), signValue);
  // Stays in place for every version code other than 2 and 3, so a failed or new reading still
  // gives a complete line.
  const char* ffd = KX_CP1251("НЕИЗВЕСТЕН");
  switch (Svc_ReadFfdVersion()) {
    case 2: ffd = "1.05"; break;
    case 3: ffd = "1.1"; break;
    default: break;
  }
  Add(t, KX_CP1251("\nРЕГИСТРАЦИЯ: ФФД %s\n"), ffd);
  return t;
}

const char* Fn_DocumentTypeName(int type) {
  // The codes are decimal, as Fn_DocumentText prints them with %d. The two-digit ones are variants
  // of a one-digit type, such as 31 for the correction of receipt type 3.
  switch (type) {
    case 1: return KX_CP1251("ОТЧЕТ О РЕГИСТР.");
    case 11: return KX_CP1251("ИЗМ.ПАР.РЕГИСТР.");
    case 2: return KX_CP1251("ОТКРЫТИЕ СМЕНЫ");
    case 21: return KX_CP1251("ТЕКУЩЕЕ СОСТ.РАСЧ.");
    case 3: return KX_CP1251("КАССОВЫЙ ЧЕК");
    case 31: return KX_CP1251("ЧЕК КОРРЕКЦИИ");
    case 4: return KX_CP1251("БСО");
    case 41: return KX_CP1251("БСО КОРРЕКЦИИ");
    case 5: return KX_CP1251("ЗАКРЫТИЕ СМЕНЫ");
    case 6: return KX_CP1251("ЗАКРЫТИЕ ФН");
    case 7: return KX_CP1251("ПОДТВЕРЖДЕНИЕ ОФД");
    default: return KX_CP1251("НЕ ИЗВЕСТНО");
  }
}

std::string Fn_DocumentText(KxCommand& c) {
  std::string t;
  const int type = (int)B(c, 5);
  Add(t, KX_CP1251("ТИП: [%d] %s\n"), type, Fn_DocumentTypeName(type));
  Add(t, KX_CP1251("ПОДТВЕРЖДЕНИЕ ОФД: %sПОЛУЧЕНО\n"), B(c, 6) == 0 ? KX_CP1251("НЕ ") : "");
  Add(t, KX_CP1251("ДТ (ДДММГГЧЧММ): %s\n"), Value(c, 7).c_str());
  Add(t, KX_CP1251("ФД: %u\n"), DW(c, 8));
  // Type 7, the OFD confirmation, shows field 9 as text; for the other types it is a 32-bit
  // number.
  if (type == 7)
    Add(t, KX_CP1251("ФП: '%s'\n"), Value(c, 9).c_str());
  else
    Add(t, KX_CP1251("ФП: %u\n"), DW(c, 9));
  return t;
}

std::string Fn_DocumentTags(unsigned number) {
  std::string t;
  for (;;) {
    // A fresh command is made for each query, and the loop relies on the drive to deliver the next
    // part each time until a query fails. The null notifier is passed because that failure is the
    // normal end of the listing.
    KxCommand c;
    if (c.CmdFNGetDoc(number, 4) <= 0 || Svc_RunCommand(nullptr, c, 5000) != 0) break;
    for (int f = 5; f < c.GetFieldCount(); ++f) {
      std::string v = Value(c, (unsigned)f, true, 2048);
      // The 1 counts the line feed. With 1000 bytes collected, a value of 22 still fits and gives
      // 1023, while one of 23 reaches 1024 and ends the listing. A value is left out whole, never
      // cut in the middle.
      if (t.size() + v.size() + 1 >= 1024) return t;
      if (!t.empty()) t += "\n";
      t += v;
    }
  }
  return t;
}

bool Fn_TotalsAsksForm() { return Svc_FirmwareBuild() >= 231; }

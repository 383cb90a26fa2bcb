// The information screen's text.
#include "info.h"

#include <stdarg.h>
#include <stdio.h>

#include "KxCommand.h"
#include "command_port.h"
#include "zuext_util.h"

namespace {

// Appends a formatted UTF-8 text converted to CP1251 (arguments are CP1251
// already, or ASCII).
void add(std::string* out, const char* utf8_fmt, ...) __attribute__((format(printf, 2, 3)));
// One call appends at most 1023 bytes, as vsnprintf cuts longer text and still terminates it.
// Constant text goes through here too, so a literal percent sign has to be doubled.
void add(std::string* out, const char* utf8_fmt, ...) {
  // the format is converted first, so CP1251 arguments stay as they are
  char fmt[512];
  zuext_Utf8toWin1251Text(utf8_fmt, fmt, sizeof fmt);
  char buf[1024];
  va_list ap;
  // va_start must name the last declared parameter, although the format used below is its
  // converted copy.
  va_start(ap, utf8_fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  vsnprintf(buf, sizeof buf, fmt, ap);
#pragma GCC diagnostic pop
  va_end(ap);
  *out += buf;
}

// A missing, empty or failed field all come back as "", so callers need only test empty() to leave
// a line out.
std::string field(KxCommand& c, unsigned n) {
  char buf[256];
  if (c.GetFieldString(n, buf, sizeof buf) <= 0) return {};
  return buf;
}

// `built` is the result of the Cmd call written in the argument list, so the command is already in
// c when the body runs. A result of 0 or less means nothing is sent; the final false asks for no
// UI.
bool run(CommandPort* port, KxCommand& c, int built) { return port && built > 0 && port->Run(c, 5000, false) == 0; }

}  // namespace

int Info_KeyHandler(int key) { return key == '0' ? INFO_STATE_PRINT : 0; }

std::string Info_BuildText(CommandPort* port, const InfoFacts& f) {
  if (!port) CommandPort_Unbound("Info_BuildText");
  std::string t;
  add(&t, "ПРОГ: %s", INFO_PROGRAM_NAME);
  for (const std::string& m : f.modules) add(&t, " %s", m.c_str());
  // Both line ends are added even with no modules, which leaves an empty line under the program
  // name.
  t += "\n";
  for (const std::string& m : f.module_types) add(&t, " %s", m.c_str());
  t += "\n";
  add(&t, "СБР.ПРОГ: %s\n", f.build_date.c_str());
  add(&t, "ВЕР.ПРОГ: %u.%u.%u\n", INFO_VERSION_1, INFO_VERSION_2, INFO_VERSION_3);
  if (!f.service_build_date.empty()) add(&t, "СБР.СЕРВ: %.15s\n", f.service_build_date.c_str());
  if (f.have_service_version)
    add(&t, "ВЕР.СЕРВ: %u.%u.%u.%u\n", f.service_version[0], f.service_version[1], f.service_version[2],
        f.service_version[3]);
  if (f.have_kkt_version) add(&t, "KKT: %u.%u.%u\n", f.kkt_version[0], f.kkt_version[1], f.kkt_version[2]);
  t += "\n";
  {
    // Each request has a command object in a scope of its own, so fields of one answer cannot show
    // up in the lines of another.
    KxCommand c;
    if (run(port, c, c.CmdGetSerialNo())) {
      std::string sn = field(c, 5);
      if (!sn.empty()) add(&t, "SN: %s\n", sn.c_str());
    }
  }
  {
    KxCommand c;
    if (run(port, c, c.CmdGetInfo())) {
      const struct {
        unsigned n;
        // These formats are not literals at the call, so the compiler cannot check them: each must
        // take exactly one %s. The table's order is the order on the screen.
        const char* fmt;
      } lines[] = {{5, "ТИП: %s\n"}, {8, "РЕГ: %s\n"}, {9, "ИНН: %s\n"}, {12, "КОД АКТ: %s\n"}};
      for (auto& l : lines) {
        std::string v = field(c, l.n);
        if (!v.empty()) add(&t, l.fmt, v.c_str());
      }
      // The value comes from the facts, but the line appears only when the register answered.
      add(&t, "РЕГИСТРАЦИЯ: ФФД %s\n", f.ffd_version == 2 ? "1.05" : f.ffd_version == 3 ? "1.1" : "НЕИЗВЕСТЕН");
    }
  }
  {
    KxCommand c;
    if (run(port, c, c.CmdFNGetStatus())) {
      const struct {
        unsigned n;
        const char* fmt;
      } lines[] = {{10, "ФН DT: %s\n"}, {11, "ФН: %s\n"}, {13, "СРОК ДЕЙСТВИЯ ФН: %s\n"}, {14, "ФН вер: %s\n"},
                   {5, "ФН состояние: %s\n"}};
      for (auto& l : lines) {
        std::string v = field(c, l.n);
        if (!v.empty()) add(&t, l.fmt, v.c_str());
      }
      // A field "00" still prints its line, only an empty one drops the block. The bits are
      // independent here: 03 prints both the 3-day and the 30-day line, where FR_ShowFnWarnings
      // shows just the first.
      if (!field(c, 9).empty()) {
        unsigned w = (unsigned)c.GetFieldHexB(9) & 0xFF;
        add(&t, "ФН предупреждения: '%02X'\n", w);
        if (w & 0x01) add(&t, "- до окончания срока действия 3 дня\n");
        if (w & 0x02) add(&t, "- до окончания срока действия 30 дней\n");
        if (w & 0x04) add(&t, "- архив ФН заполнен на 90%%\n");
        if (w & 0x08) add(&t, "- превышено время ожидания ответа ОФД\n");
      }
    }
  }
  {
    KxCommand c;
    if (run(port, c, c.CmdOFDGetParam())) {
      std::string host = field(c, 9);
      if (!host.empty()) add(&t, "ОФД: %s:%u\n", host.c_str(), (unsigned)c.GetFieldHexW(5) & 0xFFFF);
    }
  }
  // The statuses are the caller's snapshot, not those of the answers received above.
  unsigned h = f.hard_status;
  add(&t, "\nПОСТОЯННЫЙ СТАТУС: %02X\n", h & 0xFF);
  if (h & 0x01) add(&t, "КОНТРОЛЛЕР ФН НЕИСПРАВЕН\n");
  if (h & 0x02) add(&t, "СБОЙ ПАМЯТИ КОНТРОЛЛЕРА ФН\n");
  if (h & 0x04) add(&t, "СБОЙ ФН\n");
  if (h & 0x10) add(&t, "ФН БЛИЗОК К ЗАПОЛНЕНИЮ\n");
  if (h & 0x20) add(&t, "ФН ПОЛНОСТЬЮ ЗАПОЛНЕН\n");
  if (h & 0x40) add(&t, "КОЛ-ВО ПЕРЕРЕГИСТР. ФН ИСЧЕРПАНО\n");
  // Bit 08 comes last because it prints a line either way. The next block starts with a line
  // break, so the registered case gets an empty line after it and the unregistered one does not.
  add(&t, (h & 0x08) ? "ФН ЗАРЕГИСТРИРОВАН\n" : "ФН НЕ ЗАРЕГИСТРИРОВАН");
  unsigned d = f.dyn_status;
  add(&t, "\nТЕКУЩИЙ СТАТУС: %04X\n", d & 0xFFFF);
  // Any of the three low bits counts as an open receipt.
  if (d & 0x0007) add(&t, "ОТКРЫТЫЙ ЧЕК\n");
  if (d & 0x0800) add(&t, "СМЕНА ОТКРЫТА\n");
  if (d & 0x4000) add(&t, "РПКУ БЛИЗКО К ЗАПОЛНЕНИЮ\n");
  if (d & 0x8000) add(&t, "РПКУ ПЕРЕПОЛНЕН\n");
  add(&t, "\nPOS-ТЕРМИНАЛ: %s\nSN: %s\n", f.terminal_model.c_str(), f.terminal_serial.c_str());
  if (!f.card_module.empty())
    add(&t, "\nБ.МОД: %s", f.card_module.c_str());
  else
    add(&t, "\nКАРТЫ НЕ ПОДДЕРЖИВАЮТСЯ");
  return t;
}

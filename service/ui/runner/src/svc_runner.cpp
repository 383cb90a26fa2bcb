// The command runner and the device-state cache (svc_runner.h).
#include "svc_runner.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "KxError.h"
#include "KxInterface.h"
#include "kkt/clock.h"
#include "kx_cp1251.h"
#include "ofd_drive.h"

namespace {

// Sends fiscal commands through the bound port, shows progress and errors on the notifier, and
// keeps the device state from the answers in one file-wide cache. Svc_RunCommand makes a single
// blocking exchange. Svc_RunPrintCommand sends the frame itself, polls for the matching answer
// beside a wait form, repeats after paper-out and then asks for the printer's result. The OFD
// calls give the shared read-out a link object that brings its exchanges and error boxes back
// here. The cache has no lock, so its users must not run at the same time.
constexpr int kPaperOut = 25;  // main error: no paper
constexpr unsigned kPrintTimeoutMs = 3000;
// The longest single wait in the receive before the wait form is looked at
// again, and the printer's answer: its bound and its slice.
constexpr unsigned kAnswerSliceMs = 100;
constexpr uint64_t kPrnAnswerMs = 999;
constexpr unsigned kPrnSliceMs = 50;
// A printing run ends with -4 when its service stays silent this long: far
// above the longest print (a whole journal of a shift).
constexpr unsigned kDefaultPrintBoundMs = 600000;

// Atomic, so it may be changed during a run: the waiting loops read it again on each pass.
std::atomic<unsigned> g_printBound{kDefaultPrintBoundMs};

// The texts hold up to 16 and 24 characters plus the ending zero. Zero or an empty text stands for
// a value not known yet.
struct Cache {
  uint8_t hard = 0;
  uint16_t dinamic = 0;
  uint16_t param = 0;
  uint16_t firmwareFfd = 0;
  uint16_t firmwareBuild = 0;
  uint16_t ffd = 0;
  char serial[17] = {};
  char fn[25] = {};
} g_cache;

// Looked up at each call, so a new binding counts from the next exchange; a printing run keeps the
// port it started with.
SvcFiscalPort* Port() { return Svc_Fiscal(); }

// Zeroed before the read and emptied on failure, so a missing field reads as an empty text and not
// as the earlier value.
void CopyField(KxCommand& c, unsigned n, char* dst, unsigned size) {
  memset(dst, 0, size);
  if (c.GetFieldValue(n, dst, size) < 0) dst[0] = 0;
}

// A text that does not fit is cut and still ends with a zero; a null source stores an empty text.
void Copy(char* dst, unsigned size, const char* src) {
  if (dst == nullptr || size == 0) return;
  snprintf(dst, size, "%s", src ? src : "");
}

}  // namespace

const char* Svc_TextWaitTitle() { return KX_CP1251("ПОДОЖДИТЕ"); }
const char* Svc_TextAttention() { return KX_CP1251("ВНИМАНИЕ"); }
const char* Svc_TextError() { return KX_CP1251("ОШИБКА"); }

void Svc_FormatIoError(char* out, unsigned size, int result, int code) {
  snprintf(out, size, KX_CP1251("Ошибка %i выполнения команды %02X\n\n%s"), result, code & 0xFF,
           KxInterface::GetErrorText(result));
}

// The cmd given must already hold the answer, as the errors and statuses are read from it. Codes
// are shown in hex: main error 25 appears as 19.
void Svc_FormatStatusError(char* out, unsigned size, KxCommand& cmd) {
  char err[256];
  FR_ErrorFmtText(err, "%02X:%02X %s", (unsigned)cmd.GetMainError() & 0xFF, (unsigned)cmd.GetSubError() & 0xFF);
  snprintf(out, size, KX_CP1251("Ошибка выполнения команды %02X:\n%s\n\nСТАТУСЫ: %02X %04X"), cmd.GetCmdCode() & 0xFF,
           err, cmd.GetHardStatus() & 0xFF, cmd.GetDinamicStatus() & 0xFFFF);
}

int Svc_RunCommand(SvcNotifier* ui, KxCommand& cmd, unsigned timeoutMs) {
  // Taken before the exchange, because IO parses the answer into the same cmd.
  const int code = cmd.GetCmdCode() & 0xFF;
  char text[768];
  if (ui != nullptr) {
    snprintf(text, sizeof text, KX_CP1251("ВЫПОЛНЯЕТСЯ\n%02X КОМАНДА"), code);
    ui->Box(Svc_TextWaitTitle(), text, kSvcBoxWait);
  }
  int r = Port()->IO(cmd, timeoutMs);
  if (r != 0) {
    if (ui != nullptr) {
      Svc_FormatIoError(text, sizeof text, r, code);
      ui->Box(Svc_TextError(), text, kSvcBoxError);
    }
    return r;
  }
  // Reached only with a parsed answer: a failed exchange leaves the cached statuses alone, while
  // an answer with a main error still updates them.
  g_cache.hard = (uint8_t)cmd.GetHardStatus();
  g_cache.dinamic = (uint16_t)cmd.GetDinamicStatus();
  int main = cmd.GetMainError();
  if (main != 0 && ui != nullptr) {
    Svc_FormatStatusError(text, sizeof text, cmd);
    ui->Box(Svc_TextError(), text, kSvcBoxError);
  }
  return main;
}

void Svc_SetPrintBound(unsigned ms) { g_printBound = ms; }
unsigned Svc_PrintBound() { return g_printBound.load(); }

namespace {

// Waits for the answer of the command sent (its own code and packet id; a
// late answer of an earlier command is dropped).  1 with the frame in buf,
// -1 ended by the user (cancellable runs), -4 silent past the bound.
int AwaitAnswer(SvcNotifier* ui, int code, int id, bool cancellable, char* buf, unsigned size, unsigned* len) {
  SvcFiscalPort* port = Port();
  const uint64_t start = kkt_now_ms();
  for (;;) {
    const uint64_t spent = kkt_now_ms() - start;
    // Checked at the top of every pass, including those reached by continue, so a stream of
    // unrelated messages cannot stretch the run past the bound.
    if (spent >= g_printBound.load()) return KX_ERR_NO_ANSWER;
    unsigned char kind = 0xFF;
    // the answer taken as it comes; the wait form looked at between waits
    const unsigned slice = (unsigned)std::min<uint64_t>(kAnswerSliceMs, g_printBound.load() - spent);
    // The slice is the smaller of 100 ms and the time left: with a bound of 600000 and 599950
    // spent it is 50, so the last wait does not overrun.
    int n = port->WaitRecv(&kind, buf, size, slice);
    if (n >= 0) {
      if (kind != KX_KIND_CMD || n == 0) continue;
      // A message may be reported longer than the buffer; the length is cut so that the parser
      // stays inside buf.
      unsigned got = (unsigned)n < size ? (unsigned)n : size;
      KxCommand answer;
      if (answer.SetPacket(buf, got) < 1) continue;  // a real-time byte or a broken frame
      if (answer.GetCmdCode() != code || answer.GetCmdId() != id) continue;
      *len = got;
      return 1;
    }
    // Looked at only when nothing came, so an answer already queued wins over a cancel pressed at
    // the same moment.
    if (ui != nullptr && !ui->WaitRunning()) {
      if (cancellable) return -1;
      ui->WaitShow();  // no cancel button: the keypad does not end this run
    }
  }
}

}  // namespace

// Each pass sends the frame and waits for its answer; only paper-out goes round again. Until an
// answer is accepted cmd keeps the request, since the repeat sends its buffer once more. On the
// other paths the wait form is closed before a box is shown or the result returned.
int Svc_RunPrintCommand(SvcNotifier* ui, KxCommand& cmd, int cancellable) {
  SvcFiscalPort* port = Port();
  const int code = cmd.GetCmdCode() & 0xFF;
  const int id = cmd.GetPacketId();
  char text[768];
  snprintf(text, sizeof text, KX_CP1251("ВЫПОЛНЯЕТСЯ\n%02X КОМАНДА"), code);
  bool form = ui != nullptr && ui->WaitOpen(text, cancellable != 0) == 0;
  // Null when the form could not be opened: the run then goes on without a way to cancel, while
  // error boxes still go to ui.
  SvcNotifier* waitUi = form ? ui : nullptr;
  // Clears the flag as well, so a second call does not close the form again.
  auto close = [&] {
    if (form) ui->WaitClose();
    form = false;
  };
  // One buffer shared by all runs, so a run must not start while another is under way.
  static char answer[KX_MSG_TEXT_MAX];
  for (;;) {
    port->Flush();
    int r = port->SendCmd(cmd.GetBuffer(), cmd.GetLength());
    if (r != 0) {
      close();
      if (ui != nullptr) {
        Svc_FormatIoError(text, sizeof text, r, code);
        ui->Box(Svc_TextError(), text, kSvcBoxError);
      }
      return r;
    }
    if (waitUi) waitUi->WaitShow();
    unsigned len = 0;
    int w = AwaitAnswer(waitUi, code, id, cancellable != 0, answer, sizeof answer, &len);
    if (w == -1) {
      if (cancellable) {
        static const char dle6[2] = {0x10, 0x36};
        // Two raw bytes without a frame, sent only after the user's cancel. The result is ignored
        // and no answer is awaited, as the run is over either way.
        port->SendCmd(dle6, 2);
      }
      close();
      if (ui != nullptr) {
        snprintf(text, sizeof text, KX_CP1251("Выполнения команды %02X прервано"), code);
        ui->Box(Svc_TextError(), text, kSvcBoxError);
      }
      return -1;
    }
    if (w < 0) {
      close();
      if (ui != nullptr) {
        Svc_FormatIoError(text, sizeof text, w, code);
        ui->Box(Svc_TextError(), text, kSvcBoxError);
      }
      return w;
    }
    // Ends only the modal run. The form itself stays open, so that a repeat after paper-out can
    // show it again.
    if (waitUi) waitUi->WaitEnd();
    // Read from the raw frame, because parsing it into cmd here would destroy the request that has
    // to be sent again.
    if (KxCommand::GetPacketMainError(answer, len) == kPaperOut) {
      if (ui != nullptr) {
        ui->Box(Svc_TextAttention(),
                KX_CP1251("В ПРИНТЕРЕ НЕТ БУМАГИ\n\nУСТАНОВИТЕ НОВЫЙ РУЛОН И НАЖМИТЕ КНОПКУ ОК\n\n"), kSvcBoxOk);
      }
      // With bit 0x10 of the parameter word clear, a header is printed before the repeat. It has
      // its own KxCommand, so the waiting request stays untouched, and its result does not stop
      // the repeat.
      if (!(g_cache.param & 0x10)) {
        KxCommand header;
        if (header.CmdPrintHeader() > 0) port->IO(header, kPrintTimeoutMs);
      }
      continue;  // the same frame again
    }
    // From here on cmd holds the answer, and the statuses, the main error and the error text come
    // from it. The caller finds the answer there too.
    if (cmd.SetPacket(answer, len) < 1) {
      close();
      if (ui != nullptr) {
        Svc_FormatIoError(text, sizeof text, KX_ERR_BAD_ANSWER, code);
        ui->Box(Svc_TextError(), text, kSvcBoxError);
      }
      return KX_ERR_BAD_ANSWER;
    }
    g_cache.hard = (uint8_t)cmd.GetHardStatus();
    g_cache.dinamic = (uint16_t)(cmd.GetDinamicStatus() & 0xFF);
    int main = cmd.GetMainError();
    // Closed before Svc_WaitPrintJob, which may open a wait form of its own on the same notifier.
    close();
    if (main == 0) {
      Svc_WaitPrintJob(ui);
      return 0;
    }
    if (ui != nullptr) {
      Svc_FormatStatusError(text, sizeof text, cmd);
      ui->Box(Svc_TextError(), text, kSvcBoxError);
    }
    return main;
  }
}

// Ends without a box when the request fails, when no full answer comes within about a second, when
// done or result is zero, or when there is no notifier to ask. The caller is not told the outcome.
void Svc_WaitPrintJob(SvcNotifier* ui) {
  SvcFiscalPort* port = Port();
  port->Flush();
  if (port->SendPrn() != 0) return;
  KX_PRN_ANSWER prn{};
  bool got = false;
  const uint64_t start = kkt_now_ms();
  for (uint64_t spent = 0; spent <= kPrnAnswerMs; spent = kkt_now_ms() - start) {
    unsigned char kind = 0xFF;
    unsigned char buf[sizeof(KX_PRN_ANSWER)] = {};
    // The added 1 keeps the slice above zero, as the loop runs only while spent is at most 999: at
    // 980 it is 20 ms, at 999 it is 1 ms.
    const unsigned slice = (unsigned)std::min<uint64_t>(kPrnSliceMs, kPrnAnswerMs + 1 - spent);
    int n = port->WaitRecv(&kind, buf, sizeof buf, slice);
    if (n >= 0 && kind == KX_KIND_PRN) {
      memcpy(&prn, buf, sizeof prn);
      // A shorter message is copied but not accepted, and the wait goes on. As buf starts zeroed,
      // the copy reads no undefined bytes.
      got = n >= (int)sizeof prn;
      if (got) break;
    }
  }
  if (!got || prn.done == 0 || prn.result == 0 || ui == nullptr) return;
  char text[256];
  // For these two results the reason is in status; for others the result and detail are shown, so
  // -3 with detail 5 reads "ОШИБКА -3[5] ПРИ ПЕЧАТИ".
  if (prn.result == -6 || prn.result == -7) {
    switch (prn.status) {
      case 1: snprintf(text, sizeof text, "%s", KX_CP1251("ПРИНТЕР ЗАНЯТ\nПОВТОРИТЬ ПЕЧАТЬ?")); break;
      case 2: snprintf(text, sizeof text, "%s", KX_CP1251("ЗАКОНЧИЛАСЬ БУМАГА\nПОВТОРИТЬ ПЕЧАТЬ?")); break;
      case 3: snprintf(text, sizeof text, "%s", KX_CP1251("ПРИНТЕР ПЕРЕГРЕЛСЯ\nПОВТОРИТЬ ПЕЧАТЬ?")); break;
      default:
        snprintf(text, sizeof text, KX_CP1251("СТАТУС ПРИНТЕРА %i\nПОВТОРИТЬ ПЕЧАТЬ?"), (int)prn.status);
        break;
    }
  } else {
    snprintf(text, sizeof text, KX_CP1251("ОШИБКА %i[%i] ПРИ ПЕЧАТИ\nПОВТОРИТЬ ПЕЧАТЬ?"), (int)prn.result,
             (int)prn.detail);
  }
  // Only an explicit yes repeats the print; the unbound notifier answers 2 and so ends here.
  if (ui->Box(Svc_TextError(), text, kSvcBoxQuestion) != 1) return;
  bool form = ui->WaitOpen(KX_CP1251("ИДЕТ ПЕЧАТЬ"), true) == 0;
  port->Flush();
  static const char dle8[2] = {0x10, 0x38};
  port->SendCmd(dle8, 2);
  if (form) ui->WaitShow();
  const uint64_t begun = kkt_now_ms();
  // The first command-kind message ends the wait. Only its kind counts, so one byte of room is
  // enough. The user's cancel and the print bound end it too; without a form only the message and
  // the bound do.
  for (;;) {
    unsigned char kind = 0xFF;
    unsigned char b = 0;
    int n = port->WaitRecv(&kind, &b, 1, kAnswerSliceMs);
    if (n >= 0 && kind == KX_KIND_CMD) break;
    if (form && !ui->WaitRunning()) break;
    if (kkt_now_ms() - begun >= g_printBound.load()) break;
  }
  if (form) {
    ui->WaitEnd();
    ui->WaitClose();
  }
}

// ---- OFD message read-out and hand-over --------------------------------------
// The shared read-out (ofd_drive.h) with the service program's texts, time-out
// and boxes, each exchange through the fiscal port.

namespace {

const OfdDriveTexts& SvcOfdTexts() {
  // The values are matched to the members by position, so their order must follow OfdDriveTexts.
  // The table is built at the first call and then shared.
  static const OfdDriveTexts t = {
      KX_CP1251("ПОДГОТОВКА ДАННЫХ ДЛЯ ОТПРАВКИ НА ОФД"),
      KX_CP1251("ОБРАБОТКА ПРИНЯТЫХ ИЗ ОФД ДАННЫХ"),
      KX_CP1251("%s cбой IO: %i"),
      KX_CP1251("%s ошибка [%02X]: %i(%i)"),
      KX_CP1251("FNReadStart вернула 0 размер."),
      KX_CP1251("%s блок %u: %i байт вместо %u"),
      KX_CP1251("FNReadStart недостаточно буфера (%u > %u)."),
      KX_CP1251("FNSaveScript сбой сборки (%i)"),
      KX_CP1251("Cервер ОФД вернул код ошибки %i"),
      "",  // an empty answer fails without a text
      "FNSaveScript",
      5000,
      true,   // the drive's text is copied on a main error too
      false,  // a failed read only cancels the read
  };
  return t;
}

// What the shared read-out calls back into. It keeps no exchange state of its own; writing_ only
// picks the wording of the status error, and a null ui silences the boxes while the exchanges go
// on.
class SvcOfdLink : public OfdDriveLink {
 public:
  SvcOfdLink(SvcNotifier* ui, bool writing) : ui_(ui), writing_(writing) {}
  int Exchange(KxCommand& cmd, unsigned timeout_ms) override { return Port()->IO(cmd, timeout_ms); }
  void Wait(const char* text) override {
    if (ui_ != nullptr) ui_->Box(Svc_TextAttention(), text, kSvcBoxWait);
  }
  void Failed(KxCommand& c, int r) override {
    if (ui_ == nullptr) return;
    char text[768];
    // A non-zero r means the exchange itself failed, so only the IO code is shown; otherwise the
    // device answered and its errors and statuses are quoted.
    if (r != 0) {
      Svc_FormatIoError(text, sizeof text, r, c.GetCmdCode());
    } else if (writing_) {
      Svc_FormatStatusError(text, sizeof text, c);
    } else {
      char e[256];
      FR_ErrorFmtText(e, "%02X:%02X %s", (unsigned)c.GetMainError() & 0xFF, (unsigned)c.GetSubError() & 0xFF);
      snprintf(text, sizeof text, KX_CP1251("Ошибка при выполнении команды %02X:\n%s\n\nСТАТУСЫ: %02X %04X"),
               c.GetCmdCode() & 0xFF, e, c.GetHardStatus() & 0xFF, c.GetDinamicStatus() & 0xFFFF);
    }
    ui_->Box(Svc_TextError(), text, kSvcBoxError);
  }
  void BuildFailed(unsigned len) override {
    if (ui_ == nullptr) return;
    char b[128];
    snprintf(b, sizeof b, KX_CP1251("Ошибка сборки команды FNReadScrip (%i)"), (int)len);
    ui_->Box(Svc_TextError(), b, kSvcBoxError);
  }
  // The cache's own refresh: cleared first, so a failed query leaves 0.
  void RefreshFfdVersion() override { Svc_ReadFfdVersion(); }

 private:
  SvcNotifier* ui_;
  bool writing_;
};

}  // namespace

int Svc_ReadOfdMessage(SvcNotifier* ui, char* err, unsigned errSize, unsigned char* buf, unsigned size,
                       unsigned* len) {
  // Refused before any exchange, without a box and with err left untouched.
  if (len == nullptr) return KX_ERR_PARAM;
  SvcOfdLink link(ui, false);
  return Ofd_ReadMessage(link, SvcOfdTexts(), err, errSize, buf, size, len);
}

int Svc_WriteOfdAnswer(SvcNotifier* ui, char* err, unsigned errSize, char* text, unsigned textSize,
                       const unsigned char* answer, unsigned len) {
  // Emptied first, so that a caller showing the text after a failure does not show old contents.
  if (text != nullptr && textSize > 0) text[0] = 0;
  SvcOfdLink link(ui, true);
  return Ofd_WriteAnswer(link, SvcOfdTexts(), err, errSize, text, textSize, answer, len);
}

// ---- cache ---------------------------------------------------------------------

uint8_t Svc_HardStatus() { return g_cache.hard; }
uint16_t Svc_DinamicStatus() { return g_cache.dinamic; }
uint16_t Svc_ParamWord() { return g_cache.param; }
void Svc_SetParamWord(uint16_t word) { g_cache.param = word; }
uint16_t Svc_FirmwareFfd() { return g_cache.firmwareFfd; }
uint16_t Svc_FirmwareBuild() { return g_cache.firmwareBuild; }
uint16_t Svc_FfdVersion() { return g_cache.ffd; }
void Svc_StoreHardStatus(uint8_t hard) { g_cache.hard = hard; }
void Svc_StoreFirmware(uint16_t ffd, uint16_t build) {
  g_cache.firmwareFfd = ffd;
  g_cache.firmwareBuild = build;
}
void Svc_StoreSerialNo(const char* text) { Copy(g_cache.serial, sizeof g_cache.serial, text); }
void Svc_StoreFnNumber(const char* text) { Copy(g_cache.fn, sizeof g_cache.fn, text); }
void Svc_ResetCache() { g_cache = Cache{}; }

// On any failure the function returns before writing, so the earlier serial number and status stay
// in the cache.
void Svc_RefreshInfo() {
  KxCommand c;
  if (c.CmdGetInfo() < 0) return;
  if (Port()->IO(c, 5000) != 0 || c.GetMainError() != 0) return;
  CopyField(c, 7, g_cache.serial, sizeof g_cache.serial);
  g_cache.hard = (uint8_t)c.GetHardStatus();
}

// The pointer leads into the cache: it stays valid, but the text under it changes with the next
// refresh, store or reset.
const char* Svc_SerialNo() {
  // Asks the device again while bit 0x80 of the hard status is clear or the number starts with X.
  // If the answer changes neither, each call makes a new exchange with a time-out of 5000 ms.
  if (!(g_cache.hard & 0x80) || g_cache.serial[0] == 'X' || g_cache.serial[0] == 'x') Svc_RefreshInfo();
  return g_cache.serial;
}

// Once read, the number is kept until it is stored anew or the cache is reset; while it is empty
// every call asks the drive again.
const char* Svc_FnNumber() {
  if (g_cache.fn[0] == 0) {
    memset(g_cache.fn, 0, sizeof g_cache.fn);
    KxCommand c;
    if (c.CmdFNGetStatus() > 0 && Port()->IO(c, 5000) == 0 && c.GetMainError() == 0) CopyField(c, 11, g_cache.fn, sizeof g_cache.fn);
  }
  return g_cache.fn;
}

// A failed exchange also gives 0, so 0 alone does not prove that nothing waits.
unsigned Svc_WaitDocsCount() {
  KxCommand c;
  if (c.CmdGetWaitDocs() < 0 || Port()->IO(c, 2000) != 0) return 0;
  return (unsigned)c.GetFieldHexW(5);
}

uint16_t Svc_ReadFfdVersion() {
  g_cache.ffd = 0;
  KxCommand c;
  if (c.CmdGetRegParam(1209) > 0 && Port()->IO(c, 5000) == 0 && c.GetMainError() == 0)
    g_cache.ffd = (uint16_t)c.GetFieldHexB(5);
  return g_cache.ffd;
}

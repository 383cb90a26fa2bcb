// The cached state, the mutex, single commands, the status line.
#include <mutex>

#include "fr_internal.h"

namespace {
// Keeps one cached copy of what the fiscal device last reported, together with the mutex that
// serialises exchanges with it. A single command passes through FR_RunCommand: wait box, exchange
// under the mutex, statuses into the cache, status line redrawn from the cache, then an error box
// if the device refused. The getters and FR_StatusName read the cache without asking the device
// and without taking the mutex. The longer queries (resources, waiting documents, FFD version)
// write their results into the same cache.
FiscalState g_state;
// Recursive, so a thread that already holds it through FR_Lock can still call LockedIO without
// blocking itself. Each lock needs its own unlock.
std::recursive_mutex g_mutex;
unsigned g_battery = 22;  // level 22, no flags
}  // namespace

// Hands out the live object, not a copy: a write through this pointer is seen at once by the
// getters below.
FiscalState* FR_State() { return &g_state; }
// Assigned in place, so pointers obtained earlier from FR_State, FR_GetSerialNo or FR_GetShiftInfo
// stay valid and now show the cleared values.
void FR_ResetState() {
  g_state = FiscalState{};
  g_battery = 22;
}

void FR_Lock() { g_mutex.lock(); }
void FR_Unlock() { g_mutex.unlock(); }

namespace fr {

// Keeps 8 bits of the hard status and 16 of the dynamic one. Callers run it only once an answer
// has arrived, so a transport failure leaves the previous statuses in the cache.
void StoreStatuses(KxCommand& cmd) {
  g_state.hardStatus = static_cast<uint8_t>(cmd.GetHardStatus());
  g_state.dynStatus = static_cast<uint16_t>(cmd.GetDinamicStatus());
}

void ShowTransportError(FrNotifier* ui, int r, int code) {
  if (ui == nullptr) return;
  char text[256];
  snprintf(text, sizeof text, T("Ошибка %i выполнения команды %02X\n\n%s"), r, code & 0xFF,
           KxInterface::GetErrorText(r));
  ui->MessageBox(FR_BOX_ERROR, TitleError(), text);
}

// The two statuses in the text come from the cache, not from cmd, so StoreStatuses must run first
// or the box shows those of an earlier command. A caller's own format receives the same four
// arguments in the same order: command code, error text, hard status, dynamic status.
void ShowMainError(FrNotifier* ui, KxCommand& cmd, const char* format) {
  if (ui == nullptr) return;
  char err[160];
  FR_ErrorFmtText(err, "%02X:%02X %s", static_cast<unsigned>(cmd.GetMainError()) & 0xFF,
                  static_cast<unsigned>(cmd.GetSubError()) & 0xFF);
  char text[320];
  snprintf(text, sizeof text, format != nullptr ? format : T("Ошибка при выполнении команды %02X:\n%s\n\nСТАТУСЫ: %02X %04X"),
           cmd.GetCmdCode() & 0xFF, err, g_state.hardStatus, g_state.dynStatus);
  ui->MessageBox(FR_BOX_ERROR, TitleError(), text);
}

// With hiding switched on, the command number is never shown: evenHidden decides between a neutral
// wait box and no box at all. FR_RunCommand passes false, while FR_RunPrintCommand passes true
// because printing takes long enough to need a sign of life.
void ShowCommandWait(FrNotifier* ui, int code, bool evenHidden) {
  if (ui == nullptr) return;
  if (FR_Env()->HideFrCommands() != 0) {
    if (evenHidden) ui->MessageBox(FR_BOX_WAIT, TitleWait(), TitleWait());
    return;
  }
  char text[64];
  snprintf(text, sizeof text, T("ВЫПОЛНЯЕТСЯ\n%02X КОМАНДА"), code & 0xFF);
  ui->MessageBox(FR_BOX_WAIT, TitleWait(), text);
}

// The guard lives until the return value has been computed, so the mutex covers the whole exchange
// and is released on every way out.
int LockedIO(KxCommand& cmd, unsigned timeout_ms) {
  Locked lock;
  return FR_Port()->IO(cmd, timeout_ms);
}

// Returns the length of what was stored, after cutting, or -1 with dst empty when the field is
// absent. With dstSize 5 a field "1234567" gives "1234" and 4. dstSize must be at least 1, since
// the terminator is written before anything is checked.
int FieldText(KxCommand& cmd, unsigned field, char* dst, size_t dstSize) {
  dst[0] = 0;
  if (cmd.GetFieldLen(field) < 0) return -1;
  char tmp[512];
  int n = cmd.GetFieldString(field, tmp, sizeof tmp);
  if (n < 0) return -1;
  snprintf(dst, dstSize, "%s", tmp);
  return static_cast<int>(strlen(dst));
}

}  // namespace fr

// One int carries two kinds of failure: a transport result when no answer came, otherwise the
// device's main error. Zero means that both the exchange and the command succeeded.
int FR_RunCommand(FrNotifier* ui, KxCommand& cmd, unsigned timeout_ms) {
  const int code = cmd.GetCmdCode() & 0xFF;
  // The wait box before the mutex: boxes are never shown under it.
  fr::ShowCommandWait(ui, code, false);
  int r = fr::LockedIO(cmd, timeout_ms);
  if (r != 0) {
    fr::ShowTransportError(ui, r, code);
    return r;
  }
  // Stored even when the command was refused, as the answer carries statuses either way. This has
  // to precede the status line and the error box, which both read the cache.
  fr::StoreStatuses(cmd);
  if (ui != nullptr) StatusLine_UpdateStatus(ui);
  int main = cmd.GetMainError();
  if (main == 0 || ui == nullptr) return main;
  fr::ShowMainError(ui, cmd);
  return main;
}

const char* FR_GetSerialNo() { return g_state.serial; }
const char* FR_GetRegNumber() { return g_state.regNumber; }
const char* FR_GetFnNumber() { return g_state.fnNumber; }
const char* FR_GetFirmwareText() { return g_state.firmware; }
unsigned FR_GetFirmwareBuild() { return g_state.firmwareBuild; }
unsigned FR_GetFirmwareCode() { return g_state.firmwareCode; }
unsigned FR_GetParamFlags() { return g_state.paramFlags; }
void FR_SetParamFlags(unsigned flags) { g_state.paramFlags = static_cast<uint16_t>(flags); }
unsigned FR_GetFfdVersion() { return g_state.ffdVersion; }
unsigned FR_GetHardStatus() { return g_state.hardStatus; }
void FR_SetHardStatus(unsigned s) { g_state.hardStatus = static_cast<uint8_t>(s); }
unsigned FR_GetDynStatus() { return g_state.dynStatus; }
void FR_SetDynStatus(unsigned s) { g_state.dynStatus = static_cast<uint16_t>(s); }
unsigned FR_GetAgentFlags() { return g_state.agentFlags & 0xFF; }
FrShiftInfo* FR_GetShiftInfo() { return &g_state.shift; }
unsigned FR_GetLastWaitDocs() { return g_state.waitDocs; }

// The first match wins, so faults and storage warnings hide the shift state: with the near-full
// bit set and a shift open, the line shows the near-full text. The shift is looked at last, once
// the device is known to be registered.
const char* FR_StatusName() {
  unsigned h = g_state.hardStatus, d = g_state.dynStatus;
  if (h & FR_HS_CTRL_FAULT) return T("КОНТРОЛЛЕР НЕИСПРАВЕН");
  if (h & FR_HS_CTRL_MEMORY) return T("СБОЙ КОНТР. ПАМЯТИ");
  if (h & FR_HS_FN_FAULT) return T("СБОЙ ФН");
  if (h & FR_HS_FN_NEAR_FULL) return T("ФН БЛИЗОК К ЗАПОЛНЕН.");
  if (h & FR_HS_FN_FULL) return T("ФН ЗАПОЛНЕН");
  if (!(h & FR_HS_REGISTERED)) return T("ККТ НЕ ЗАРЕГИСТРИР.");
  if (d & FR_DS_SHIFT_OPEN) return T("СМЕНА ОТКРЫТА");
  return T("СМЕНА ЗАКРЫТА");
}

// Under the mutex: KxInterface::IO drops answers it did not ask for, so an
// exchange beside another thread's would take that thread's answer.
unsigned FR_ReadFfdVersion() {
  // Cleared before asking, so a failed read gives 0 and not the version of an earlier one.
  g_state.ffdVersion = 0;
  KxCommand c;
  if (c.CmdGetRegParam(1209) <= 0) return 0;
  if (fr::LockedIO(c, 5000) == 0 && c.GetMainError() == 0)
    g_state.ffdVersion = static_cast<uint16_t>(c.GetFieldHexB(5));
  return g_state.ffdVersion;
}

// The shift data is wiped first, so after a failure nothing from the previous query can be taken
// for current. A return of -1 may still leave some fields filled, because they are stored as they
// are parsed.
int FR_GetResources(FrNotifier* ui) {
  g_state.shift = FrShiftInfo{};
  KxCommand c;
  if (c.CmdGetResources() <= 0) {
    fr::Box(ui, FR_BOX_NOTICE, fr::TitleError(), T("Ошибка подготовки команды GetResources"));
    return -1;
  }
  if (FR_RunCommand(ui, c, 5000) != 0) return -1;
  FrShiftInfo& s = g_state.shift;
  char date[16] = {}, time[16] = {}, num[16] = {};
  c.GetFieldValue(8, date, sizeof date);
  c.GetFieldValue(9, time, sizeof time);
  snprintf(s.date, sizeof s.date, "%.6s", date);
  snprintf(s.time, sizeof s.time, "%.4s", time);
  // An all-zero date clears the flag, and the flag decides the next number: a last shift of 18
  // gives nextShift 19 when a date is present and 18 when it is not.
  s.dateFlag = strcmp(s.date, "000000") != 0 ? 1 : 0;
  int nlen = c.GetFieldValue(7, num, sizeof num);
  // The number must be exactly four characters before it is converted; date and time have already
  // been stored by then.
  if (nlen != 4) return -1;
  unsigned v = KxCommand::HexToWord(num);
  s.lastShift = v;
  s.nextShift = s.dateFlag ? v + 1 : v;
  return (strlen(date) == 6 && strlen(time) == 4) ? 0 : -1;
}

// A failure returns 0 but leaves the stored count alone, so FR_GetLastWaitDocs goes on giving the
// last count that was really read.
unsigned FR_CountWaitDocs() {
  KxCommand c;
  if (c.CmdGetWaitDocs() <= 0) return 0;
  if (fr::LockedIO(c, 2000) != 0 || c.GetMainError() != 0) return 0;
  g_state.waitDocs = static_cast<uint16_t>(c.GetFieldHexW(5));
  return g_state.waitDocs;
}

// Runs a device exchange of up to 2 seconds on the calling thread. A failed query looks the same
// as no waiting documents: empty text and false.
void StatusLine_UpdateWait(FrNotifier* ui) {
  if (ui == nullptr) return;
  unsigned n = FR_CountWaitDocs();
  char text[16] = "";
  if (n != 0) snprintf(text, sizeof text, "%u", n);
  ui->ShowWaitCount(text, n != 0);
}

void StatusLine_UpdateStatus(FrNotifier* ui) {
  if (ui == nullptr) return;
  ui->ShowStatus(FR_StatusName());
}

void StatusLine_UpdateAuth(FrNotifier* ui) {
  if (ui == nullptr) return;
  char letter = FR_Env()->UserLetter();
  // A letter of 0 makes this an empty string, and the false flag tells the ui that there is nobody
  // to show.
  char text[2] = {letter, 0};
  ui->ShowAuth(text, letter != 0);
}

unsigned Battery_GetStatus() { return g_battery; }
void Battery_SetStatus(unsigned status) { g_battery = status & 0xFFFF; }
// Either output may be null. A low byte of 0x16 prints "22"; when the level is withheld the text
// is left empty, not untouched, so an old number does not linger.
void Battery_Text(unsigned status, char* text, size_t size, uint32_t* colour) {
  // The whole low byte is the level: the indicator's flags are those of the
  // high byte (too weak: red; no battery check, the power is connected: no
  // level), so no level reads as a flag.
  if (text != nullptr && size > 0) text[0] = 0;
  if (!(status & BATTERY_NO_CHECK) && text != nullptr && size > 0) snprintf(text, size, "%u", status & 0xFF);
  if (colour != nullptr) *colour = (status & BATTERY_TOO_WEAK) ? 0xFF8080u : 0xFFFFFFu;
}

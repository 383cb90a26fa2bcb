// The technological monitor's console loop, its commands and the views.
#include "monitor.h"

#include <string.h>

#include <vector>

#include "cmos.h"
#include "console.h"
#include "core_seams.h"
#include "core_state.h"
#include "core_thread.h"
#include "fn_drive.h"
#include "fn_link.h"
#include "hostline.h"
#include "journal.h"
#include "monitor_internal.h"
#include "storage.h"

using core::CMOS, core::CmosW, core::CoreThreadStopping, core::CurMonState, core::FMState, core::FactoryReset,
    core::FlashHeader, core::HardFailExt, core::HostSendBlock, core::HostSendText, core::MonConfirm,
    core::MonCursorBack2, core::MonInputDec2, core::MonInputHex4, core::MonInputHex8, core::MonPeekChar,
    core::MonPutHex2, core::MonPutHex4, core::MonPutHex8, core::MonReadChar, core::MonReadCommand,
    core::MonReadLetter, core::Seam, core::StorageSync, core::StorageWriteBlock, core::TimerClear,
    core::WriteCmosFile, core::arrAdress, core::kConsoleEsc, core::kStorageJournal, core::seams;

namespace monitor {

// The Russian texts are written as code page 866 bytes in hex escapes. A hex escape takes in every
// hex digit after it, so a letter A to F or a digit straight after one would be swallowed; end the
// literal and open a new one there.
const char kOk[] = " OK";
const char kFail[] = " \x8E\xE8\xA8\xA1\xAA\xA0";  // " Ошибка"

namespace {

constexpr char kPrompt[] = "\r\n-->";
constexpr char kCrLf[] = "\r\n";
constexpr char kFatalTitle[] = "\n\n\n\n\n\x8E\x98\x88\x81\x8A\x80 ";  // "ОШИБКА "
constexpr char kDisplayMemory[] = "\x8F\xE0\xAE\xE1\xAC\xAE\xE2\xE0 \xAF\xA0\xAC\xEF\xE2\xA8";  // Просмотр памяти
constexpr char kAskArea[] = "\r\nRA<M>; <C>MOS; <F>N; <S>KL; <T>race:\r\n";
constexpr char kNumberText[] = "\r\n \x97\xA8\xE1\xAB\xAE:";  // "Число:"
constexpr char kResetText[] = "\x8F\xE0\xAE\xE1\xAC\xAE\xE2\xE0 \x94\x8F:/Check FM: ";  // Просмотр ФП:

// Each entry must end with its comma. Literals standing next to each other are joined, which the
// XN entry uses to span two source lines; a comma lost elsewhere would merge two help lines
// without a compile error.
const char* const kHelp[] = {
    "\r\n?     - \x8F\xAE\xAC\xAE\xE9\xEC/Help\r\n",
    "BE    - \x91\xE2\xA8\xE0\xA0\xAD\xA8\xA5 FLASH \x94\x8D/ Erase Flash\r\n",
    "BF    - \x91\xE2\xA8\xE0\xA0\xAD\xA8\xA5 FLASH \x91\x8A\x8B/ erase EJ\r\n",
    "BI    - \x88\xAD\xA8\xE6\xA8\xA0\xAB\xA8\xA7\xA0\xE6\xA8\xEF FLASH/ Init Flash\r\n",
    "DB    - \x8F\xE0\xAE\xE1\xAC\xAE\xE2\xE0 \xAF\xA0\xAC\xEF\xE2\xA8/ Memory Dump\r\n",
    "HC    - \x90\xA5\xA8\xAD\xA8\xE6\xA8\xA0\xAB\xA8\xA7\xA0\xE6\xA8\xEF CMOS/ Init CMOS\r\n",
    "HM    - \x8F\xAE\xAB\xAD\xAE\xA5 \xE1\xE2\xA8\xE0\xA0\xAD\xA8\xA5 CMOS\r\n",
    "SC    - \x93\xE1\xE2\xA0\xAD\xAE\xA2\xAA\xA0 \xE7\xA0\xE1\xAE\xA2 CMOS/ Set timer in CMOS\r\n",
    "SF    - \x93\xE1\xE2\xA0\xAD\xAE\xA2\xAA\xA0 \xE7\xA0\xE1\xAE\xA2 CMOS \xAF\xAE \x94\x8D/ Restore CMOS time from FM\r\n",
    "SV    - \x8F\xAE\xAA\xA0\xA7\xA0\xE2\xEC \xA8\xAD\xE4\xAE\xE0\xAC\xA0\xE6\xA8\xEE \xAE \x8A\x8A\x8C/ Show ECR info\r\n",
    "Q     - \x82\xEB\xE5\xAE\xA4 \xA8\xA7 \xAC\xAE\xAD\xA8\xE2\xAE\xE0\xA0/ Monitor Exit\r\n",
    "XE    - \x91\xE2\xA8\xE0\xA0\xAD\xA8\xA5 \xE2\xA5\xE5\xAD\xAE\xAB\xAE\xA3\xA8\xE7\xA5\xE1\xAA\xAE\xA3\xAE \x94\x8D/ Erase FN\r\n",
    "XF    - \x87\xA0\xAF\xA8\xE1\xEC \xE1\xA5\xE0\xA8\xA9\xAD\xAE\xA3\xAE \xAD\xAE\xAC\xA5\xE0\xA0 \xA2 \x8A\x8A\x92\r\n",
    "XS    - \x8F\xAE\xAB\xE3\xE7\xA8\xE2\xEC \xE1\xE2\xA0\xE2\xE3\xE1 \x94\x8D\r\n",
    "XV    - \x8F\xAE\xAB\xE3\xE7\xA8\xE2\xEC \xA2\xA5\xE0\xE1\xA8\xEE \x94\x8D\r\n",
    "XR    - \x8F\xAE\xAB\xE3\xE7\xA8\xE2\xEC \xE1\xA5\xE0\xA8\xA9\xAD\xEB\xA9 \xAD\xAE\xAC\xA5\xE0 \x8A\x8A\x92 \xA8\xA7 \x94\x8D\r\n",
    "XN    - \x8F\xAE\xAB\xE3\xE7\xA8\xE2\xEC \xE1\xA5\xE0\xA8\xA9\xAD\xEB\xA9 \xAD\xAE\xAC\xA5\xE0 \x8A\x8A\x92 \xA8\xA7 \x94\x8D \xA8 "
    "\xA7\xA0\xAF\xA8\xE1\xA0\xE2\xEC \xA2 \x8A\x8A\x92\r\n",
};

void PrintHelp() {
  for (const char* line : kHelp) HostSendText(line);
}

// ---- views ----

// What a view shows: an image by number, or the CMOS image from a base.
struct View {
  const char* prompt;
  int image;          // -1: the CMOS image
  uint32_t base;      // of the CMOS image
  // MemoryView checks the typed address and count against this; Byte does not check again.
  uint32_t size;      // bytes addressable from address 0
  int digits;         // of the address on each line
  // A page of the file kept while the view walks it.
  uint32_t page = 0xFFFFFFFFu;
  uint8_t bytes[256] = {};
  // Set once a page cannot be read and not cleared while the view lasts, so MemoryView can report
  // the failure after the dump.
  bool failed = false;

  // Returns one byte of the view. For a file image the 256-byte page around the address is loaded
  // and kept, so a dump reads the file once per page and not once per byte: address 0x1234 loads
  // the page at 0x1200 and returns its byte 0x34. The address must lie below size.
  uint8_t Byte(uint32_t address) {
    if (image < 0) return CMOS[base + address];
    uint32_t start = address & ~0xFFu;
    if (start != page) {
      uint32_t total = ImageSize(image);
      // The last page may be short: with 600 bytes in the image, the page at 512 is read with
      // length 88. The subtraction is unsigned, so start must be below total.
      uint32_t len = total - start < 256 ? total - start : 256;
      if (!ReadImage(image, start, bytes, len)) {
        failed = true;
        memset(bytes, 0, sizeof bytes);
      }
      // The page is noted even when its read failed; its remaining bytes then show as zeros
      // without another read for each of them.
      page = start;
    }
    return bytes[address - start];
  }
};

char Shown(uint8_t b, bool full_line) {
  if (!full_line) return b < 32 ? '.' : (char)b;
  bool dot = b == 0 || (b >= 7 && b <= 19) || b == 26 || b == 27 || (b >= 29 && b <= 31);
  return dot ? '.' : (char)b;
}

// Asks the area: one of "MCPFSTR", or ESC.
uint8_t AskArea() {
  HostSendText(kAskArea);
  for (;;) {
    uint8_t c = MonReadLetter();
    // strchr also finds the string's closing zero, so a zero byte ends the wait too; MemoryView
    // then leaves through its default case.
    if (c == kConsoleEsc || strchr("MCPFSTR", c)) return c;
  }
}

// Shows count 32-bit words, low byte first: bytes 78 56 34 12 appear as 12345678. It reads the
// memory image directly and takes only the prompt from the view, so a failed read ends the list
// without setting v.failed.
void ShowWords(View& v, uint32_t address, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (MonPeekChar() == kConsoleEsc) {
      // The ESC was only peeked at; reading it here keeps it from being taken as the next console
      // command.
      MonReadChar(false);
      return;
    }
    uint8_t w[4];
    if (!ReadImage(kMemoryImage, address, w, 4)) return;
    HostSendText(v.prompt);
    MonPutHex8(address);
    HostSendText("  ");
    MonPutHex8((uint32_t)w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16 | (uint32_t)w[3] << 24);
    HostSendText(kCrLf);
    address += 4;
  }
}

// Prints 16 bytes a line, with a text column if chars is set. The address stays at the start of
// the line until that line is full, which is why each byte is fetched at address + i % 16.
void ShowBytes(View& v, uint32_t address, uint32_t count, bool chars) {
  char line[17];
  for (uint32_t i = 0; i < count; ++i) {
    if (MonPeekChar() == kConsoleEsc) {
      MonReadChar(false);
      return;
    }
    if (i % 16 == 0) {
      HostSendText(v.prompt);
      if (v.digits == 4)
        MonPutHex4((uint16_t)address);
      else
        MonPutHex8(address);
      HostSendText(" ");
    }
    uint8_t b = v.Byte(address + i % 16);
    // The raw byte is kept first, because which rule of Shown applies depends on whether the line
    // gets filled.
    line[i % 16] = (char)b;
    HostSendText(" ");
    MonPutHex2(b);
    if (i % 16 == 15) {
      if (chars) {
        HostSendText("  ");
        for (int k = 0; k < 16; ++k) line[k] = Shown((uint8_t)line[k], true);
        HostSendBlock(line, 16);
      }
      HostSendText(kCrLf);
      address += 16;
    }
  }
  uint32_t rest = count % 16;
  if (rest) {
    if (chars) {
      char pad[50];
      memset(pad, ' ', sizeof pad);
      // Lines the text up with that of the full lines: 16 bytes of 3 characters plus 2 spaces make
      // 50 columns. With 4 bytes left over, 12 columns are used and 38 spaces follow.
      HostSendBlock(pad, (int)(50 - 3 * rest));
      for (uint32_t k = 0; k < rest; ++k) line[k] = Shown((uint8_t)line[k], false);
      HostSendBlock(line, (int)rest);
    }
    HostSendText(kCrLf);
  }
}

// Runs DB (hex and text) and DS (hex only). It asks for the area, the address and the count in
// turn, and a refused input at any step drops the view. The static fields live on between calls,
// one address per area, so areas do not overwrite each other's.
void MemoryView() {
  uint8_t kind = MonReadCommand();
  if (kind != 'B' && kind != 'S') return;
  MonCursorBack2();
  HostSendText(kDisplayMemory);
  uint8_t area = AskArea();
  static uint16_t cmos_address = 0, trace_address = 0, ram_address = 0;
  static uint32_t fn_address = 0, file_address = 0, reg_address = 0;
  static uint8_t channel = 0;
  View v{};
  uint32_t address = 0;
  switch (area) {
    case 'C':
      v = View{"CMOS:", -1, 0, cmos::kSize, 4};
      HostSendText(v.prompt);
      if (!MonInputHex4(&cmos_address)) return;
      address = cmos_address;
      break;
    case 'T':
      // Address 0 of this view is byte kState of the CMOS image, so the size is what remains from
      // there to the image's end.
      v = View{"Trace:", -1, cmos::kState, cmos::kSize - cmos::kState, 4};
      HostSendText(v.prompt);
      if (!MonInputHex4(&trace_address)) return;
      address = trace_address;
      break;
    case 'F':
      v = View{"FN:", 0, 0, ImageSize(0), 8};
      HostSendText(v.prompt);
      if (!MonInputHex8(&fn_address)) return;
      address = fn_address;
      break;
    case 'S': {
      HostSendText("Canal:");
      if (!MonInputDec2(&channel, 0, 3)) return;
      HostSendText(kCrLf);
      // The channel is held as two decimal digits, one in each half byte: 0x03 gives 3. It picks
      // the image by number, so the area shows skl.txt only for channel 1, though the prompt stays
      // the same.
      int n = (channel >> 4) * 10 + (channel & 0xF);
      v = View{"SKL:", n, 0, ImageSize(n), 8};
      HostSendText(v.prompt);
      if (!MonInputHex8(&file_address)) return;
      address = file_address;
      break;
    }
    case 'M':
      v = View{"RAM:", kMemoryImage, 0, ImageSize(kMemoryImage), 4};
      HostSendText(v.prompt);
      if (!MonInputHex4(&ram_address)) return;
      address = ram_address;
      break;
    case 'R':
      // The size is rounded down to whole words, 1030 bytes to 1028 for example, so that no word
      // reaches past the image.
      v = View{"REG  ", kMemoryImage, 0, ImageSize(kMemoryImage) / 4 * 4, 8};
      HostSendText(v.prompt);
      if (!MonInputHex8(&reg_address)) return;
      address = reg_address;
      break;
    default:
      return;  // ESC, or "P", which names no area
  }
  HostSendText(kNumberText);
  // The count is typed in hex: 0010 asks for 16 units, which are words in area R and bytes
  // elsewhere.
  static uint16_t count_field = 0;
  if (!MonInputHex4(&count_field)) return;
  HostSendText(kCrLf);
  uint32_t count = count_field;
  if (count == 0) return;
  // Nothing past the end of what the view names is shown.
  if (address >= v.size) {
    HostSendText(kFail);
    return;
  }
  uint32_t unit = area == 'R' ? 4 : 1;
  // With size 256 and address 0xF0, a count of 0x20 is cut to 16.
  if (count > (v.size - address) / unit) count = (v.size - address) / unit;
  if (area == 'R')
    ShowWords(v, address, count);
  else
    ShowBytes(v, address, count, kind == 'B');
  if (v.failed) HostSendText(kFail);
}

// ---- the other commands ----

void ResetCmos(bool full) {
  // Cleared before the copy is taken, so it stays 0 even when a failed reset puts the old image
  // back.
  CMOS[cmos::kMonitorMode] = 0;
  HostSendText(kCrLf);
  HostSendText(kResetText);
  // All or nothing: a reset that fails leaves the core's image as it was.
  std::vector<uint8_t> before(CMOS, CMOS + cmos::kSize);
  // Each step runs only if the one before it succeeded: without the drive's state there is no
  // reset, and without a complete reset nothing is written to the file. A failed file write also
  // brings the old image back into memory.
  bool ok = Seam(seams.FnSyncState, 1, 0);
  if (ok) {
    CurMonState = 0x16;
    ok = FactoryReset(full);
  }
  if (ok) {
    HostSendText(kCrLf);
    ok = WriteCmosFile();
  }
  if (!ok) memcpy(CMOS, before.data(), cmos::kSize);
  HostSendText(ok ? kOk : kFail);
}

void JournalCommands(uint8_t c) {
  bool ok = false;
  switch (c) {
    case 'J': {
      // the cache slot of the flushed block into the journal's file
      uint16_t block = CmosW(cmos::kJournalFlushed);
      // The range is tested first, so a bad block number never reaches the file. The cache has
      // four slots of 256 bytes: block 18 lies in slot 2, at offset 512. The sync counts too, so
      // OK is shown only after it succeeded.
      ok = block >= ej::kFirstBlock && block <= ej::kLastBlock &&
           StorageWriteBlock(kStorageJournal, block, CMOS + cmos::kJournalCache + (block % 4) * 256) &&
           StorageSync(kStorageJournal);
      break;
    }
    case 'P':
      // The 48 bytes at 256 lie past fn.txt's 256 bytes: nothing is written
      // (the file is never grown or made anew; its fiscal mark stays).
      ok = false;
      break;
    case 'S':
      // The image is saved only after a successful rebuild, so a failed one does not reach the
      // CMOS file.
      ok = JournalRebuildFromFile() && WriteCmosFile();
      break;
  }
  HostSendText(ok ? kOk : kFail);
}

// Prints a fixed-width field up to its first zero byte or its full length, so a field that fills
// its width needs no terminator. A first byte of 0xFF shows a row of X instead. The length must be
// at least 1.
void FieldText(const char* label, const uint8_t* field, size_t len) {
  HostSendText(label);
  if (field[0] == 0xFF) {
    HostSendText("XXXXXXXXXXX");
    return;
  }
  size_t n = 0;
  while (n < len && field[n]) ++n;
  HostSendBlock(field, (int)n);
}

void SetCommands() {
  uint8_t c = MonReadCommand();
  if (c == 'F') {
    uint16_t date, minutes;
    PackFnDateTime(&date, &minutes, FMState + 9);
    SetSystemClock(date, minutes);
  } else if (c == 'V') {
    HostSendText("011010");
    HostSendText(kCrLf);
    FieldText("Serial No:", FlashHeader, 11);
    HostSendText(kCrLf);
    // The fields stand back to back: 28 + 21 = 49, where the next one starts. The lengths passed
    // here are what keeps one field from running into the next.
    FieldText("Reg No:", FlashHeader + 28, 21);
    HostSendText(kCrLf);
    FieldText("INN No:", FlashHeader + 49, 13);
    HostSendText(kCrLf);
  }
}

// A drive buffer: 0 the last answer, 1 the last request, 2 the status record.
void DumpFrame(int which) {
  const uint8_t* p = which == 0 ? fn::BufAnswerAKL : which == 1 ? fn::BufReceiveAKL : FMState;
  size_t room = which == 2 ? sizeof FMState : sizeof fn::BufAnswerAKL;
  HostSendText(which == 1 ? "Transmit: \r\n" : "Receive: \r\n");
  // The length is in bytes 1 and 2, low byte first, and 5 more are shown with it: 0A 00 gives 15
  // bytes. The inner parentheses matter, since + binds tighter than |.
  size_t n = (size_t)(p[1] | p[2] << 8) + 5;
  if (n > room) n = room;  // never past the buffer
  for (size_t i = 0; i < n; ++i) {
    if (i && i % 32 == 0) HostSendText(kCrLf);
    MonPutHex2(p[i]);
  }
  HostSendText(kCrLf);
}

// The letter after X picks the drive command. The closing line depends on fn::FMError alone, not
// on what the calls returned; ESC leaves before it and prints nothing.
void DriveCommands() {
  uint8_t c = MonReadCommand();
  if (c == kConsoleEsc) return;
  MonCursorBack2();
  switch (c) {
    case 'E':
      FnEraseTestFn();
      break;
    case 'R': {
      // The serial number is read from the first registration; the register
      // goes on reading its parameters from the current one.
      const uint8_t current = fn::FiscalNum;
      fn::FiscalNum = 1;
      char serial[64];
      bool ok = FnGetCurRegParamText(1013, serial, sizeof serial);
      // Restored before the result is looked at, so a failed read also leaves the current
      // registration selected.
      fn::FiscalNum = current;
      if (ok) {
        // Only the first 10 characters of the number are shown.
        serial[10] = 0;
        HostSendText(arrAdress[39] ? arrAdress[39] : "");
        HostSendText(serial);
        HostSendText(kCrLf);
      }
      break;
    }
    case 'S':
      if (FnQueryStatus()) {
        DumpFrame(2);
        DumpFrame(1);
      }
      break;
    case 'V':
      if (FnQueryVersion()) {
        DumpFrame(0);
        DumpFrame(1);
      }
      break;
    default:
      // A letter with no case here is reported as a failure through the common ending below.
      fn::FMError = 255;
      break;
  }
  TimerClear(2);
  HostSendText(kCrLf);
  if (fn::FMError != 0) {
    HostSendText(kFail);
  } else {
    HostSendText(" ");
    HostSendText(kOk);
  }
}

void ShowFatalState() {
  CurMonState = (uint8_t)(CurMonState | 0x40);
  HostSendText(kFatalTitle);
  HostSendText(kCrLf);
  MonPutHex2(HardFailExt);
  HostSendText(kCrLf);
  MonPutHex2(CMOS[cmos::kFatalFlags]);
  HostSendText(kCrLf);
  for (unsigned at : {cmos::kFatalReg32, cmos::kFatalReg1, cmos::kFatalReg16}) {
    MonPutHex4(CmosW(at));
    HostSendText(kCrLf);
  }
}

}  // namespace
}  // namespace monitor

using namespace monitor;

// Bit 0x04 of CurMonState is set for as long as this function runs, and each of its three exits
// clears it; a new exit must do the same. Bit 0x08 must already be set by the caller for the
// console loop to open.
int RunMonitor() {
  CurMonState = (uint8_t)(CurMonState | 0x04);
  PrintHelp();
  if (CMOS[cmos::kFatalFlags] || HardFailExt) ShowFatalState();
  HostSendText(kCrLf);
  if (CMOS[cmos::kMonitorMode] > 2) CMOS[cmos::kMonitorMode] = 0;
  if (!(CurMonState & 0x08)) {
    // Entered by the core at a fatal state: the help and the fault registers
    // are on the line, and the core goes on answering (every command with its
    // fatal error) instead of waiting for a console that may never come; the
    // technician opens the console with command 0x93.
    CurMonState = (uint8_t)(CurMonState & ~0x04);
    return 1;
  }
  // Stopping is checked between commands only, so a command in progress has to return before the
  // loop can end.
  while (!CoreThreadStopping()) {
    HostSendText(kPrompt);
    uint8_t c = MonReadCommand();
    switch (c) {
      case '?':
        PrintHelp();
        break;
      case 'A':
        // A second letter other than D is dropped without an answer, and the prompt comes back.
        if (MonReadCommand() == 'D') HostSendText(Seam(seams.OpenCashDrawer) ? kOk : kFail);
        break;
      case 'D':
        MemoryView();
        break;
      case 'G':
        if (MonConfirm('F')) CopyFile();
        break;
      case 'H': {
        uint8_t k = MonReadCommand();
        if (k == 'C' || k == 'M')
          ResetCmos(k == 'M');
        else if (k == 'J' || k == 'P' || k == 'S')
          JournalCommands(k);
        break;
      }
      case 'L':
        if (MonConfirm('H')) LoadHex();
        break;
      case 'Q':
        CurMonState = (uint8_t)(CurMonState & ~0x04);
        return 1;
      case 'S':
        SetCommands();
        break;
      case 'U':
        if (MonConfirm('H')) UnloadHex();
        break;
      case 'X':
        DriveCommands();
        break;
      default:
        break;
    }
  }
  CurMonState = (uint8_t)(CurMonState & ~0x04);
  return 1;
}

// Has to run before the core first enters the monitor, as the core calls RunMonitor through this
// pointer.
void RegisterMonitorHandlers() { core::seams.RunMonitor = RunMonitor; }

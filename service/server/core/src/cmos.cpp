// The CMOS image: layout, sums, the transaction of one command, the state
// word, the error pair, the fatal registers, start-up checks, factory reset
// and defaults, and the message table.
#include "cmos.h"


#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "answer.h"
#include "core_seams.h"
#include "core_state.h"
#include "hostline.h"
#include "storage.h"
#include "core_thread.h"
#include "kkt/devroot.h"
#include "numbers.h"
#include "KxError.h"

namespace core {

uint8_t CMOS[cmos::kSize];
uint8_t DocState = 1;
uint8_t HardFailExt;
const char* arrAdress[255];
int CmosLastStart = kCmosLoaded;

// "ККМ VELQAxx " in CP866.
const uint8_t startFlashSignature[12] = {0x8A, 0x8A, 0x8C, ' ', 'V', 'E', 'L', 'Q', 'A', 'x', 'x', ' '};
const char kDefaultPassword[5] = "QJXW";

namespace {
const uint8_t iniIpv[14] = {0x00, 0x01, 0x20, 0x01, 0x00, 0x05, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00};

// CP1251 text to CP866 into dst (at most n bytes, NUL kept when room).
void PutCp866(uint8_t* dst, const char* cp1251, size_t n) {
  size_t i = 0;
  for (; cp1251[i] && i < n; ++i) dst[i] = CharToCp866((unsigned char)cp1251[i]);
  if (i < n) dst[i] = 0;
}

// UTF-8 literal helpers are avoided: the default texts below are CP1251 bytes.
// Payment records: name, tender flag, change allowed, currency, op mask, tag.
struct PaymentDefault {
  const char* name;
  uint8_t b30, b31, b32, b33;
  uint16_t tag;
};
const PaymentDefault kPayments[5] = {
    {"\xCD\xC0\xCB\xC8\xD7\xCD\xDB\xCC\xC8:", 0, 1, 0, 7, 1031},                  // НАЛИЧНЫМИ:
    {"\xC1\xC5\xC7\xCD\xC0\xCB\xC8\xD7\xCD\xDB\xCC\xC8:", 0, 0, 0, 7, 1081},      // БЕЗНАЛИЧНЫМИ:
    {"\xC0\xC2\xC0\xCD\xD1:", 1, 0, 0, 7, 1215},                                  // АВАНС:
    {"\xCA\xD0\xC5\xC4\xC8\xD2:", 1, 0, 0, 7, 1216},                              // КРЕДИТ:
    {"\xC8\xCD\xC0\xDF \xD4\xCE\xD0\xCC\xC0 \xCE\xCF\xCB\xC0\xD2\xDB:", 1, 0, 0, 7, 1217},  // ИНАЯ ФОРМА ОПЛАТЫ:
};
struct TaxDefault {
  const char* name;
  int32_t rate;
  uint16_t tag;
};
const TaxDefault kTaxes[6] = {
    {"\xC1\xC5\xC7 \xCD\xC4\xD1", 0, 1105},          // БЕЗ НДС
    {"\xCD\xC4\xD1 0%", 0, 1104},                    // НДС 0%
    {"\xCD\xC4\xD1 10/110", 10000, 1107},            // НДС 10/110
    {"\xCD\xC4\xD1 20/120", 20000, 1106},            // НДС 20/120
    {"\xCD\xC4\xD1 10%", 10000, 1103},               // НДС 10%
    {"\xCD\xC4\xD1 20%", 20000, 1102},               // НДС 20%
};
const char* const kOperationNames[8] = {
    "\xCF\xD0\xC8\xD5\xCE\xC4",                                          // ПРИХОД
    "\xC2\xCE\xC7\xC2\xD0\xC0\xD2 \xCF\xD0\xC8\xD5\xCE\xC4\xC0",        // ВОЗВРАТ ПРИХОДА
    "\xD0\xC0\xD1\xD5\xCE\xC4",                                          // РАСХОД
    "\xC2\xCE\xC7\xC2\xD0\xC0\xD2 \xD0\xC0\xD1\xD5\xCE\xC4\xC0",        // ВОЗВРАТ РАСХОДА
    "\xCA\xCE\xD0\xD0\xC5\xCA\xD6\xC8\xDF \xCF\xD0\xC8\xD5\xCE\xC4\xC0       ",          // КОРРЕКЦИЯ ПРИХОДА
    "\xCA\xCE\xD0\xD0\xC5\xCA\xD6\xC8\xDF \xC2\xCE\xC7\xC2\xD0. \xCF\xD0\xC8\xD5\xCE\xC4\xC0",  // КОРРЕКЦИЯ ВОЗВР. ПРИХОДА
    "\xCA\xCE\xD0\xD0\xC5\xCA\xD6\xC8\xDF \xD0\xC0\xD1\xD5\xCE\xC4\xC0       ",          // КОРРЕКЦИЯ РАСХОДА
    "\xCA\xCE\xD0\xD0\xC5\xCA\xD6\xC8\xDF \xC2\xCE\xC7\xC2\xD0. \xD0\xC0\xD1\xD5\xCE\xC4\xC0",  // КОРРЕКЦИЯ ВОЗВР. РАСХОДА
};
const char* const kHeaderTexts[4] = {
    "\xCF\xF0\xE8\xEC\xE5\xF0 \xE7\xE0\xE3\xEE\xEB\xEE\xE2\xEA\xE0",  // Пример заголовка
    "\xE4\xEE 6-\xF2\xE8 \xF1\xF2\xF0\xEE\xEA.",                    // до 6-ти строк.
    "(\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE8\xF0\xF3\xE5\xF2\xF1\xFF)",  // (Программируется)
    " ",
};
const char* const kTailTexts[3] = {
    "\xCE\xEA\xEE\xED\xF7\xE0\xED\xE8\xE5 \xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE0",  // Окончание документа
    "\xE4\xEE 4-\xF5 \xF1\xF2\xF0\xEE\xEA.",                                      // до 4-х строк.
    "(\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE8\xF0\xF3\xE5\xF2\xF1\xFF)",           // (Программируется)
};
const char* const kDepartments[2] = {
    "\xD2\xCE\xC2\xC0\xD0\xDB \xC8 \xD3\xD1\xCB\xD3\xC3\xC8",  // ТОВАРЫ И УСЛУГИ
    "\xD2\xC0\xD0\xC0 \xC8 \xD3\xCF\xC0\xCA\xCE\xC2\xCA\xC0",  // ТАРА И УПАКОВКА
};
// " РУБ" then 0, 0, 2, 1.
const uint8_t kCurrencyBlock[8] = {' ', 0x90, 0x93, 0x81, 0, 0, 2, 1};
constexpr const char* kDefaultOfdHost = "192.168.0.1";
constexpr const char* kDefaultTaxSite = "www.nalog.gov.ru";

void CopyTo(unsigned off, const void* src, size_t n) { memcpy(CMOS + off, src, n); }

// Texts placed in a 40-character line: header lines start at 1 + (40 - len) / 2
// inside a '*' frame, tail lines at (40 - len) / 2.
void PlaceText(unsigned off, const char* cp1251, unsigned from) {
  size_t len = strlen(cp1251);
  for (size_t i = 0; i < len && from + i < 40; ++i)
    CMOS[off + from + i] = CharToCp866((unsigned char)cp1251[i]);
}

void DefaultHeaderTail() {
  for (unsigned l = 0; l < cmos::kHeaderLineCount; ++l) {
    unsigned off = cmos::kHeaderLines + l * cmos::kLineLen;
    if (l == 0 || l == 5) {
      memset(CMOS + off, '*', 40);
    } else {
      memset(CMOS + off, ' ', 40);
      CMOS[off] = '*';
      CMOS[off + 39] = '*';
      const char* t = kHeaderTexts[l - 1];
      PlaceText(off, t, 1 + (40 - (unsigned)strlen(t)) / 2);
    }
    CMOS[off + 40] = 0;
  }
  for (unsigned l = 0; l < cmos::kTailLineCount; ++l) {
    unsigned off = cmos::kTailLines + l * cmos::kLineLen;
    if (l == 3) {
      memset(CMOS + off, 0, cmos::kLineLen);
      continue;
    }
    memset(CMOS + off, ' ', 40);
    const char* t = kTailTexts[l];
    PlaceText(off, t, (40 - (unsigned)strlen(t)) / 2);
    CMOS[off + 40] = 0;
  }
}

void DefaultDepartments() {
  memset(CMOS + cmos::kDepartments, 0, cmos::kDepartmentLen * cmos::kDepartmentCount);
  for (unsigned d = 0; d < 2; ++d)
    PutCp866(CMOS + cmos::kDepartments + d * cmos::kDepartmentLen, kDepartments[d], cmos::kDepartmentLen - 1);
}

void DefaultOperationNames() {
  memset(CMOS + cmos::kOperationNames, 0, cmos::kOperationNameLen * 8);
  for (unsigned k = 0; k < 8; ++k)
    PutCp866(CMOS + cmos::kOperationNames + k * cmos::kOperationNameLen, kOperationNames[k],
             cmos::kOperationNameLen - 1);
}

void SetDefaultOfd() {
  memset(CMOS + cmos::kOfdBlock, 0, cmos::kOfdBlockLen);
  CmosSetW(cmos::kOfdPort, 7777);
  CmosSetW(cmos::kOfdWord2, 60000);
  CmosSetW(cmos::kOfdWord3, 10000);
  CmosSetW(cmos::kOfdWord4, 0);
  memcpy(CMOS + cmos::kOfdHost, kDefaultOfdHost, strlen(kDefaultOfdHost));
}

bool RamTest() {
  volatile uint8_t* p = CMOS + cmos::kRamTest;
  for (unsigned i = 0; i < cmos::kRamTestLen; ++i) p[i] = (uint8_t)(4 + i);
  for (unsigned i = 0; i < cmos::kRamTestLen; ++i)
    if (p[i] != (uint8_t)(4 + i)) {
      RecordFatalError(1, 4);
      return false;
    }
  for (unsigned i = 0; i < cmos::kRamTestLen; ++i) p[i] = 0;
  for (unsigned i = 0; i < cmos::kRamTestLen; ++i)
    if (p[i] != 0) {
      RecordFatalError(1, 2);
      return false;
    }
  return true;
}

// Marker, settings sum and the two register copies.
bool CheckCmosImage() {
  if (CmosDW(cmos::kMarker) != cmos::kMarkerValue) {
    RecordFatalError(16, 1);
    return false;
  }
  if (!CheckCmosRegion(0)) {
    RecordFatalError(1, 1);
    return false;
  }
  bool backup_ok = CheckCmosRegion(1);
  bool live_ok = CheckCmosRegion(2);
  if (!backup_ok) {
    if (!live_ok) {
      RecordFatalError(16, 24);
      return false;
    }
    memcpy(CMOS + cmos::kBackup, CMOS + cmos::kLive, cmos::kRegLen);
    CmosSetDW(cmos::kBackupSum, CmosDW(cmos::kLiveSum));
    CmosLastStart = kCmosBackupRepaired;
  } else if (live_ok) {
    // Both copies whole: the file was written by a commit, which stores the
    // live copy and its sum before the backup is brought level in memory.
    // The live copy is the committed state; the backup must follow it, or a
    // later save in the middle of a command would fall back to an older one.
    if (memcmp(CMOS + cmos::kBackup, CMOS + cmos::kLive, cmos::kRegLen) != 0) {
      memcpy(CMOS + cmos::kBackup, CMOS + cmos::kLive, cmos::kRegLen);
      CmosSetDW(cmos::kBackupSum, CmosDW(cmos::kLiveSum));
    }
  } else {
    uint8_t phase = CMOS[cmos::kCmdPhase];
    if (phase == 5 || phase == 7 || phase == 8) {
      CmosLastStart = kCmosKeptLive;
    } else {
      RestoreLiveCopy();
      CmosLastStart = kCmosLiveRepaired;
    }
  }
  return true;
}

bool LoadCmos() {
  memset(CMOS, 0, sizeof CMOS);
  char recreated = 0;
  int fd = StorageOpen(kStorageCmos, O_RDONLY, &recreated);
  if (!recreated && fd >= 0) {
    size_t got = 0;
    while (got < cmos::kSize) {
      ssize_t n = pread(fd, CMOS + got, cmos::kSize - got, (off_t)got);
      if (n <= 0) break;
      got += (size_t)n;
    }
    close(fd);
    if (got == cmos::kSize) return true;
    // A short read is handled as a damaged file: the checks below refuse it.
    return true;
  }
  if (fd >= 0) close(fd);
  CmosLastStart = kCmosCreated;
  Seam(seams.FnSyncState, 1, 1);
  FactoryReset(true);
  WriteCmosFile();
  return true;
}
}  // namespace

uint32_t CmosDW(unsigned off) {
  return (uint32_t)CMOS[off] | ((uint32_t)CMOS[off + 1] << 8) | ((uint32_t)CMOS[off + 2] << 16) |
         ((uint32_t)CMOS[off + 3] << 24);
}
void CmosSetDW(unsigned off, uint32_t v) {
  for (int i = 0; i < 4; ++i) CMOS[off + i] = (uint8_t)(v >> (8 * i));
}
int64_t CmosMoney(unsigned off) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | CMOS[off + i];
  return (int64_t)v;
}
void CmosSetMoney(unsigned off, int64_t v) {
  for (int i = 0; i < 8; ++i) CMOS[off + i] = (uint8_t)((uint64_t)v >> (8 * i));
}

void SetStateWord(uint16_t value) {
  uint16_t w = CmosW(cmos::kStateWord);
  if (value < 16) {
    w = (uint16_t)((w & ~0x000F) | value);
    DocState = (uint8_t)(1u << (value & 7));
  } else {
    w |= value;
  }
  CmosSetW(cmos::kStateWord, w);
}

void ClearStateWord(uint16_t value) {
  if (value < 16) return;
  CmosSetW(cmos::kStateWord, (uint16_t)(CmosW(cmos::kStateWord) & ~value));
}

bool TestStateWord(uint16_t value) {
  uint16_t w = CmosW(cmos::kStateWord);
  if (value >= 16) return (w & value) == value;
  return (w & 0x000F) == value;
}

bool TestDocState(uint8_t mask) { return (mask & DocState) != 0; }

bool CheckDocState(uint8_t mask) {
  if (TestDocState(mask)) return true;
  SetCmdError(KX_E_DOCUMENT_STATE, mask);
  return false;
}

bool CheckShiftClosed() {
  if (CmosW(cmos::kShiftStartDate) == 0) return true;
  SetCmdError(KX_E_CLOSE_SHIFT, 0);
  return false;
}

void SetCmdError(uint8_t error, uint8_t sub) {
  CMOS[cmos::kCmdError] = error;
  CMOS[cmos::kCmdSubError] = sub;
  if (error != 0) AnswerLen = 29;
}

uint32_t CmosRegionSum(int region) {
  unsigned start = region == 0 ? cmos::kSettings : region == 1 ? cmos::kBackup : cmos::kLive;
  unsigned len = region == 0 ? cmos::kSettingsLen : cmos::kRegLen;
  uint32_t sum = 0;
  for (unsigned i = 0; i < len; i += 4) sum += CmosDW(start + i);
  return sum;
}

static unsigned SumOffset(int region) {
  return region == 0 ? cmos::kSettingsSum : region == 1 ? cmos::kBackupSum : cmos::kLiveSum;
}

bool CheckCmosRegion(int region) { return CmosDW(SumOffset(region)) == CmosRegionSum(region); }

namespace {
bool g_in_command = false;  // saves wait for the end of the command
bool g_save_due = false;    // a save waits
}  // namespace

bool SaveCmosRegion(int region) {
  CmosSetDW(SumOffset(region), CmosRegionSum(region));
  if (g_in_command) {
    g_save_due = true;
    return true;
  }
  return WriteCmosFile();
}

void CommandSavesBegin() {
  g_in_command = true;
  g_save_due = false;
}

bool CommandSavesEnd() {
  bool due = g_save_due;
  g_in_command = false;
  g_save_due = false;
  return !due || WriteCmosFile();
}

// The journal's blocks reach the disk before the image that points past them.
// The fields of the frame in work (its packet id, code and errors) mean
// nothing after a restart: when only they changed, the image is not written.
bool WriteCmosFile() {
  if (StorageSync(kStorageJournal) != 1) return false;
  static std::vector<unsigned char> last;  // the image last written
  static const unsigned kFrameFields[] = {cmos::kPacketId, cmos::kCmdCode, cmos::kCmdError, cmos::kCmdSubError};
  if (last.size() == cmos::kSize) {
    std::vector<unsigned char> same(CMOS, CMOS + cmos::kSize);
    for (unsigned off : kFrameFields) same[off] = last[off];
    if (same == last) {
      if (StorageWriteFile(kStorageCmos, same.data(), (int)cmos::kSize) != 1) return false;
      g_save_due = false;  // the file holds every save made so far
      return true;
    }
  }
  if (StorageWriteFile(kStorageCmos, CMOS, (int)cmos::kSize) != 1) return false;
  last.assign(CMOS, CMOS + cmos::kSize);
  g_save_due = false;
  return true;
}

void RestoreLiveCopy() {
  // Within a command the number moves on by a few documents: far below the
  // backup's, it has wrapped since the commit.
  unsigned live = CmosW(cmos::kLastDocNumber), kept = CmosW(cmos::kLastDocNumber - cmos::kRegShift);
  if (live < kept && kept - live > 25000) --CMOS[cmos::kDocNumberWraps];
  memcpy(CMOS + cmos::kLive, CMOS + cmos::kBackup, cmos::kRegLen);
  CmosSetDW(cmos::kLiveSum, CmosDW(cmos::kBackupSum));
}

bool CommitWorkCopy(bool commit) {
  if (commit) {
    ClearStateWord(kStNotCommitted);
    CmosSetDW(cmos::kLiveSum, CmosRegionSum(2));
    if (WriteCmosFile()) {
      memcpy(CMOS + cmos::kBackup, CMOS + cmos::kLive, cmos::kRegLen);
      // The backup keeps its sum with its bytes, so that a save of the image
      // in the middle of the next command never leaves both copies unsummed.
      CmosSetDW(cmos::kBackupSum, CmosDW(cmos::kLiveSum));
      return true;
    }
    // The file still holds the state before the command: so does memory.
    SetStateWord(kStNotCommitted);
  }
  memcpy(CMOS + cmos::kBackup, CMOS + cmos::kLive, cmos::kNoTransaction);
  CmosSetDW(cmos::kBackupSum, CmosRegionSum(1));
  bool ok = WriteCmosFile();
  RestoreLiveCopy();
  return ok && !commit;
}

bool CommitMadeDocument() {
  ClearStateWord(kStNotCommitted);
  CmosSetDW(cmos::kLiveSum, CmosRegionSum(2));
  const bool ok = WriteCmosFile();
  memcpy(CMOS + cmos::kBackup, CMOS + cmos::kLive, cmos::kRegLen);
  CmosSetDW(cmos::kBackupSum, CmosDW(cmos::kLiveSum));
  if (!ok) SetStateWord(kStNotCommitted);  // the file is behind memory until the settlement writes it
  return ok;
}

void RecordFatalError(uint8_t kind, uint16_t detail) {
  unsigned reg, date;
  uint8_t status;
  uint16_t bits = detail;
  switch (kind) {
    case 1: reg = cmos::kFatalReg1; date = cmos::kFatalDate1; status = 0x82; break;
    case 2: reg = cmos::kFatalReg1; date = cmos::kFatalDate1; status = 0x82; bits = (uint16_t)(detail * 16); break;
    case 4: reg = cmos::kFatalReg1; date = cmos::kFatalDate1; status = 0x82; bits = (uint16_t)(detail * 256); break;
    case 8: reg = cmos::kFatalReg8; date = cmos::kFatalDate8; status = 0x10; break;
    case 16: reg = cmos::kFatalReg16; date = cmos::kFatalDate1; status = 0x82; break;
    case 32: reg = cmos::kFatalReg32; date = cmos::kFatalDate32; status = 0x04; break;
    case 128: reg = cmos::kFatalReg8; date = cmos::kFatalDate8; status = 0x20; break;
    default: reg = cmos::kFatalReg16; date = cmos::kFatalDateOther; status = 0x08; break;
  }
  CmosSetW(reg, (uint16_t)(CmosW(reg) | bits));
  if (CmosW(date) == 0) {
    char d[2], t[2];
    ReadClock(d, t);
    CMOS[date] = (uint8_t)d[0];
    CMOS[date + 1] = (uint8_t)d[1];
  }
  CMOS[cmos::kCoreStatus] |= status;
  CMOS[cmos::kFatalFlags] |= kind;
}

namespace {
std::atomic<bool> g_settings_damaged{false};  // the start found the settings unusable

uint32_t SettingsSum(const uint8_t* image) {
  uint32_t sum = 0;
  for (unsigned i = 0; i < cmos::kSettingsLen; i += 4)
    sum += (uint32_t)image[i] | ((uint32_t)image[i + 1] << 8) | ((uint32_t)image[i + 2] << 16) |
           ((uint32_t)image[i + 3] << 24);
  return sum;
}
uint32_t Le32At(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
}  // namespace

bool CmosSettingsSound(const uint8_t* image) {
  return Le32At(image + cmos::kMarker) == cmos::kMarkerValue &&
         Le32At(image + cmos::kSettingsSum) == SettingsSum(image) &&
         memcmp(image + cmos::kSignature, startFlashSignature, cmos::kSignatureLen) == 0;
}

std::string CmosStartCheck() {
  std::string path = StoragePath(kStorageCmos);
  // A file that is not there at its size is made anew by the start, as LoadCmos does.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::string();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != (off_t)StorageSize(kStorageCmos)) {
    close(fd);
    return std::string();
  }
  std::vector<uint8_t> image(cmos::kSize);
  size_t got = 0;
  while (got < cmos::kSize) {
    ssize_t n = pread(fd, image.data() + got, cmos::kSize - got, (off_t)got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(fd);
  if (got == cmos::kSize && CmosSettingsSound(image.data())) return std::string();
  return "the image " + path + " is damaged (" +
         std::string(got < cmos::kSize ? "it cannot be read whole" : "its marker, settings sum or signature is wrong") +
         "): the register is out of service";
}

const char* CmosTransferPassword() {
  return g_settings_damaged ? kDefaultPassword : (const char*)CMOS + cmos::kPassword;
}

bool CmosStartup() {
  CmosLastStart = kCmosLoaded;
  g_settings_damaged = false;
  LoadCmos();
  // Found before anything is taken from the settings (the transfer password
  // first): a damaged image is the register's fatal state.
  g_settings_damaged = !CmosSettingsSound(CMOS);
  bool ok = RamTest() && CheckCmosImage();
  if (ok && memcmp(CMOS + cmos::kSignature, startFlashSignature, cmos::kSignatureLen) != 0) {
    RecordFatalError(16, 2);
    ok = false;
  }
  if (!ok) {
    CmosLastStart = kCmosFatal;
    const char* why = g_settings_damaged ? "its marker, settings sum or signature is wrong"
                                         : "its registers fail their checks";
    fprintf(stderr, "kkt: the image %s is damaged (%s): fatal state %02X, the register is out of service\n",
            StoragePath(kStorageCmos).c_str(), why, CMOS[cmos::kFatalFlags]);
    return false;
  }
  RefreshMessages();
  HardFailExt = CMOS[cmos::kFatalFlags];
  CMOS[cmos::kFatalFlags] = 0;
  return true;
}

bool FactoryReset(bool full) {
  uint8_t Begin[16];
  memset(Begin, 0x55, sizeof Begin);
  (void)Begin;
  uint8_t totals[cmos::kGrandTotalsLen];
  uint8_t ofd[cmos::kOfdBlockLen];
  constexpr unsigned kBackupTotals = cmos::kGrandTotals - cmos::kRegShift;  // 9028
  if (!full) {
    memcpy(totals, CMOS + kBackupTotals, sizeof totals);
    memcpy(ofd, CMOS + cmos::kOfdBlock, sizeof ofd);
  }
  memset(CMOS, 0, sizeof CMOS);
  if (!full) {
    memcpy(CMOS + kBackupTotals, totals, sizeof totals);
    memcpy(CMOS + cmos::kOfdBlock, ofd, sizeof ofd);
  }
  CMOS[cmos::kCmdPhase] = 0;
  HostSendText("\r\n");
  HostSendText("\x92\xA0\xA1\xAB\xA8\xE6\xA0 \xA1\xAB\xAE\xAA\xAE\xA2./Block table.");  // Таблица блоков.
  memset(CMOS + cmos::kSegmentTable, 0xFF, cmos::kSegmentTableLen);
  CMOS[cmos::kBadSegments] = 0;
  HostSendText("\r\n");
  HostSendText("\x8F\xAE\xA8\xE1\xAA 1-\xAE\xA9 \xE1\xE2\xE0./ Finding the 1-st page.");  // Поиск 1-ой стр.
  // The journal starts at its first data segment (16 blocks of 256 bytes in).
  CmosSetW(cmos::kJournalFlushed, 16);
  CmosSetW(cmos::kJournalWrite, 16);
  if (!FactoryDefaults(full)) return false;
  CmosSetDW(cmos::kSettingsSum, CmosRegionSum(0));
  HostSendText("\r\n");
  HostSendText("\x82\xAE\xE1\xE1\xE2\xA0\xAD\xAE\xA2\xAB\xA5\xAD\xA8\xA5 \x8A\x8B./Recover EJ.");  // Восстановление КЛ.
  Seam(seams.JournalInit, true);
  CmosSetW(cmos::kStateWord, 0);
  HostSendText("\r\n");
  HostSendText("\x8F\xE0\xAE\xA2\xA5\xE0\xAA\xA0 \x94\x8D.");  // Проверка ФН.
  if (!Seam(seams.FnCheckConsistency, 1)) return false;
  CMOS[cmos::kCmdPhase] = 0;
  CmosSealImage();
  return true;
}

void CmosSealImage() {
  g_settings_damaged = false;
  CmosSetDW(cmos::kSettingsSum, CmosRegionSum(0));
  CmosSetDW(cmos::kBackupSum, CmosRegionSum(1));
  memcpy(CMOS + cmos::kLive, CMOS + cmos::kBackup, cmos::kRegLen);
  CmosSetDW(cmos::kLiveSum, CmosDW(cmos::kBackupSum));
  CmosSetDW(cmos::kMarker, cmos::kMarkerValue);
}

void CmosFactoryImage() {
  memset(CMOS, 0, sizeof CMOS);
  FactoryDefaults(true);
  CmosSealImage();
}

bool FactoryDefaults(bool full) {
  CopyTo(cmos::kSignature, startFlashSignature, cmos::kSignatureLen);
  CopyTo(cmos::kIniBlock, iniIpv, cmos::kIniBlockLen);
  CMOS[cmos::kFactoryFlag] = 1;
  CMOS[cmos::kBaudIndex] = 4;
  HostSetBaud("115200");
  CMOS[13] = 0;
  CmosSetW(cmos::kParam4, 0);
  CmosSetW(cmos::kParam5, 0);
  CopyTo(cmos::kPassword, kDefaultPassword, cmos::kPasswordLen);
  CmosSetW(cmos::kZReportCount, ReportsNum);
  DefaultHeaderTail();
  CmosSetW(cmos::kParam1, (uint16_t)(CmosW(cmos::kParam1) | 0x0202));
  CmosSetW(cmos::kParam2, (uint16_t)(CmosW(cmos::kParam2) | 0x0800));
  memset(CMOS + cmos::kTcpIp, 0, cmos::kTcpIpLen);
  memset(CMOS + cmos::kTaxSite, 0, cmos::kTaxSiteLen);
  memcpy(CMOS + cmos::kTaxSite, kDefaultTaxSite, strlen(kDefaultTaxSite));
  if (full || CmosW(cmos::kOfdPort) == 0) SetDefaultOfd();
  memset(CMOS + cmos::kTaxes, 0, cmos::kTaxLen * cmos::kTaxCount);
  for (unsigned t = 0; t < 6; ++t) {
    unsigned off = cmos::kTaxes + t * cmos::kTaxLen;
    PutCp866(CMOS + off, kTaxes[t].name, 19);
    CmosSetDW(off + 20, (uint32_t)kTaxes[t].rate);
    CmosSetW(off + 28, kTaxes[t].tag);
  }
  memset(CMOS + cmos::kPayments, 0, cmos::kPaymentLen * cmos::kPaymentCount);
  for (unsigned p = 0; p < 5; ++p) {
    unsigned off = cmos::kPayments + p * cmos::kPaymentLen;
    PutCp866(CMOS + off, kPayments[p].name, 30);
    CMOS[off + 30] = kPayments[p].b30;
    CMOS[off + 31] = kPayments[p].b31;
    CMOS[off + 32] = kPayments[p].b32;
    CMOS[off + 33] = kPayments[p].b33;
    CmosSetW(off + 34, kPayments[p].tag);
  }
  CopyTo(cmos::kCurrency, kCurrencyBlock, cmos::kCurrencyLen);
  DefaultDepartments();
  DefaultOperationNames();
  CMOS[30575] = 0;
  CMOS[30576] = 0;
  CMOS[cmos::kOperatorRole] = FlashHeader[13];
  CMOS[cmos::kPrefixCount] = 2;
  Seam(seams.SetOperatorTitle);
  RefreshMessages();
  SendPrinterType();
  return true;
}

void BuildMessageTable() {
  for (auto& p : arrAdress) p = nullptr;
  unsigned i = 1;
  for (; i <= 155 && msgVersions[i - 1][0]; ++i) arrAdress[i] = msgVersions[i - 1];
  for (unsigned k = 0; k < 8; ++k)
    arrAdress[156 + k] = (const char*)CMOS + cmos::kOperationNames + k * cmos::kOperationNameLen;
  for (unsigned k = 0; k < 16; ++k)
    arrAdress[166 + k] = (const char*)CMOS + cmos::kPayments + k * cmos::kPaymentLen;
  for (unsigned t = 0; t < 8; ++t)
    arrAdress[183 + t] = (const char*)CMOS + cmos::kTaxes + t * cmos::kTaxLen;
  for (unsigned d = 0; d < 64; ++d)
    arrAdress[190 + d] = (const char*)CMOS + cmos::kDepartments + d * cmos::kDepartmentLen;
  bool changed = false;
  for (unsigned e = 0; e < 4; ++e) {
    if (!Seam(seams.LookupTag, (uint16_t)(0x4900 + e))) continue;
    unsigned off = cmos::kTagLabels + e * cmos::kTagLabelLen;
    char label[cmos::kTagLabelLen] = {};
    strncpy(label, Seam(seams.LookupTagLabel), cmos::kTagLabelLen - 1);
    if (memcmp(CMOS + off, label, cmos::kTagLabelLen) == 0) continue;
    memcpy(CMOS + off, label, cmos::kTagLabelLen);
    changed = true;
  }
  // The labels lie in the settings region (checked before the table is
  // built): its sum follows them, so the next image written still loads.
  if (changed) CmosSetDW(cmos::kSettingsSum, CmosRegionSum(0));
}

void RefreshMessages() { BuildMessageTable(); }

}  // namespace core

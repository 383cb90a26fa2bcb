// The fiscal core's persistent image (cmos.txt) and the core state kept in it.
//
// The image is one byte array of 35,032 bytes; every part of the core addresses
// it by the byte offsets named here.  Multi-byte values are little-endian.
// Only the core thread touches the image once the core thread runs; the server
// thread calls CmosStartup before it starts.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace core {

namespace cmos {
constexpr unsigned kSize = 35032;

// Regions covered by sums: the 32-bit wrapping sum of the region's bytes read
// as little-endian words, stored in the 4 bytes after the region.
constexpr unsigned kSettings = 0, kSettingsLen = 3620, kSettingsSum = 3620;
constexpr unsigned kBackup = 3624, kRegLen = 13468, kBackupSum = 17092;
constexpr unsigned kLive = 17096, kLiveSum = 30564;
constexpr unsigned kRegShift = kLive - kBackup;  // 13,472: a copy and its sum
static_assert(kBackup + kRegLen == kBackupSum && kLive + kRegLen == kLiveSum && kLiveSum + 4 == 30568);
constexpr unsigned kNoTransaction = 52;  // first bytes of the register area kept by a roll-back
constexpr unsigned kState = 30568;
constexpr unsigned kMarker = 34736;
constexpr uint32_t kMarkerValue = 0x44332211;

// Settings region.
constexpr unsigned kSignature = 0, kSignatureLen = 12;
constexpr unsigned kIniBlock = 12, kIniBlockLen = 14;
constexpr unsigned kVersionSwitch = 12, kVersionDigit = 14;
constexpr unsigned kPrefixSetting = 15, kSetting94 = 16;
constexpr unsigned kDrawerPulse1 = 17, kDrawerPulse2 = 18;
constexpr unsigned kPrefixCount = 19;
constexpr unsigned kParam1 = 20, kParam2 = 22, kParam3 = 24;
constexpr unsigned kMonDrawerPulse1 = 37, kMonDrawerPulse2 = 38;
constexpr unsigned kBaudIndex = 90;
constexpr unsigned kParam4 = 92, kParam5 = 94;
constexpr unsigned kStoredDate = 96, kStoredTime = 98;
constexpr unsigned kPassword = 100, kPasswordLen = 4;
constexpr unsigned kHeaderLines = 104, kHeaderLineCount = 6, kLineLen = 41;
constexpr unsigned kTailLines = 350, kTailLineCount = 4;
constexpr unsigned kOperationNames = 924, kOperationNameLen = 30;
constexpr unsigned kTagLabels = 1164, kTagLabelLen = 20;
constexpr unsigned kFnNumber = 1244, kFnNumberLen = 16;
constexpr unsigned kZReportCount = 1274;
constexpr unsigned kOperatorRole = 1281;
constexpr unsigned kCurrency = 1282, kCurrencyLen = 8;
constexpr unsigned kPayments = 1298, kPaymentLen = 36, kPaymentCount = 16;
constexpr unsigned kTaxes = 1874, kTaxLen = 30, kTaxCount = 8;
constexpr unsigned kDepartments = 2114, kDepartmentLen = 20, kDepartmentCount = 64;
constexpr unsigned kOperatorTitle = 3396, kOperatorTitleLen = 20;
constexpr unsigned kMonitorMode = 3416;
constexpr unsigned kOfdBlock = 3417, kOfdBlockLen = 72;  // 3417..3488
constexpr unsigned kOfdPort = 3417, kOfdWord2 = 3419, kOfdWord3 = 3421, kOfdWord4 = 3423;
constexpr unsigned kOfdHost = 3425, kOfdHostLen = 64;
constexpr unsigned kTcpIp = 3489, kTcpIpLen = 28;
constexpr unsigned kTaxSite = 3517, kTaxSiteLen = 100;

// Register area (live offsets; the backup of live offset L is L - kRegShift).
// Shift counters (16-bit) and stamps.
constexpr unsigned kShiftDocCount = 17096;       // documents formed in the shift
constexpr unsigned kDocKindCounts = 17098;       // + 2 * kind; kinds 10 and up kept across shifts
constexpr unsigned kCancelledCounts = 17100;     // + 2 * kind: cancelled documents of the kind
constexpr unsigned kLastDocNumber = 17128;       // the next document prints this + 1
constexpr unsigned kReceiptCounts = 17132;       // + 2 * operation type
constexpr unsigned kLastDocDate = 17148, kLastDocTime = 17150;
constexpr unsigned kShiftStartDate = 17152, kShiftStartTime = 17154;
// Shift registers (64-bit), by operation type k (8 bytes each).
constexpr unsigned kDepQuantities = 17156;       // + 64 * (department - 1) + 8 * k
constexpr unsigned kPaymentTotals = 21380;       // + 64 * payment type + 8 * k
constexpr unsigned kCashInTotal = 22404, kCashOutTotal = 22412;
constexpr unsigned kCashInDrawer = 22420;        // kept across shifts
constexpr unsigned kTurnovers = 22436;           // + 8 * k
constexpr unsigned kGrandTotals = 22500, kGrandTotalsLen = 64;  // kept across shifts
constexpr unsigned kDepAmounts = 22564;          // + 64 * (department - 1) + 8 * k
constexpr unsigned kOperatorTotals = 26660, kOperatorCount = 30;  // + 64 * operator + 8 * k
constexpr unsigned kTaxTotals = 28580;           // + 64 * rate + 8 * k
constexpr unsigned kMarkupTotals = 29092, kDiscountTotals = 29156;  // + 8 * k
constexpr unsigned kShiftSpare = 29220;          // 4 bytes cleared with the shift
// The document in progress (cleared when a document begins).
constexpr unsigned kDoc = 29224, kDocLen = 30564 - 29224;
constexpr unsigned kDocKind = 29224;
constexpr unsigned kDocLastDep = 29225;          // department of the last 0x18 item
constexpr unsigned kDocOperation = 29226;        // 0..7; 8 cash in, 9 cash out
constexpr unsigned kDocCounted = 29227, kDocBooked = 29228;
constexpr unsigned kDocEnded = 29229;            // the receipt's end counted (its close done)
constexpr unsigned kDocDate = 29230, kDocTime = 29232, kDocNumber = 29234;
constexpr unsigned kDocDepQuantity = 29236;      // + 8 * department (1..64)
constexpr unsigned kDocDiscountBase = 29756;     // the last price moved by item discounts
constexpr unsigned kDocTotal = 29764;
constexpr unsigned kDocLastPrice = 29772;
constexpr unsigned kDocItemsSum = 29780;         // item totals before discounts and markups
constexpr unsigned kDocToPay = 29788;            // sum still to pay; after an overpayment the change
constexpr unsigned kDocFirstPayTotal = 29796;
constexpr unsigned kDocTaxes = 29804, kDocTaxLen = 12;  // 8-byte sum, 16-bit used flag, 2 spare
constexpr unsigned kDocMarkups = 29900, kDocDiscounts = 29908;
constexpr unsigned kDocDepAmount = 29908;        // + 8 * department (1..64)
constexpr unsigned kDocPaid = 30428;             // + 8 * payment type, net of change
constexpr unsigned kDocAgentType = 30556;
constexpr unsigned kDocNoPrint = 30558;          // kept when the area is cleared
constexpr unsigned kDocTaxSystem = 30559;        // one bit (FFD 1055)
constexpr unsigned kDocPaymentTaken = 30561;
static_assert(kDocDepQuantity + 8 * 65 == kDocDiscountBase && kDocDepAmount + 8 * 65 == kDocPaid);
static_assert(kDoc + kDocLen == kLiveSum);

// Core state area.
constexpr unsigned kPacketId = 30568;
constexpr unsigned kCmdCode = 30569;
constexpr unsigned kCoreStatus = 30570;
constexpr unsigned kCmdError = 30571, kCmdSubError = 30572;
constexpr unsigned kCmdPhase = 30573;
constexpr unsigned kDocOperator = 30574;         // operator (0..29) of the document
constexpr unsigned kRefusalCode = 30575;         // 3: shift older than 24 hours; 8: monitor receipt
constexpr unsigned kMonitorOperation = 30576;
constexpr unsigned kFatalFlags = 30577;
constexpr unsigned kStateWord = 30578;
constexpr unsigned kFatalReg32 = 30582, kFatalReg8 = 30584, kFatalReg1 = 30586, kFatalReg16 = 30588;
constexpr unsigned kFatalBits = 30589;            // high byte of the 16-bit fatal register
constexpr unsigned kFatalDate1 = 30590, kFatalDate32 = 30592, kFatalDateOther = 30594, kFatalDate8 = 30596;
constexpr unsigned kFnLastDocCopy = 30600;       // the drive's last document number when the receipt began
constexpr unsigned kFnLastSign = 30612, kFnLastDoc = 30616;
constexpr unsigned kFnDocSeen = 30620;           // the drive's number last seen at start-up
constexpr unsigned kBadSegments = 30625;
// Electronic journal: the write block and byte, the next block to flush, the
// usable-segment table, the block cache and the shift index.
constexpr unsigned kJournalWriteOffset = 31140;  // next free byte in the write block, 0..255
constexpr unsigned kJournalFlushed = 31142, kJournalWrite = 31144;
constexpr unsigned kSegmentTable = 31148, kSegmentTableLen = 256;
constexpr unsigned kJournalCache = 31404;          // 4 x 256: slot n % 4 holds block n
constexpr unsigned kDocNumberWraps = 32428;    // times the document number wrapped to 0
constexpr unsigned kRamTest = 32432, kRamTestLen = 252;
constexpr unsigned kJournalIndexBase = 32684;      // closed shifts when the index was started
constexpr unsigned kJournalIndexSegment = 32686;   // + 2 k
constexpr unsigned kJournalIndexDocument = 33198;  // + 2 k
constexpr unsigned kJournalIndexTime = 33712;      // + 4 k: date word * 65536 + minutes
constexpr unsigned kFactoryFlag = 34772;
constexpr unsigned kUserData = 34773, kUserDataLen = 256;
}  // namespace cmos

// State word flags.
enum : uint16_t {
  kStShiftOld = 0x0010,
  kStRefused = 0x0020,
  kStNotCommitted = 0x0040,
  kStBlocked = 0x0080,
  kStWorkStarted = 0x0100,
  kStDefaultBaud = 0x0200,
  kStDocBit = 0x0400,  // cleared at a document start
  kStShiftOpen = 0x0800,
  kStJournalNearFull = 0x1000,
  kStJournalFull = 0x2000,
  kStDriveWarning = 0x4000,  // drive warning seen (shift report and close); cleared by the consistency check
  kStDriveFlag = 0x8000,     // cleared by the consistency check
};

extern uint8_t CMOS[cmos::kSize];
extern uint8_t DocState;     // one-hot document state
extern uint8_t HardFailExt;  // fatal flags of the previous run
// The printable message table: 255 text pointers by a one-byte index.
extern const char* arrAdress[255];
// The built-in message texts (CP866), index 1 first, ended by an empty text.
extern const char* const msgVersions[];
// Image signature (CP866 "ККМ VELQAxx ").
extern const uint8_t startFlashSignature[12];
// The default transfer password of the protocol.
extern const char kDefaultPassword[5];

// Little-endian access to the image.
inline uint16_t CmosW(unsigned off) { return (uint16_t)(CMOS[off] | (CMOS[off + 1] << 8)); }
inline void CmosSetW(unsigned off, uint16_t v) { CMOS[off] = (uint8_t)v; CMOS[off + 1] = (uint8_t)(v >> 8); }
uint32_t CmosDW(unsigned off);
void CmosSetDW(unsigned off, uint32_t v);
int64_t CmosMoney(unsigned off);
void CmosSetMoney(unsigned off, int64_t v);

// State word and document state.
void SetStateWord(uint16_t value);
void ClearStateWord(uint16_t value);
bool TestStateWord(uint16_t value);
bool TestDocState(uint8_t mask);
bool CheckDocState(uint8_t mask);
bool CheckShiftClosed();

// Error pair of the current command; a non-zero error cuts the answer to its header.
void SetCmdError(uint8_t error, uint8_t sub);

// Region sums: 0 settings, 1 backup copy, 2 live copy.
uint32_t CmosRegionSum(int region);
// Stores the region's sum and writes the image; false when the file write
// failed.  Inside a command (between CommandSavesBegin and the command's end)
// the write is left to the end of the command, which writes the image once
// before the answer and answers a failed write as one.
bool SaveCmosRegion(int region);
// A command starts: saves of the image wait for its end.
void CommandSavesBegin();
// The command has ended: a save that still waits is written now.  false
// when that write failed.
bool CommandSavesEnd();
bool CheckCmosRegion(int region);
// Writes the whole image to cmos.txt in one step (temporary file, flush,
// rename): the file always holds one whole image.  false on failure.
bool WriteCmosFile();
// Ends the command's transaction: commit (true) or roll back (false).
bool CommitWorkCopy(bool commit);
// Commits a document the drive has made (a receipt close in phase 8): the
// commit is made in memory whatever the file's write gives, since the drive
// holds the document.  false when the image could not be written: the file
// then keeps the phase-8 image saved before the make, which the settlement
// with the drive (the next command's or the next start's) books once.
bool CommitMadeDocument();
// The live copy of the registers back to the backup (the committed state),
// its sum with it.  The count of document number wraps lies outside both
// copies: a document number taken back across its wrap takes it back too.
void RestoreLiveCopy();

// Fatal-error registers.
void RecordFatalError(uint8_t kind, uint16_t detail);

// Start-up of the image (server thread, before the core thread).  Returns
// true when the image is usable, false when a fatal check stopped it (the
// fatal flags and status bits are then set).
bool CmosStartup();
// The transfer password a frame must carry: the image's own, or the
// protocol's default while the start found the image's settings damaged
// (its marker, the settings sum or the signature wrong), so that a damaged
// image shows as its fatal state and never as a wrong password.
const char* CmosTransferPassword();
// The image's marker, settings sum and signature hold (a whole image to load).
bool CmosSettingsSound(const uint8_t* image);
// The image's file checked as CmosStartup will find it (marker, settings sum,
// signature; a short file), before anything is loaded: run by the server
// before it reports its start.  The reason when it is damaged, else "" (a
// sound image or none yet).  Changes nothing.
std::string CmosStartCheck();
bool FactoryReset(bool full);
bool FactoryDefaults(bool full);
// Seals the image as it stands: the settings and backup sums, the live copy
// taken from the backup with its sum, and the image's marker.
void CmosSealImage();
// A sound image of the factory settings (zeroed, defaults, sealed).
void CmosFactoryImage();
void BuildMessageTable();
void RefreshMessages();

// Outcome of the last CmosStartup, for tests and the start-up printout.
enum CmosStartResult {
  kCmosLoaded = 0,        // read and all checks passed
  kCmosCreated = 1,       // file missing or of the wrong size: factory reset
  kCmosLiveRepaired = 2,  // live copy restored from the backup
  kCmosBackupRepaired = 3,
  kCmosKeptLive = 4,      // live copy kept for an interrupted document (phase 5/7/8)
  kCmosFatal = -1,
};
extern int CmosLastStart;

}  // namespace core

// The image map by its short name, for headers outside the core.
namespace cmos = core::cmos;

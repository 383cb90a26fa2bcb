// The fiscal core's state outside the CMOS image: the fiscal drive's last
// status record, the registration archive and the document state the core
// runtime and the document handlers share, and the core's date checks.
#pragma once

#include <stdint.h>

namespace core {

// Length of the fiscal drive's status record (answer to its status query).
constexpr unsigned kFnStatusLen = 36;

// The fiscal drive's status record of the last status query (drive link).
extern uint8_t FMState[kFnStatusLen];

// ---- registration archive ----
extern uint8_t FlashState;
extern uint8_t FlashHeader[1192];
extern uint16_t ReportsNum;

// ---- document state ----
extern int64_t bcd1[2];
extern uint16_t LastZNoA;
extern uint8_t FirstCopy;
extern uint8_t IncDocCounter;
extern uint8_t WasSetDayTime;
extern uint8_t WaitCoverClose;
extern uint8_t WriteGSaOn;

// true when bit 0x10 of FlashState is set; with report, error 0x33/0 otherwise.
bool CheckZReportRoom(bool report);
// A bit of the settings word CMOS 20.
bool TestParam1(uint16_t bit);
// Date and time given by a command.  While the core is fiscalised the date
// may not be earlier than today (43/1), nor far ahead (after tomorrow, or
// tomorrow later than now) unless a jump is allowed (3/3).  check_only ends
// there; otherwise a far-ahead date is refused once (8/0, repeat to confirm).
bool CheckAndSetDateTime(uint16_t date, uint16_t minutes, bool jump_allowed, bool check_only);
// Keeps a valid date word and the minutes at CMOS 96..99, starts timer 6
// with the seconds of the last time field and saves the settings region.
void StoreDateTime(uint16_t date, uint16_t minutes);

}  // namespace core

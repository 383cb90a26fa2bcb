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
// Date and time given by a command: with the core fiscalised the date may not
// be earlier than the clock's date (error 43/1).
bool CheckAndSetDateTime(uint16_t date, uint16_t minutes, bool check_order, bool keep);
// Keeps the date word and minutes at CMOS 96..99.
void StoreDateTime(uint16_t date, uint16_t minutes);

}  // namespace core

// The command runner of the service program and its device-state cache.
// Every service dialog sends its fiscal commands through these calls, with
// the program's wait boxes and error texts (shown through the notifier
// given; null: no box at all).
#pragma once

#include <stdint.h>

#include "KxCommand.h"
#include "svc_ports.h"

// A plain run: 0, a negative IO code, or the answer's non-zero main error.
int Svc_RunCommand(SvcNotifier* ui, KxCommand& cmd, unsigned timeoutMs);
// A printing run in a wait form, with the paper-out loop and the printer's
// result: 0, the main error, a negative send code, -1 cancelled by the user
// (cancellable runs only), -4 when the service stayed silent past the bound.
int Svc_RunPrintCommand(SvcNotifier* ui, KxCommand& cmd, int cancellable);
// The printer's result after a printed document; asks to repeat a failed print.
void Svc_WaitPrintJob(SvcNotifier* ui);
// How long a printing run waits for its answer before it ends with -4
// (ms; far above the longest print).  Tests shorten it.
void Svc_SetPrintBound(unsigned ms);
unsigned Svc_PrintBound();

// The next message for the OFD out of the fiscal drive: its size (> 0), 0
// when none waits, negative with a one-line reason in err.
int Svc_ReadOfdMessage(SvcNotifier* ui, char* err, unsigned errSize, unsigned char* buf, unsigned size,
                       unsigned* len);
// The OFD's answer handed to the drive: 0 taken without an OFD error, else
// -1 or a negative IO code (reason in err); the drive's text into text.
int Svc_WriteOfdAnswer(SvcNotifier* ui, char* err, unsigned errSize, char* text, unsigned textSize,
                       const unsigned char* answer, unsigned len);

// The device-state cache.
uint8_t Svc_HardStatus();
uint16_t Svc_DinamicStatus();
uint16_t Svc_ParamWord();
void Svc_SetParamWord(uint16_t word);
uint16_t Svc_FirmwareFfd();
uint16_t Svc_FirmwareBuild();
uint16_t Svc_FfdVersion();
const char* Svc_SerialNo();
const char* Svc_FnNumber();
void Svc_RefreshInfo();
uint16_t Svc_ReadFfdVersion();
unsigned Svc_WaitDocsCount();
// Writers of the start-up queries.
void Svc_StoreHardStatus(uint8_t hard);
void Svc_StoreFirmware(uint16_t ffd, uint16_t build);
void Svc_StoreSerialNo(const char* text);
void Svc_StoreFnNumber(const char* text);
// Every cached value back to zero (start, tests).
void Svc_ResetCache();

// Texts of the runner, shared with the dialogs (CP1251 format strings).
const char* Svc_TextWaitTitle();   // "ПОДОЖДИТЕ"
const char* Svc_TextAttention();   // "ВНИМАНИЕ"
const char* Svc_TextError();       // "ОШИБКА"
// "Ошибка %i выполнения команды %02X\n\n%s" filled in.
void Svc_FormatIoError(char* out, unsigned size, int result, int code);
// "Ошибка выполнения команды %02X:\n%s\n\nСТАТУСЫ: %02X %04X" filled in.
void Svc_FormatStatusError(char* out, unsigned size, KxCommand& cmd);

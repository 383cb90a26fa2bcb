// Shared inside the fiscal room.
#pragma once

#include <stdio.h>
#include <string.h>

#include "KxError.h"
#include "KxInterface.h"
#include "fiscal.h"
#include "kx_cp1251.h"

#define T(literal) KX_CP1251(literal)

namespace fr {

// A box when there is a ui.
inline int Box(FrNotifier* ui, int style, const char* title, const char* text) {
  return ui != nullptr ? ui->MessageBox(style, title, text) : 0;
}
inline const char* TitleError() { return T("ОШИБКА"); }
inline const char* TitleWarning() { return T("ВНИМАНИЕ"); }
inline const char* TitleWait() { return T("ПОДОЖДИТЕ"); }

// The statuses of an answer into the state.
void StoreStatuses(KxCommand& cmd);
// "Ошибка %i выполнения команды %02X\n\n%s"
void ShowTransportError(FrNotifier* ui, int r, int code);
// "Ошибка при выполнении команды %02X:\n%s\n\nСТАТУСЫ: %02X %04X" (stored statuses)
void ShowMainError(FrNotifier* ui, KxCommand& cmd, const char* format = nullptr);
// The wait box of a command: "ВЫПОЛНЯЕТСЯ\n%02X КОМАНДА", or "ПОДОЖДИТЕ"
// with hidefrcommands (force: shown even then).
void ShowCommandWait(FrNotifier* ui, int code, bool evenHidden);
// IO through the port under the fiscal-service mutex.
int LockedIO(KxCommand& cmd, unsigned timeout_ms);

// Copies a field's text (at most n characters) into dst[n + 1].
int FieldText(KxCommand& cmd, unsigned field, char* dst, size_t dstSize);

// Scoped mutex.
struct Locked {
  Locked() { FR_Lock(); }
  ~Locked() { FR_Unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

}  // namespace fr

// The facade: one module type for the process, each operation forwarded to
// its driver; type 0 (no module) answers with its boxes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "card_internal.h"
#include "fiscal.h"

namespace {

// Keeps one module type for the process and routes each card call by it to the file driver or the
// queue driver. CardModule_Reset reads the type from the bound environment and initialises the
// chosen driver, while CardModule_SetType changes the type alone. With the stub type, payments and
// cancels succeed at once with 0; with no module they fail with -1 and a box. Reset, totals and
// service also start the list runner, whatever the type.
uint8_t g_type = CARD_TYPE_NONE;

void Absent(FrNotifier* ui) { card::Box(ui, FR_BOX_NOTICE, T("ВНИМАНИЕ"), T("МОДУЛЬ РАБОТЫ С КАРТАМИ ОТСУТСТВУЕТ")); }

void ListRunner(FrNotifier* ui) {
  if (CardEnv* env = card::Env("list runner")) env->RunListRunner(ui);
}

}  // namespace

void Card_ResetState() {
  g_type = CARD_TYPE_NONE;
  CardQueue_ResetState();
  CardFile_ResetState();
}

uint8_t CardModule_GetType() { return g_type; }
void CardModule_SetType(uint8_t type) { g_type = type; }

void CardModule_Reset(FrNotifier* ui) {
  // Cleared first, so a missing environment, a missing attribute or a bad text all end with no
  // module.
  g_type = CARD_TYPE_NONE;
  CardEnv* env = card::Env("module type");
  const char* t = env ? env->KavretAttr("type") : nullptr;
  if (t && *t) {
    char* end = nullptr;
    long v = strtol(t, &end, 10);
    // The whole text has to be a number: strtol stops inside "2x", so that is refused and logged.
    // A plain "0" means no module and passes quietly. The stub type cannot be chosen from here.
    if (end && !*end && (v == CARD_TYPE_FILE || v == CARD_TYPE_QUEUE))
      g_type = static_cast<uint8_t>(v);
    else if (!(end && !*end && v == 0))
      fprintf(stderr, "card: module type \"%s\" unknown, no card module\n", t);
  }
  // The driver's init result is not used. A queue that does not come up keeps the type, and later
  // exchanges return -1 because the queue id is negative.
  if (g_type == CARD_TYPE_QUEUE) CardQueue_Init(ui);
  else if (g_type == CARD_TYPE_FILE) CardFile_Init(ui);
  ListRunner(ui);
}

const char* CardModule_GetName() {
  const char* n = nullptr;
  if (g_type == CARD_TYPE_QUEUE) n = CardQueue_GetName();
  else if (g_type == CARD_TYPE_FILE) n = CardFile_GetName();
  // A driver may have no name yet, as the queue driver before its module has sent one, so null
  // becomes an empty text.
  return n ? n : "";
}

const char* CardModule_GetDriverName() { return g_type == CARD_TYPE_FILE ? CardFile_GetName() : nullptr; }

int CardModule_Operation(FrNotifier* ui, const char* amount, int kind, int withReference, char* outAmount,
                         char* outText, char* reference, char* tag13Value, char* tag14Value) {
  switch (g_type) {
    case CARD_TYPE_FILE:
      return CardFile_Operation(ui, amount, kind, withReference, outAmount, outText, reference, tag13Value, tag14Value);
    case CARD_TYPE_QUEUE:
      return CardQueue_Operation(ui, amount, kind, withReference, outAmount, outText, reference, tag13Value,
                                 tag14Value);
    // Approves at once and leaves the output buffers as the caller set them.
    case CARD_TYPE_STUB: return 0;
    default:
      card::Box(ui, FR_BOX_NOTICE, T("ВНИМАНИЕ"),
                T("ОПЛАТА КАРТОЙ НЕ ПОДДЕРЖИВАЕТСЯ\n\nНЕ УСТАНОВЛЕН МОДУЛЬ ПОДДЕРЖКИ ПЛАТЕЖНЫХ КАРТ"));
      return -1;
  }
}

int CardModule_Cancel(FrNotifier* ui, const char* amount, char* reference, char* tag13Value, char* tag14Value) {
  switch (g_type) {
    // The file driver takes neither the reference nor the tag 14 value.
    case CARD_TYPE_FILE: return CardFile_Cancel(ui, amount, tag13Value);
    case CARD_TYPE_QUEUE: return CardQueue_Cancel(ui, amount, reference, tag13Value, tag14Value);
    case CARD_TYPE_STUB: return 0;
    default: Absent(ui); return -1;
  }
}

void CardModule_PrintSlip(FrNotifier* ui, int copies, int keep) {
  if (g_type == CARD_TYPE_FILE) CardFile_PrintDocument(ui, copies, keep);
  else if (g_type == CARD_TYPE_QUEUE) CardQueue_PrintDocuments(ui, copies, keep);
}

void CardModule_MakeTotal(FrNotifier* ui) {
  if (g_type == CARD_TYPE_FILE) CardFile_MakeTotal(ui);
  else if (g_type == CARD_TYPE_QUEUE) CardQueue_MakeTotal(ui);
  else if (g_type != CARD_TYPE_STUB) Absent(ui);
  ListRunner(ui);
}

void CardModule_CheckedMakeTotal(FrNotifier* ui) {
  // With this status bit set neither the driver nor the list runner starts.
  if (FR_GetDynStatus() & 0x800) {
    card::Box(ui, FR_BOX_NOTICE, T("ВНИМАНИЕ"), T("СВЕРКА ИТОГОВ ПРОВОДИТСЯ ТОЛЬКО ПРИ ЗАКРЫТОЙ СМЕНЕ"));
    return;
  }
  CardModule_MakeTotal(ui);
}

void CardModule_Service(FrNotifier* ui) {
  if (g_type == CARD_TYPE_FILE) CardFile_Service(ui);
  else if (g_type == CARD_TYPE_QUEUE) CardQueue_ServiceMenu(ui);
  else if (g_type != CARD_TYPE_STUB) Absent(ui);
  ListRunner(ui);
}

void CardModule_Report(FrNotifier* ui, int full) {
  if (g_type == CARD_TYPE_FILE) CardFile_Report(ui, full);
  else if (g_type == CARD_TYPE_QUEUE) CardQueue_Report(ui, full);
  else if (g_type != CARD_TYPE_STUB) Absent(ui);
}

void CardModule_PrintLastDocument(FrNotifier* ui) {
  if (g_type == CARD_TYPE_FILE) CardFile_PrintLastDocument(ui);
  else if (g_type == CARD_TYPE_QUEUE) card::Box(ui, FR_BOX_NOTICE, T("ВНИМАНИЕ"), T("ФУНКЦИЯ НЕ ПОДДЕРЖИВАЕТСЯ"));
  else if (g_type != CARD_TYPE_STUB) Absent(ui);
}

// The card module: the facade by module type (0 none, 1 file-exchange card
// program, 2 KAVRET on the card queue, 255 stub), the two drivers, and the
// printing of the modules' documents.  GUI-free: boxes, questions and the UI
// stop/start go through the Notifier (FrNotifier, the fiscal layer's port),
// the fiscal mutex, the settings and the list runner through CardEnv, which
// the shell binds at start-up.  Texts are CP1251.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include "fr_ports.h"
#include "saproto.h"

#define CARD_TYPE_NONE 0
#define CARD_TYPE_FILE 1
#define CARD_TYPE_QUEUE 2
#define CARD_TYPE_STUB 255

// Message types on the card queue: the application sends type 1 and takes
// only type 2, the module the other way round.
#define CARD_MSG_TO_MODULE 1
#define CARD_MSG_TO_APP 2
#define CARD_FRAME_MAX 4096

#define CARD_ACK 0x06
#define CARD_NAK 0x15
#define CARD_EOT 0x04

// Time limits of the exchange (project clock, milliseconds).
#define CARD_ACK_WINDOW_MS 5000u
#define CARD_ANSWER_WAIT_MS 45000u
#define CARD_INIT_WAIT_MS 10000u

// What the card room needs of the rest of the application.
class CardEnv {
 public:
  virtual ~CardEnv() = default;
  // The fiscal-service mutex (FR_Lock / FR_Unlock).
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // An attribute of the installation element cortalyfn/kavret (null when
  // absent): "type", "currency_id", "reverse_oper_code", "program".
  virtual const char* KavretAttr(const char* name) = 0;
  // ShiftSettings `banknopickdoc`.
  virtual int BankNoPickDoc() = 0;
  // The package-list runner on its default list.
  virtual void RunListRunner(FrNotifier* ui) = 0;
  // A menu of items (CP1251); the item chosen (from 1), or -1 when left.
  virtual int Menu(FrNotifier* ui, const char* title, const char* const* items, int count) = 0;
};

// The shell's base: the mutex of the fiscal client layer.
class CardFiscalEnv : public CardEnv {
 public:
  void Lock() override;
  void Unlock() override;
};

void Card_BindEnv(CardEnv* env);
CardEnv* Card_Env();
bool Card_EnvBound();
// Sleeps of the drivers (polls, pauses); tests put a scaled sleep here
// together with the clock's seam.  Null: kkt_sleep_ms.
void Card_SetSleep(void (*sleep_ms)(uint32_t));
void Card_Sleep(uint32_t ms);
// Back to the state of a new process (type 0, queue closed, names empty).
void Card_ResetState();

// ---- facade -------------------------------------------------------------------------
// Type from the installation (cortalyfn/kavret type; absent 0), then the
// driver's start (CardFile_Init, CardQueue_Init) and the list runner.
void CardModule_Reset(FrNotifier* ui);
uint8_t CardModule_GetType();
void CardModule_SetType(uint8_t type);
const char* CardModule_GetName();
const char* CardModule_GetDriverName();
int CardModule_Operation(FrNotifier* ui, const char* amount, int kind, int withReference, char* outAmount,
                         char* outText, char* reference, char* tag13Value, char* tag14Value);
int CardModule_Cancel(FrNotifier* ui, const char* amount, char* reference, char* tag13Value, char* tag14Value);
void CardModule_PrintSlip(FrNotifier* ui, int copies, int keep);
void CardModule_MakeTotal(FrNotifier* ui);
void CardModule_CheckedMakeTotal(FrNotifier* ui);
void CardModule_Service(FrNotifier* ui);
void CardModule_Report(FrNotifier* ui, int full);
void CardModule_PrintLastDocument(FrNotifier* ui);

// ---- KAVRET on the card queue (type 2) ------------------------------------------
int CardQueue_Exchange(FrNotifier* ui, SAproto* record);
// outAmount holds at least 24 bytes, outText 32, reference 80, tag13Value and
// tag14Value 16 each (the facade's sizes).
int CardQueue_Operation(FrNotifier* ui, const char* amount, int kind, int withReference, char* outAmount,
                        char* outText, char* reference, char* tag13Value, char* tag14Value);
int CardQueue_Cancel(FrNotifier* ui, const char* amount, const char* reference, char* tag13Value,
                     char* tag14Value);
void CardQueue_ServiceOp(FrNotifier* ui, int code, int subCode);
void CardQueue_MakeTotal(FrNotifier* ui);
void CardQueue_Report(FrNotifier* ui, int full);
void CardQueue_ServiceMenu(FrNotifier* ui);
// Opens the module's queue (at most 10 s); 0, or -1 (the driver then stays
// unavailable).
int CardQueue_Init(FrNotifier* ui);
void CardQueue_ShowResult(FrNotifier* ui, const SAproto* record);
const char* CardQueue_GetName();
const char* CardQueue_Currency();
unsigned CardQueue_RefundCode();
// The uid that must have made the queue (default: this process's).
void CardQueue_SetExpectedUid(uid_t uid);
int CardQueue_Id();

// ---- file-exchange card program (type 1) ---------------------------------------
int CardFile_Operation(FrNotifier* ui, const char* amount, int kind, int withReference, char* outAmount,
                       char* outText, char* reference, char* tag13Value, char* tag14Value);
int CardFile_Cancel(FrNotifier* ui, const char* amount, const char* reference);
void CardFile_Service(FrNotifier* ui);
void CardFile_MakeTotal(FrNotifier* ui);
void CardFile_Report(FrNotifier* ui, int full);
void CardFile_PrintLastDocument(FrNotifier* ui);
int CardFile_RunCode(FrNotifier* ui, int code, char* out, unsigned outSize);
int CardFile_Init(FrNotifier* ui);
int CardFile_ServeRequest(FrNotifier* ui, SAproto* record);
const char* CardFile_GetName();
void CardFile_TrimLine(char* text);

// ---- documents --------------------------------------------------------------------
struct CardDocRecord {
  int type;               // low 8 bits of the type field's number
  const char* text1;      // not NUL-terminated
  unsigned len1;
  const char* text2;      // the text to print
  unsigned len2;
};
void CardQueue_PrintDocuments(FrNotifier* ui, int copies, int keep);
int CardQueue_ParseDocRecord(const char* bytes, unsigned length, CardDocRecord* record);
void CardFile_PrintDocument(FrNotifier* ui, int copies, int keep);

// The KAVRET driver: requests and answers as SAproto records on the card
// queue, with ACK, NAK, EOT and the module's busy frame.  The application
// sends type 1 and takes only type 2.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include "card_internal.h"
#include "kkt/clock.h"
#include "kkt/devroot.h"

namespace {

// Carries card requests to the module over a System V message queue and brings the answers back.
// An operation fills a record and hands it to CardQueue_Exchange, which takes the lock, stops the
// interface, clears old messages, sends the frames and parses the answer into the same record.
// CardQueue_Init has to open the queue first; until then exchanges return -1. The queue id, module
// name, currency and refund code are shared by all operations, and the saved document is printed
// afterwards from its file.
const char kUniCheck[] = "/data/tmp/uni_check.dat";
const uint8_t kBusy[10] = {0x02, 0x05, 0x00, 0x19, 0x02, 0x00, 0x32, 0x31, 0xA5, 0xC2};

// Negative while no queue is open; replaced when a removed queue is opened again in the middle of
// an exchange.
int g_qid = -1;
char g_name[64];
char g_currency[4] = "643";
unsigned g_refund = 29;
// The all-ones value means not set, and the process's own effective uid is expected instead.
// CardQueue_ResetState leaves this value alone.
uid_t g_uid = static_cast<uid_t>(-1);

// The long type has to come first, as msgsnd and msgrcv require; the sizes passed to them count
// the text alone.
struct Msg {
  long type;
  uint8_t text[CARD_FRAME_MAX + 1];  // one more: an oversized message is seen
};

uid_t ExpectedUid() { return g_uid == static_cast<uid_t>(-1) ? geteuid() : g_uid; }

// Opens the module's queue (never creates it) and checks it: nobody but its
// owner and group may write it, and the expected user made it.
int OpenQueue() {
  int id = msgget(kkt_card_key(), 0);
  if (id < 0) return -1;
  struct msqid_ds ds;
  if (msgctl(id, IPC_STAT, &ds) != 0) return -1;
  if (ds.msg_perm.mode & 0002) {
    fprintf(stderr, "card: queue %d refused: others may write it (mode %03o)\n", id, ds.msg_perm.mode & 0777);
    // -2 tells a refused queue from an absent one (-1). Callers test just for a negative id.
    return -2;
  }
  // The creator's uid is compared, because the owner's uid can be changed later with IPC_SET and
  // the creator's cannot.
  if (ds.msg_perm.cuid != ExpectedUid()) {
    fprintf(stderr, "card: queue %d refused: made by uid %u\n", id, static_cast<unsigned>(ds.msg_perm.cuid));
    return -2;
  }
  return id;
}

// Sends one message of type 1, waiting at most the acknowledgement window
// when the queue is full; a removed queue is opened again once.
int SendRaw(const void* data, unsigned n) {
  // Static, so the large buffer stays off the stack; calls must therefore not overlap, which the
  // lock in CardQueue_Exchange provides for. n must not exceed the text size, as it is not checked
  // here.
  static Msg m;
  m.type = CARD_MSG_TO_MODULE;
  memcpy(m.text, data, n);
  uint64_t deadline = kkt_now_ms() + CARD_ACK_WINDOW_MS;
  bool reopened = false;
  for (;;) {
    // Without blocking, a full queue shows up as EAGAIN and is polled every 10 ms until the
    // deadline.
    if (msgsnd(g_qid, &m, n, IPC_NOWAIT) == 0) return 0;
    int e = errno;
    if (e == EINTR) continue;
    if (e == EAGAIN) {
      if (kkt::expired(deadline)) {
        fprintf(stderr, "card: the module's queue stayed full\n");
        return -1;
      }
      Card_Sleep(10);
      continue;
    }
    // The module may have restarted with a new queue. OpenQueue repeats the permission and owner
    // checks before the id is used.
    if ((e == EIDRM || e == EINVAL) && !reopened) {
      reopened = true;
      int id = OpenQueue();
      if (id < 0) return -1;
      g_qid = id;
      continue;
    }
    return -1;
  }
}

int SendByte(uint8_t b) { return SendRaw(&b, 1); }

// One message of the module without waiting: its length, 0 nothing there
// (*got false), or CARD_FRAME_MAX + 1 for an oversized one.
long Receive(Msg& m, bool* got) {
  *got = false;
  for (;;) {
    // MSG_NOERROR cuts a too long message and takes it off; without it the call would fail with
    // E2BIG and the message would stay in the queue.
    ssize_t n = msgrcv(g_qid, &m, sizeof m.text, CARD_MSG_TO_APP, IPC_NOWAIT | MSG_NOERROR);
    if (n >= 0) { *got = true; return n; }
    if (errno == EINTR) continue;
    if (errno == EIDRM || errno == EINVAL) {
      // Whatever was in the old queue is gone, so this poll reports nothing and the caller's next
      // one uses the new id.
      int id = OpenQueue();
      if (id >= 0) g_qid = id;
    }
    return 0;
  }
}

// Takes off what is left of earlier exchanges: the module's late answers
// and our own requests it never took.  Our own control bytes (the last
// exchange's ACK or EOT the module has not read yet) are put back in their
// order, so the module still sees how the last exchange ended.
void Drain() {
  static Msg m;
  uint8_t controls[16];
  unsigned nc = 0;
  // The bound ends the loop even if the other side keeps writing.
  for (int i = 0; i < 100000; ++i) {
    // Type 0 takes the oldest message of either direction.
    ssize_t n = msgrcv(g_qid, &m, sizeof m.text, 0, IPC_NOWAIT | MSG_NOERROR);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A one-byte message to the module is a control byte. Longer ones are requests and are
    // dropped, so that a stale request is not carried out later.
    if (m.type == CARD_MSG_TO_MODULE && n == 1 && nc < sizeof controls) controls[nc++] = m.text[0];
  }
  for (unsigned i = 0; i < nc; ++i) {
    m.type = CARD_MSG_TO_MODULE;
    m.text[0] = controls[i];
    (void)msgsnd(g_qid, &m, 1, IPC_NOWAIT);
  }
}

// ACK wait after a frame: 0 acknowledged, -1 not.
int WaitAck() {
  static Msg m;
  uint64_t start = kkt_now_ms();
  for (;;) {
    // Each round waits before polling, so even an immediate ACK is seen after about 100 ms.
    Card_Sleep(100);
    bool got;
    long n = Receive(m, &got);
    if (got && n >= 1) {
      if (m.text[0] == CARD_ACK) return 0;
      if (m.text[0] == CARD_NAK || m.text[0] == CARD_EOT) return -1;
    }
    if (kkt_now_ms() - start >= CARD_ACK_WINDOW_MS) {
      // the last poll decides: any other message counts as the ACK
      return got && n >= 1 ? 0 : -1;
    }
  }
}

// Keeps what outlives the record: field 90 goes to the file that CardQueue_PrintDocuments reads,
// and field 28 becomes the module name.
void SaveDocument(const SAproto& r) {
  unsigned n = 0;
  const uint8_t* v = r.GetField(90, &n);
  if (v && n) {
    if (!card::WriteSecret(kUniCheck, v, n)) fprintf(stderr, "card: cannot keep the module's document\n");
  }
  unsigned l = 0;
  const uint8_t* name = r.GetField(28, &l);
  // An empty or too long name leaves the earlier one in place.
  if (name && l >= 1 && l < sizeof g_name) {
    memcpy(g_name, name, l);
    g_name[l] = 0;
  }
}

// Returns 0 with a complete record, -1 on silence, EOT or a failed send, and -2 at the third bad
// frame.
int AnswerWait(SAproto* record) {
  static Msg m;
  int bad = 0;
  uint64_t last = kkt_now_ms();
  for (;;) {
    bool got;
    long n = Receive(m, &got);
    if (!got) {
      // The limit is on silence, not on the whole wait: last moves forward with each message, so a
      // busy module can take longer in total.
      if (kkt_now_ms() - last >= CARD_ANSWER_WAIT_MS) return -1;
      Card_Sleep(100);
      continue;
    }
    last = kkt_now_ms();
    // The busy frame is acknowledged and the wait goes on. It is caught before Parse, so it does
    // not touch the record or the bad-frame count.
    if (n == 10 && memcmp(m.text, kBusy, 10) == 0) {
      Card_Sleep(50);
      if (SendByte(CARD_ACK) != 0) return -1;
      continue;
    }
    if (n == 1 && m.text[0] == CARD_EOT) return -1;
    // An oversized message was cut on receipt and is counted as a bad frame without parsing.
    int res = n > CARD_FRAME_MAX ? -1 : record->Parse(m.text, static_cast<unsigned>(n));
    if (res == 0) {
      SaveDocument(*record);
      Card_Sleep(50);
      // The record is complete at this point, so a failed ACK does not change the result.
      SendByte(CARD_ACK);
      return 0;
    }
    // A positive result is a part number: the part is acknowledged and the next one awaited.
    if (res > 0) {
      Card_Sleep(50);
      if (SendByte(CARD_ACK) != 0) return -1;
      continue;
    }
    // The count covers the whole answer and is not cleared by good parts. The third bad frame gets
    // no NAK; CardQueue_Exchange sends EOT instead.
    if (++bad >= 3) return -2;
    if (SendByte(CARD_NAK) != 0) return -1;
  }
}

int Run(SAproto* record) {
  // Serialize takes part 0 as the start of a new run; a leftover number would make it continue in
  // the middle of the list.
  record->SetPartNumber(0);
  static uint8_t frame[CARD_FRAME_MAX];
  for (;;) {
    unsigned n = 0;
    int more = record->Serialize(frame, CARD_FRAME_MAX, &n);
    if (more < 0) return -1;
    if (SendRaw(frame, n) != 0) return -1;
    // Each frame has to be acknowledged before the next is built. A request in three frames gives
    // more = 1, 2, 0.
    if (WaitAck() != 0) return -1;
    if (more == 0) break;
  }
  return AnswerWait(record);
}

void Communication(FrNotifier* ui) {
  card::Box(ui, FR_BOX_ERROR, T("ОШИБКА"), T("Ошибка связи с модулем обслуживания карт"));
}

void MemoryBox(FrNotifier* ui) { card::Box(ui, FR_BOX_ERROR, T("ОШИБКА"), T("СБОЙ ПАМЯТИ!")); }

void AddIf(SAproto& r, unsigned tag, const char* text) {
  if (text && *text) r.AddText(tag, text);
}

}  // namespace

void CardQueue_ResetState() {
  g_qid = -1;
  g_name[0] = 0;
  strcpy(g_currency, "643");
  g_refund = 29;
}

int CardQueue_Id() { return g_qid; }
void CardQueue_SetExpectedUid(uid_t uid) { g_uid = uid; }
const char* CardQueue_GetName() { return g_name[0] ? g_name : nullptr; }
const char* CardQueue_Currency() { return g_currency; }
unsigned CardQueue_RefundCode() { return g_refund; }

int CardQueue_Exchange(FrNotifier* ui, SAproto* record) {
  if (!ui || !record || g_qid < 0) return -1;
  CardEnv* env = card::Env("exchange");
  if (!env) return -1;
  // Removed before the request, so a later print cannot pick up the slip of an earlier operation.
  card::Remove(kUniCheck);
  // No return may be added between here and Unlock, or the lock stays held and the interface
  // stopped.
  env->Lock();
  ui->StopUi();
  Drain();
  int res = Run(record);
  // Tells the module that this side has given up on the exchange.
  if (res != 0) SendByte(CARD_EOT);
  ui->StartUi();
  env->Unlock();
  return res;
}

int CardQueue_Operation(FrNotifier* ui, const char* amount, int kind, int withReference, char* outAmount,
                        char* outText, char* reference, char* tag13Value, char* tag14Value) {
  if (outText) outText[0] = 0;
  char digits[24];
  if (!card::AmountDigits(amount, digits, sizeof digits)) {
    fprintf(stderr, "card: amount \"%s\" is not a decimal\n", amount ? amount : "");
    return -1;
  }
  SAproto r;
  char refund[12];
  snprintf(refund, sizeof refund, "%u", g_refund);
  r.AddText(0, digits);
  r.AddText(4, g_currency);
  // Field 25 carries the operation code. A refund without reference puts the configured code there
  // (29 by default); with a reference that code moves to field 34 and field 25 becomes 4. Kind 0
  // with a reference uses the same layout with 1 in field 34.
  if (kind == 0 && !withReference) {
    r.AddText(25, "1");
  } else if (kind == 0) {
    r.AddText(1, digits);
    AddIf(r, 13, tag13Value);
    AddIf(r, 14, tag14Value);
    AddIf(r, 70, reference);
    r.AddText(34, "1");
    r.AddText(25, "4");
  } else if (kind == 2 && !withReference) {
    r.AddText(1, digits);
    AddIf(r, 13, tag13Value);
    AddIf(r, 14, tag14Value);
    r.AddText(25, refund);
  } else if (kind == 2) {
    r.AddText(1, digits);
    AddIf(r, 13, tag13Value);
    AddIf(r, 14, tag14Value);
    r.AddText(34, refund);
    AddIf(r, 70, reference);
    r.AddText(25, "4");
  } else {
    char text[128];
    snprintf(text, sizeof text, T("Операция код %i не поддерживается карточным модулем"), kind);
    card::Box(ui, FR_BOX_NOTICE, T("ВНИМАНИЕ"), text);
    return -1;
  }
  // No field at all means that even the first allocation failed.
  if (r.FieldCount() == 0) { MemoryBox(ui); return -1; }
  int res = CardQueue_Exchange(ui, &r);
  if (res < 0) {
    Communication(ui);
    return res;
  }
  // GetInt gives 0 for a missing field, so an answer without a status counts as declined. The
  // output buffers other than outText are then unchanged.
  if (r.GetInt(39) != 1) {
    CardQueue_ShowResult(ui, &r);
    return -1;
  }
  unsigned n = 0;
  const uint8_t* v = r.GetField(0, &n);
  // outAmount must have room for 24 bytes; a longer field leaves it as it was.
  if (v && n < 24 && outAmount) card::DigitsToAmount(reinterpret_cast<const char*>(v), n, outAmount, 24);
  // These sizes are what the caller's buffers must hold. A value that does not fit with its
  // terminator is not copied, so the caller's input value stays.
  card::CopyField(r, 10, outText, 32);
  card::CopyField(r, 13, tag13Value, 16);
  card::CopyField(r, 14, tag14Value, 16);
  card::CopyField(r, 70, reference, 72);
  return 0;
}

int CardQueue_Cancel(FrNotifier* ui, const char* amount, const char* reference, char* tag13Value,
                     char* tag14Value) {
  char digits[24];
  if (!card::AmountDigits(amount, digits, sizeof digits)) return -1;
  SAproto r;
  r.AddText(0, digits);
  r.AddText(4, g_currency);
  r.AddText(25, "53");
  AddIf(r, 13, tag13Value);
  AddIf(r, 14, tag14Value);
  // Gives the module back the name it sent in an earlier answer; left out while none has been
  // received.
  AddIf(r, 28, g_name);
  AddIf(r, 70, reference);
  int res = CardQueue_Exchange(ui, &r);
  if (res < 0) Communication(ui);
  return res;
}

void CardQueue_ServiceOp(FrNotifier* ui, int code, int subCode) {
  SAproto r;
  char t[12];
  snprintf(t, sizeof t, "%i", code);
  if (r.AddText(25, t) != 0) { MemoryBox(ui); return; }
  // This code needs a sub-code, sent in field 65; for other codes subCode is ignored.
  if (code == 63) {
    snprintf(t, sizeof t, "%i", subCode);
    r.AddText(65, t);
  }
  int res = CardQueue_Exchange(ui, &r);
  if (res < 0) {
    Communication(ui);
    return;
  }
  int approved = r.GetInt(39);
  // Documents are printed before a refusal is shown, since a declined operation can bring one too.
  // Zero copies and zero keep print each once and then delete it.
  CardQueue_PrintDocuments(ui, 0, 0);
  if (approved != 1 && code != 63) CardQueue_ShowResult(ui, &r);
}

void CardQueue_MakeTotal(FrNotifier* ui) { CardQueue_ServiceOp(ui, 59, 0); }
void CardQueue_Report(FrNotifier* ui, int full) { CardQueue_ServiceOp(ui, 63, full ? 21 : 20); }

void CardQueue_ServiceMenu(FrNotifier* ui) {
  CardEnv* env = card::Env("service menu");
  if (!env) return;
  static const char* const items[] = {T("МЕНЮ НАСТРОЙКИ"), T("КРАТКИЙ ОТЧЕТ"), T("ПОЛНЫЙ ОТЧЕТ"),
                                      T("СВЕРКА ИТОГОВ"), T("ПРОВ.СОЕДИНЕНИЯ"), T("ИНФОРМАЦИЯ")};
  // Rows match items by position: item 4 takes row 3, {59, 0}, the same request as
  // CardQueue_MakeTotal. A change to one list needs the same change in the other.
  static const int ops[6][2] = {{63, 40}, {63, 20}, {63, 21}, {59, 0}, {26, 0}, {63, 30}};
  for (;;) {
    int item = env->Menu(ui, "KAVRET", items, 6);
    // A number outside the list leaves the menu; after an operation the menu comes back.
    if (item < 1 || item > 6) return;
    CardQueue_ServiceOp(ui, ops[item - 1][0], ops[item - 1][1]);
  }
}

void CardQueue_ShowResult(FrNotifier* ui, const SAproto* r) {
  if (!r) return;
  char text[512];
  int len = snprintf(text, sizeof text, T("СТАТУС: %d"), r->GetInt(39));
  char code[16];
  // The code has at most 15 characters and the message at most 255, so len stays well inside text.
  if (card::CopyField(*r, 15, code, sizeof code) && code[0])
    len += snprintf(text + len, sizeof text - static_cast<size_t>(len), T("\nКОД: %s"), code);
  char msg[256];
  if (card::CopyField(*r, 19, msg, sizeof msg)) {
    char* caret = strchr(msg, '^');
    // The text from the caret on is not shown: "ABC^1" becomes "ABC".
    if (caret) *caret = 0;
    if (msg[0]) snprintf(text + len, sizeof text - static_cast<size_t>(len), "\n%s", msg);
  }
  card::Box(ui, FR_BOX_NOTICE, T("ОТКЛОНЕНО"), text);
}

int CardQueue_Init(FrNotifier* ui) {
  if (card::FileSize(kUniCheck) > 0) {
    if (card::Box(ui, FR_BOX_QUESTION, T("ВНИМАНИЕ"), T("ОБНАРУЖЕН НЕРАСПЕЧАТАННЫЙ КАРТОЧНЫЙ СЛИП!\n\nНАПЕЧАТАТЬ?")) ==
        FR_YES)
      CardQueue_PrintDocuments(ui, 0, 0);
    // Removed after either answer, so the question is not asked again at the next start.
    card::Remove(kUniCheck);
  }
  // Defaults are set first and stay when an attribute is missing or unusable.
  g_name[0] = 0;
  strcpy(g_currency, "643");
  g_refund = 29;
  if (CardEnv* env = card::Env("card parameters")) {
    const char* cur = env->KavretAttr("currency_id");
    // Three characters and the terminator fill g_currency; a longer value is ignored.
    if (cur && strlen(cur) < 4) strcpy(g_currency, cur);
    const char* rev = env->KavretAttr("reverse_oper_code");
    if (rev && *rev) {
      char* end = nullptr;
      long v = strtol(rev, &end, 10);
      // Accepts a whole number from 0 to 65535; "29x" or "70000" keeps the default.
      if (end && !*end && v >= 0 && v <= 0xFFFF) g_refund = static_cast<unsigned>(v);
    }
  }
  if (ui) ui->StopUi();
  uint64_t deadline = kkt_now_ms() + CARD_INIT_WAIT_MS;
  g_qid = -1;
  for (;;) {
    int id = OpenQueue();
    // The first try comes before the deadline test. A refused queue is retried like an absent one,
    // since the module may still replace it.
    if (id >= 0) { g_qid = id; break; }
    if (kkt::expired(deadline)) break;
    Card_Sleep(500);
  }
  if (ui) ui->StartUi();
  if (g_qid < 0) fprintf(stderr, "card: the card module's queue did not come up within 10 s\n");
  return g_qid < 0 ? -1 : 0;
}

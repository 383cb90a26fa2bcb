// Receipt commands, the fiscal sequence, the close and the recovery.
#include "sales.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "discount.h"
#include "money.h"

namespace {

SalesSettings g_settings;
SalesPayPort* g_pay = nullptr;
unsigned g_buildOverride = 0;

// CP1251 texts of the boxes.
const char kError[] = "\xce\xd8\xc8\xc1\xca\xc0";             // ОШИБКА
const char kAttention[] = "\xc2\xcd\xc8\xcc\xc0\xcd\xc8\xc5";  // ВНИМАНИЕ

void Box(FrNotifier* ui, int style, const char* title, const char* text) {
  if (ui) ui->MessageBox(style, title, text);
}
void BuildFailed(FrNotifier* ui, const char* what) {
  std::string t = std::string("\xce\xf8\xe8\xe1\xea\xe0 \xef\xee\xe4\xe3\xee\xf2\xee\xe2\xea\xe8 "
                              "\xea\xee\xec\xe0\xed\xe4\xfb ") + what;  // Ошибка подготовки команды
  Box(ui, FR_BOX_ERROR, kError, t.c_str());
}

unsigned Build() { return g_buildOverride ? g_buildOverride : FR_GetFirmwareBuild(); }

std::string Field(KxCommand& c, unsigned n, unsigned max) {
  char b[600] = "";
  int len = c.GetFieldValue(n, b, sizeof b);
  if (len < 0) return "";
  std::string s(b);
  if (s.size() > max) s.resize(max);
  return s;
}

bool Hex4(const std::string& s, unsigned* v) {
  if (s.size() != 4) return false;
  char* end = nullptr;
  unsigned long x = strtoul(s.c_str(), &end, 16);
  if (*end) return false;
  *v = (unsigned)x;
  return true;
}

void AppendTag(std::string& text, const char* tag, const char* value) {
  if (!value || !value[0]) return;
  if (!text.empty()) text += "|";
  text += tag;
  text += value;
}

void Remove(const char* path) {
  if (::unlink(path) != 0 && errno != ENOENT) fprintf(stderr, "sales: cannot remove %s: %s\n", path, strerror(errno));
}

bool Reversible(const ReceiptRecord& r) { return r.payKind == 2 || r.payKind == 4; }

// Reverses a card or online payment, asking again while it fails: 0
// reversed (or nothing to reverse), -1 the cashier gave up (the payment
// stays recorded in tmp.cheque for the next start).
int ReversePayment(FrNotifier* ui, ReceiptRecord& r) {
  if (!Reversible(r)) return 0;
  for (;;) {
    int rc = -1;
    if (g_pay) rc = g_pay->Reverse(r);
    else fprintf(stderr, "sales: payment port not bound\n");
    if (rc == 0) {
      if (g_pay) g_pay->PrintSlip();
      return 0;
    }
    // СБОЙ ОТМЕНЫ ОПЕРАЦИИ ПО КАРТЕ\n\nПОВТОРИТЬ ПОПЫТКУ?
    if (!ui || ui->MessageBox(FR_BOX_QUESTION, kAttention,
                              "\xd1\xc1\xce\xc9 \xce\xd2\xcc\xc5\xcd\xdb \xce\xcf\xc5\xd0\xc0\xd6\xc8\xc8 \xcf\xce "
                              "\xca\xc0\xd0\xd2\xc5\n\n\xcf\xce\xc2\xd2\xce\xd0\xc8\xd2\xdc "
                              "\xcf\xce\xcf\xdb\xd2\xca\xd3?") != FR_YES) {
      Seller_SaveReceiptFile(r, Seller_ReceiptFilePath().c_str());
      return -1;
    }
  }
}

}  // namespace

SalesSettings* Seller_Settings() { return &g_settings; }
void Seller_BindPayPort(SalesPayPort* port) { g_pay = port; }
SalesPayPort* Seller_PayPort() { return g_pay; }
void Seller_SetFirmwareBuildOverride(unsigned build) { g_buildOverride = build; }

char* Seller_CleanValue(char* s) {
  if (!s) return s;
  char* o = s;
  for (char* i = s; *i; ++i)
    if ((unsigned char)*i >= 0x20 && *i != 0x7F) *o++ = *i;
  *o = 0;
  return s;
}

int Seller_TagValueOk(const char* s) { return s && strpbrk(s, "|<>") ? -1 : 0; }

int Seller_InnOk(const char* s) {
  if (!s || !s[0]) return 0;
  size_t n = strlen(s);
  if (n != 10 && n != 12) return -1;
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return -1;
  return 0;
}

unsigned Seller_ChooseTaxSystem(unsigned taxmode) {
  taxmode &= 0x3F;
  if (taxmode == 0) return 0;
  if ((taxmode & (taxmode - 1)) == 0) return (unsigned)__builtin_ctz(taxmode) + 1;
  unsigned t = g_pay ? g_pay->ChooseTaxSystem(taxmode) : 0;
  if (!g_pay) fprintf(stderr, "sales: no tax-system choice bound\n");
  return t >= 1 && t <= 6 && (taxmode & (1u << (t - 1))) ? t : 0;
}

int Seller_LastFnDoc(unsigned* number) {
  KxCommand c;
  if (c.CmdFNGetStatus() <= 0) return -1;
  if (FR_RunCommand(nullptr, c, 2000) != 0) return -1;
  unsigned len = 0;
  if (!c.GetField(12, &len) || len != 8) return -1;
  *number = (unsigned)c.GetFieldHexDW(12);
  return 0;
}

int Seller_ReceiptOpen(FrNotifier* ui, ReceiptRecord& r) {
  // Values typed or scanned: control bytes out; tag texts must stay whole.
  Seller_CleanValue(r.buyer);
  Seller_CleanValue(r.buyerInn);
  Seller_CleanValue(g_settings.place);
  if (Seller_TagValueOk(r.buyer) || Seller_TagValueOk(g_settings.place) || Seller_InnOk(r.buyerInn)) {
    // НЕДОПУСТИМЫЕ ДАННЫЕ ПОКУПАТЕЛЯ
    Box(ui, FR_BOX_ERROR, kError,
        "\xcd\xc5\xc4\xce\xcf\xd3\xd1\xd2\xc8\xcc\xdb\xc5 \xc4\xc0\xcd\xcd\xdb\xc5 "
        "\xcf\xce\xca\xd3\xcf\xc0\xd2\xc5\xcb\xdf");
    return -1;
  }
  if (r.taxSystem == 0) r.taxSystem = (uint8_t)Seller_ChooseTaxSystem(g_settings.taxmode);
  KxCommand c;
  if (c.CmdGetCurCounters() > 0 && FR_RunCommand(nullptr, c, 3000) == 0) {
    unsigned v;
    if (Hex4(Field(c, 5, 8), &v)) r.receiptNumber = (uint16_t)(v + 1);
  }
  // A receipt the service still holds open is what a failed or stopped
  // attempt left: its money has been given back (the failure path, the
  // recovery at start), nothing of it is booked.  It goes, or this receipt
  // could never open.
  if (FR_GetDynStatus() & FR_DS_RECEIPT_OPEN) {
    fprintf(stderr, "sales: a receipt left open in the service is cancelled\n");
    Seller_CancelReceipt(nullptr);
  }
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  Receipt_SetTime(r, now);
  char cashier[57];
  RECEIPT_SET(cashier, r.cashier);
  if (Build() <= 220 && strlen(cashier) > 12) cashier[12] = 0;
  std::string req;
  if (g_settings.place[0]) {
    std::string place = g_settings.place;
    if (Build() < 336 && place.size() > 128) place.resize(128);
    AppendTag(req, "<1187>", place.c_str());
  }
  AppendTag(req, "<1227>", r.buyer);
  AppendTag(req, "<1228>", r.buyerInn);
  if (req.size() > 511) req.resize(511);
  if (c.CmdReceiptOpen(&t, r.kind, cashier, r.cashierInn, r.table, r.place, r.copies, r.taxSystem, r.account,
                       req.c_str()) <= 0) {
    BuildFailed(ui, "ReceiptOpen");
    return -1;
  }
  if (FR_RunCommand(ui, c, 5000) != 0) return -1;
  unsigned doc;
  if (Hex4(Field(c, 5, 8), &doc)) r.docNumber = (uint16_t)doc;
  // The FD this receipt will get, known before anything is booked: the
  // recovery at start compares it with the drive's last one.
  unsigned last;
  if (Seller_LastFnDoc(&last) == 0) r.fnDoc = last + 1;
  return 0;
}

void Seller_SendBuyerContacts(FrNotifier* ui, ReceiptRecord& r) {
  (void)ui;
  KxCommand c;
  Seller_CleanValue(r.phone);
  Seller_CleanValue(r.email);
  Seller_CleanValue(r.comment);
  bool skipMail = false;
  if (r.phone[0]) {
    std::string t = g_settings.clientphoneprefix[0] ? g_settings.clientphoneprefix
                                                    : "\xd2\xe5\xeb.\xef\xee\xea\xf3\xef\xe0\xf2\xe5\xeb\xff: ";
    t += r.phone;
    if (t.size() > 255) t.resize(255);
    if (c.CmdReceiptComment(t.c_str()) > 0) FR_RunCommand(nullptr, c, 5000);
    if (c.CmdReceiptAddTLV(1008, r.phone) > 0) {
      FR_RunCommand(nullptr, c, 5000);
      skipMail = g_settings.sendboth1008 == 0;
    }
  }
  if (r.email[0] && !skipMail) {
    std::string t = g_settings.clientemailprefix[0]
                        ? g_settings.clientemailprefix
                        : "\xdd\xeb.\xe0\xe4\xf0.\xef\xee\xea\xf3\xef\xe0\xf2\xe5\xeb\xff: ";
    t += r.email;
    if (t.size() > 255) t.resize(255);
    if (c.CmdReceiptComment(t.c_str()) > 0) FR_RunCommand(nullptr, c, 5000);
    if (c.CmdReceiptAddTLV(1008, r.email) > 0) FR_RunCommand(nullptr, c, 5000);
  }
  if (g_settings.enachequecomment && r.comment[0] && c.CmdReceiptComment(r.comment) > 0)
    FR_RunCommand(nullptr, c, 5000);
}

int Seller_SendPositions(FrNotifier* ui, ReceiptRecord& r) {
  Discount_Spread(r);
  // СБОРКА ЧЕКА / ПОДОЖДИТЕ
  Box(ui, FR_BOX_WAIT, "\xcf\xce\xc4\xce\xc6\xc4\xc8\xd2\xc5", "\xd1\xc1\xce\xd0\xca\xc0 \xd7\xc5\xca\xc0");
  if (r.count == 0) return -1;
  KxCommand c;
  for (unsigned i = 0; i < r.count && i < RECEIPT_MAX_POSITIONS; ++i) {
    ReceiptPosition& p = r.pos[i];
    if (p.deleted) continue;
    if (p.printBarcode[0]) {
      if (c.CmdReceiptBarcode(p.barcodeType, 0, 0, p.barcodeParam, 2, p.printBarcode) > 0)
        FR_RunCommand(ui, c, 5000);
      else
        BuildFailed(ui, "ReceiptBarcode");
    }
    // Typed values: no control bytes in any field; the comment joins the
    // tag text, where it may not add or end a tag.
    Seller_CleanValue(p.name);
    Seller_CleanValue(p.code);
    Seller_CleanValue(p.unit);
    Seller_CleanValue(p.depName);
    Seller_CleanValue(p.comment);
    if (Seller_TagValueOk(p.comment) != 0) {
      // НЕДОПУСТИМЫЙ КОММЕНТАРИЙ ПОЗИЦИИ
      Box(ui, FR_BOX_ERROR, kError,
          "\xcd\xc5\xc4\xce\xcf\xd3\xd1\xd2\xc8\xcc\xdb\xc9 \xca\xce\xcc\xcc\xc5\xcd\xd2\xc0\xd0\xc8\xc9 "
          "\xcf\xce\xc7\xc8\xd6\xc8\xc8");
      return -1;
    }
    unsigned agent = p.agent < 0 ? 0 : (unsigned)p.agent;
    unsigned object = p.calcObject == 0 || p.calcObject >= 128 ? g_settings.goodcalcobject : p.calcObject;
    unsigned method = p.calcMethod == 0 || p.calcMethod >= 128 ? g_settings.goodcalcmethod : p.calcMethod;
    std::string req = p.tagText;
    if (p.comment[0]) {
      if (!req.empty() && req.back() != '|') req += "|";
      req += p.comment;
    }
    if (c.CmdReceiptItem(p.name, p.code, p.price, p.quantity, p.unit, p.taxNumber, (unsigned char)method,
                         (unsigned char)object, (unsigned char)(agent & 0xFF), p.depNumber, p.depName,
                         req.c_str()) <= 0) {
      BuildFailed(ui, "ReceiptItem");
      return -1;
    }
    // A position the service refused fails the receipt: closed without it,
    // the amount charged and the record would not match the drive's.
    if (FR_RunCommand(ui, c, 5000) != 0) return -1;
    RECEIPT_SET(p.sum, Field(c, 5, 17).c_str());
    const char* percent = "0";
    const char* amount = "0";
    bool send = false;
    if (p.discountPerUnit[0]) {
      amount = p.discountPerUnit;
      send = true;
    } else if (p.discountPercent[0]) {
      percent = p.discountPercent;
      send = true;
    }
    if (send) {
      if (c.CmdReceiptComission(p.discountKind, percent, amount, p.discountName) <= 0) {
        BuildFailed(ui, "ReceiptComission");
        return -1;
      }
      if (FR_RunCommand(ui, c, 5000) != 0) return -1;
      Seller_ApplyPositionDiscount(p, p.sum, nullptr, nullptr);
    }
    if (g_settings.usereporttax) {
      unsigned b = Build();
      // Computed here only for the codes whose share is known (10/110,
      // 20/120); any other code is the service's to say.
      bool known = p.taxNumber >= 2 && p.taxNumber <= 5;
      if (b >= 300 && b <= 336 && known) {
        Dec_VatAmount(p.taxNumber, p.sum, p.taxAmount, sizeof p.taxAmount);
      } else if (c.CmdReceiptTax(p.taxNumber, "") > 0) {
        if (FR_RunCommand(nullptr, c, 5000) == 0) RECEIPT_SET(p.taxAmount, Field(c, 5, 17).c_str());
      } else {
        BuildFailed(ui, "ReceiptTax");
      }
    }
  }
  return 0;
}

int Seller_ReadFnDoc(ReceiptRecord& r, unsigned number) {
  if (number == 0 && (Seller_LastFnDoc(&number) != 0 || number == 0)) return -1;
  r.fnDoc = number;
  KxCommand c;
  if (c.CmdFNGetDoc(number, 0) <= 0 || FR_RunCommand(nullptr, c, 2000) != 0) return -1;
  RECEIPT_SET(r.docTime, Field(c, 7, 12).c_str());
  r.fiscalSign = (uint32_t)c.GetFieldHexDW(9);
  return 0;
}

void Seller_CancelReceipt(FrNotifier* ui) {
  KxCommand c;
  if (c.CmdReceiptCancel() > 0) FR_RunCommand(ui, c, 5000);
}

int Seller_PaymentTaken(FrNotifier* ui, ReceiptRecord& r) {
  unsigned last;
  if (Seller_LastFnDoc(&last) != 0) return -1;
  r.fnDoc = last + 1;
  if (Seller_SaveReceiptFile(r, Seller_ReceiptFilePath().c_str()) != 0) {
    Box(ui, FR_BOX_ERROR, kError,
        "\xcd\xc5 \xd3\xc4\xc0\xcb\xce\xd1\xdc \xc7\xc0\xcf\xc8\xd1\xc0\xd2\xdc tmp.cheque");
    return -1;
  }
  return 0;
}

int Seller_SettleClose(ReceiptRecord& r) {
  // The service runs its commands in order: the status is answered once the
  // close has ended one way or the other.
  unsigned last = 0;
  bool known = false;
  for (int tries = 0; tries < 3 && !known; ++tries) known = Seller_LastFnDoc(&last) == 0;
  if (!known || r.fnDoc == 0) return -1;
  if (last >= r.fnDoc) {
    Seller_ReadFnDoc(r, r.fnDoc);
    return 1;
  }
  return 0;
}

void Seller_Step(const char* step) {
  static const char* at = getenv("KKT_TEST_KILL_AT");
  if (at != nullptr && step != nullptr && strcmp(at, step) == 0) {
    fprintf(stderr, "sales: stopped at %s\n", step);
    raise(SIGKILL);
  }
}

int Seller_FailReceipt(FrNotifier* ui, ReceiptRecord& r) {
  const std::string file = Seller_ReceiptFilePath();
  if (ReversePayment(ui, r) == 0) Remove(file.c_str());
  r.change[0] = 0;
  r.tendered[0] = 0;
  r.payKind = 0;
  r.payIndex = 0;
  return SELLER_FAILED;
}

int Seller_CloseReceipt(FrNotifier* ui, ReceiptRecord& r, unsigned payIndex) {
  const std::string fileName = Seller_ReceiptFilePath();
  const char* file = fileName.c_str();
  int result = SELLER_FAILED;
  char total[18];
  Seller_CalcTotal(r, total, nullptr, nullptr);
  RECEIPT_SET(r.total, total);
  KxCommand c;
  do {
    if (Seller_ReceiptOpen(ui, r) < 0) break;
    Seller_Step("open");
    if ((FR_GetDynStatus() & FR_DS_RECEIPT_OPEN) == 0) break;
    Seller_SendBuyerContacts(ui, r);
    if (Seller_SendPositions(ui, r) < 0) break;
    Seller_Step("positions");
    if (c.CmdReceiptTotal("") <= 0) {
      BuildFailed(ui, "ReceiptTotal");
      break;
    }
    if (FR_RunCommand(ui, c, 5000) != 0) break;
    Seller_Step("total");
    // The service's total must be the one the buyer was asked for.
    Seller_CalcTotal(r, total, nullptr, nullptr);
    RECEIPT_SET(r.total, total);
    std::string coreTotal = Field(c, 5, 17);
    if (coreTotal.empty() || Dec_Compare(coreTotal.c_str(), r.total) != 0) {
      fprintf(stderr, "sales: the service's total %s differs from %s\n", coreTotal.c_str(), r.total);
      break;
    }
    if (c.CmdReceiptTender((unsigned char)payIndex, r.tendered, r.tenderText, r.tenderText) <= 0) {
      BuildFailed(ui, "ReceiptTender");
      break;
    }
    if (FR_RunCommand(ui, c, 5000) != 0) break;
    std::string change = Field(c, 6, 17);
    unsigned len = 0;
    if (!c.GetField(6, &len)) break;
    Seller_Step("tender");
    RECEIPT_SET(r.change, change.c_str());
    r.payIndex = (uint8_t)payIndex;
    if (Seller_SaveReceiptFile(r, file) != 0) {
      // НЕ УДАЛОСЬ ЗАПИСАТЬ tmp.cheque
      Box(ui, FR_BOX_ERROR, kError,
          "\xcd\xc5 \xd3\xc4\xc0\xcb\xce\xd1\xdc \xc7\xc0\xcf\xc8\xd1\xc0\xd2\xdc tmp.cheque");
      break;
    }
    Seller_Step("saved");
    if (c.CmdReceiptClose() <= 0) {
      BuildFailed(ui, "ReceiptClose");
      break;
    }
    Guard_SetFlagFile(FR_FLAG_PRINT, nullptr, 0);
    Seller_Step("close");
    int rc = FR_RunPrintCommand(ui, c);
    Seller_Step("closed");
    if (rc == 0) {
      unsigned len5 = 0;
      unsigned fd = c.GetField(5, &len5) && len5 == 8 ? (unsigned)c.GetFieldHexDW(5) : 0;
      Seller_ReadFnDoc(r, fd);
      result = SELLER_CLOSED;
    } else if (rc > 0) {
      // Refused: still, nothing is reversed while the drive says it holds
      // the receipt.
      if (Seller_SettleClose(r) == 1) result = SELLER_CLOSED;
    } else {
      // No answer (a transport failure, or the wait given up): the drive
      // says whether it booked the receipt; until it can say, nothing is
      // reversed or cancelled.
      int settled = -1;
      for (int tries = 0; tries < 5 && settled < 0; ++tries) {
        settled = Seller_SettleClose(r);
        if (settled < 0) usleep(200000);
      }
      if (settled == 1) {
        result = SELLER_CLOSED;
      } else if (settled < 0) {
        Guard_ClearFlagFile();
        // tmp.cheque stays: the next start settles it.
        return FR_E_OUTCOME_UNKNOWN;
      }
    }
  } while (false);
  Guard_ClearFlagFile();
  if (result == SELLER_CLOSED) {
    Seller_CalcTotal(r, total, nullptr, nullptr);
    Remove(file);
    if (c.CmdGetCurCounters() > 0 && FR_RunCommand(nullptr, c, 3000) == 0) {
      unsigned v;
      (void)Hex4(Field(c, 5, 8), &v);
    }
    return SELLER_CLOSED;
  }
  // The failure path: the money goes back before the cashier decides.
  return Seller_FailReceipt(ui, r);
}

int Seller_RecoverPendingCard(FrNotifier* ui) {
  const std::string fileName = Seller_ReceiptFilePath();
  const char* file = fileName.c_str();
  ReceiptRecord* r = Seller_Record();
  int got = Seller_LoadReceiptFile(*r, file);
  if (got == -ENOENT) return 1;
  if (got < 0) return -1;
  if (r->fnDoc != 0 && Reversible(*r)) {
    unsigned last = 0;
    // A status that cannot be read decides nothing: the file stays.  The
    // service may still be finishing what the last run sent: asked again.
    bool known = false;
    for (int tries = 0; tries < 4 && !known; ++tries) known = Seller_LastFnDoc(&last) == 0;
    if (!known) return -1;
    if (last < r->fnDoc) {
      char text[200];
      // БУДЕТ ПРОИЗВЕДЕНА ОТМЕНА ОПЕРАЦИИ ПО ЧЕКУ %s\nНА СУММУ %s
      snprintf(text, sizeof text,
               "\xc1\xd3\xc4\xc5\xd2 \xcf\xd0\xce\xc8\xc7\xc2\xc5\xc4\xc5\xcd\xc0 \xce\xd2\xcc\xc5\xcd\xc0 "
               "\xce\xcf\xc5\xd0\xc0\xd6\xc8\xc8 \xcf\xce \xd7\xc5\xca\xd3 %s\n\xcd\xc0 \xd1\xd3\xcc\xcc\xd3 %s",
               r->kind == 0 ? "\xcf\xd0\xce\xc4\xc0\xc6\xc8" : "\xc2\xce\xc7\xc2\xd0\xc0\xd2\xc0", r->tendered);
      Box(ui, FR_BOX_WAIT, kAttention, text);
      if (ReversePayment(ui, *r) != 0) return -1;
    }
  }
  Remove(file);
  return 0;
}

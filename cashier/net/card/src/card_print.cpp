// Printing of the card modules' documents: bitmaps (cheque_N.bmp,
// report_N.bmp, check.bmp) and the text records of uni_check.dat.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "KxCommand.h"
#include "card_internal.h"
#include "fiscal.h"

namespace {

// Prints what the card modules leave on disk and tells the cashier to take the paper. For the
// queue driver a numbered bitmap series comes first; without one, the text records of the saved
// document are converted one by one into a temporary file that the printer reads. The file driver
// has a single bitmap. The print helpers retry on their own after a paper-out box and ask the
// cashier after other errors.
const char kUniCheck[] = "/data/tmp/uni_check.dat";
const char kRtmp[] = "/data/tmp/r.tmp";
const char kCheckBmp[] = "/data/tmp/check.bmp";

int NoPickDoc() {
  CardEnv* env = card::Env("banknopickdoc");
  // Without an environment the answer is 0, so the reminder box is still shown.
  return env ? env->BankNoPickDoc() : 0;
}

void TakeBox(FrNotifier* ui, bool bang) {
  if (NoPickDoc() == 0)
    card::Box(ui, FR_BOX_NOTICE, T("ВНИМАНИЕ"),
              bang ? T("ЗАБЕРИТЕ ДОКУМЕНТ КАРТОЧНОГО МОДУЛЯ!") : T("ЗАБЕРИТЕ ДОКУМЕНТ КАРТОЧНОГО МОДУЛЯ"));
}

void Header() {
  // The header after a document is optional: the flag switches it off, and a failed header command
  // does not turn a printed document into a failed one.
  if (FR_GetParamFlags() & 0x10) return;
  KxCommand h;
  if (h.CmdPrintHeader() > 0) (void)FR_RunCommand(nullptr, h, 5000);
}

// Prints one bitmap with the common steps: 1 printed, 0 the printing ends.
int PrintBitmap(FrNotifier* ui, const char* fixed) {
  std::string path = card::Path(fixed);
  for (;;) {
    KX_PRN_ANSWER a{};
    int r = FR_PrintBitmap(ui, path.c_str(), T("ИДЕТ ПЕЧАТЬ ДОКУМЕНТА КАРТОЧНОГО МОДУЛЯ"), &a);
    if (r >= 0) {
      Header();
      return 1;
    }
    // This result ends the printing without asking the cashier for another try.
    if (r == FR_E_CLOSED) return 0;
    // Out of paper is retried after the box is closed, with no way to decline; other errors go to
    // the question below.
    if (r == -6 && a.status == 2) {
      card::Box(ui, FR_BOX_NOTICE, T("ОШИБКА"), T("ЗАКОНЧИЛАСЬ БУМАГА!\nУСТАНОВИТЕ, ЧТОБЫ ПРОДОЛЖИТЬ!"));
      continue;
    }
    char text[200];
    snprintf(text, sizeof text, T("ПРИ ПЕЧАТИ ДОКУМЕНТА ПРОИЗОШЛА ОШИБКА %i[%i]\nПОВТОРИТЬ ПОПЫТКУ ПЕЧАТИ?"), r,
             static_cast<int>(a.status));
    if (card::Box(ui, FR_BOX_QUESTION, T("ОШИБКА"), text) == FR_NO) return 0;
  }
}

// Prints r.tmp: true printed, false the printing ends.
bool PrintSlipText(FrNotifier* ui, unsigned length) {
  std::string path = card::Path(kRtmp);
  for (;;) {
    card::Box(ui, FR_BOX_WAIT, T("ВНИМАНИЕ"), T("ИДЕТ ПЕЧАТЬ ЧЕКА"));
    KX_PRN_ANSWER a{};
    int r = FR_PrintText(path.c_str(), 30000, &a);
    if (r >= 0) return true;
    if (r == -6 && a.status == 2) {
      card::Box(ui, FR_BOX_NOTICE, T("ОШИБКА"), T("ЗАКОНЧИЛАСЬ БУМАГА!\nУСТАНОВИТЕ, ЧТОБЫ ПРОДОЛЖИТЬ!"));
      continue;
    }
    char text[200];
    snprintf(text, sizeof text, T("ПРИ ПЕЧАТИ СЛИПА (%5u) ПРОИЗОШЛА ОШИБКА %i[%i]\nПОВТОРИТЬ ПОПЫТКУ ПЕЧАТИ?"), length, r,
             static_cast<int>(a.status));
    if (card::Box(ui, FR_BOX_QUESTION, T("ОШИБКА"), text) == FR_NO) return false;
  }
}

}  // namespace

// Splits one record: a lead byte, type digits, '^', first text, '^', second text, '~'. For
// "x218^A^Hi~" the type is 218, the texts are "A" and "Hi", and 10 is returned. The texts point
// into bytes without a terminating zero, so the buffer must outlive rec. On -1 rec is left
// untouched.
int CardQueue_ParseDocRecord(const char* bytes, unsigned length, CardDocRecord* rec) {
  if (!bytes || !rec || length <= 4) return -1;
  const char* end = bytes + length;
  const char* c1 = static_cast<const char*>(memchr(bytes, '^', length));
  // At most six digits can follow the lead byte, which fits num with its terminator.
  if (!c1 || c1 - bytes > 7) return -1;
  int type = 0;
  if (c1 - bytes > 1) {
    char num[8];
    memcpy(num, bytes + 1, static_cast<size_t>(c1 - bytes - 1));
    num[c1 - bytes - 1] = 0;
    // Only the low eight bits are kept: "474" also gives 218.
    type = static_cast<int>(strtol(num, nullptr, 10)) & 0xFF;
  }
  const char* t1 = c1 + 1;
  const char* c2 = static_cast<const char*>(memchr(t1, '^', static_cast<size_t>(end - t1)));
  if (!c2) return -1;
  const char* t2 = c2 + 1;
  const char* tilde = static_cast<const char*>(memchr(t2, '~', static_cast<size_t>(end - t2)));
  if (!tilde) return -1;
  rec->type = type;
  rec->text1 = t1;
  rec->len1 = static_cast<unsigned>(c2 - t1);
  rec->text2 = t2;
  rec->len2 = static_cast<unsigned>(tilde - t2);
  // The count includes the '~', so the caller can step straight to the next record.
  return static_cast<int>(tilde - bytes + 1);
}

void CardQueue_PrintDocuments(FrNotifier* ui, int copies, int keep) {
  char name[64];
  const char* series = nullptr;
  snprintf(name, sizeof name, "/data/public/cheque_%i.bmp", 1);
  if (card::FileSize(name) > 0) series = "/data/public/cheque_%i.bmp";
  else {
    snprintf(name, sizeof name, "/data/public/report_%i.bmp", 1);
    if (card::FileSize(name) > 0) series = "/data/public/report_%i.bmp";
  }
  if (series) {
    for (int i = 1;; ++i) {
      snprintf(name, sizeof name, series, i);
      // The series ends at the first missing or empty number; files after a gap are not printed.
      if (card::FileSize(name) <= 0) break;
      if (!PrintBitmap(ui, name)) break;
      TakeBox(ui, false);
    }
    // A separate pass, so pages left unprinted after a stopped print are removed too. It ends at
    // the first missing number, not at an empty file.
    if (!keep) {
      for (int i = 1;; ++i) {
        snprintf(name, sizeof name, series, i);
        if (card::FileSize(name) < 0) break;
        card::Remove(name);
      }
    }
    card::Remove(kUniCheck);
    return;
  }
  std::string data;
  if (card::FileSize(kUniCheck) <= 0) return;
  if (!card::ReadFile(kUniCheck, &data)) return;
  unsigned pos = 0;
  // lastRead turns -1 once no further record parses; left counts the extra copies, which repeat
  // the last printed record. With one record and copies 2, the record prints, then the last text
  // prints again, the cashier is asked, and a yes prints it a third time.
  int lastRead = 0, left = copies;
  bool written = false;
  std::string last;
  for (;;) {
    bool extra = false;
    if (lastRead >= 0) {
      bool got = false;
      while (!got) {
        CardDocRecord rec{};
        int n = CardQueue_ParseDocRecord(data.data() + pos, static_cast<unsigned>(data.size() - pos), &rec);
        if (n < 0) { lastRead = -1; break; }
        pos += static_cast<unsigned>(n);
        // Records of other types or with an empty second text are stepped over, since pos has
        // already moved on.
        if ((rec.type == 218 || rec.type == 223) && rec.len2) {
          last.assign(rec.text2, rec.len2);
          KxCommand::CP1251toCP866(&last[0], static_cast<unsigned>(last.size()));
          if (!card::WriteSecret(kRtmp, last.data(), last.size())) {
            card::Box(ui, FR_BOX_QUESTION, T("ОШИБКА"), T("СБОЙ ПАМЯТИ ПРИ ПЕЧАТИ ЧЕКА"));
            card::Remove(kRtmp);
            if (!keep) card::Remove(kUniCheck);
            return;
          }
          written = got = true;
        }
      }
      if (!got) {
        // Ends here when no record was printable or no extra copy is wanted.
        if (!written || left <= 0) break;
        extra = true;
      }
    } else {
      extra = true;
    }
    if (!PrintSlipText(ui, static_cast<unsigned>(last.size()))) break;
    if (extra) --left;
    Header();
    if (lastRead >= 0 || left <= 0) {
      // The file can go after the first print because the remaining records are read from data in
      // memory.
      if (!keep) card::Remove(kUniCheck);
      TakeBox(ui, true);
    } else if (card::Box(ui, FR_BOX_QUESTION, T("ОШИБКА"), T("ЗАБЕРИТЕ ДОКУМЕНТ КАРТОЧНОГО МОДУЛЯ!\n\nПОВТОРИТЬ ПЕЧАТЬ?")) ==
               FR_NO) {
      break;
    }
    if (!(lastRead >= 0 || left > 0)) break;
  }
  card::Remove(kRtmp);
  if (!keep) card::Remove(kUniCheck);
}

void CardFile_PrintDocument(FrNotifier* ui, int copies, int keep) {
  // A missing file has size -1 and ends here too.
  if (card::FileSize(kCheckBmp) < 63) return;
  // Prints up to copies + 1 times: with 2 there are three prints, and a question follows each of
  // the first two. A no ends the loop early, and the removal after it covers that case.
  while (copies >= 0) {
    if (!PrintBitmap(ui, kCheckBmp)) break;
    if (copies == 0) {
      if (!keep) card::Remove(kCheckBmp);
      TakeBox(ui, false);
    } else if (card::Box(ui, FR_BOX_QUESTION, T("ОШИБКА"),
                         T("ЗАБЕРИТЕ ДОКУМЕНТ КАРТОЧНОГО МОДУЛЯ\n\nПОВТОРИТЬ ПЕЧАТЬ?")) == FR_NO) {
      break;
    }
    --copies;
  }
  if (!keep) card::Remove(kCheckBmp);
}

// The file-exchange driver: a card program run once per operation with the
// command words as its arguments, its answer in /data/tmp/e (CP866 lines)
// and its document in /data/tmp/check.bmp.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "KxCommand.h"
#include "card_internal.h"
#include "libpos.h"

namespace {

// Runs the card program as a child process and turns its answer file into output parameters,
// message boxes or a reply record. An operation builds the command words, Run stops the UI around
// RunProgram, and the answer is then read back and its fields picked by line number. Each run
// first deletes the previous answer and bitmap, so whatever is still needed from them must be
// taken before it. The name found by CardFile_Init stays in g_name and is also put into the
// replies of CardFile_ServeRequest.
const char kAnswer[] = "/data/tmp/e";
const char kCheckBmp[] = "/data/tmp/check.bmp";

char g_name[64];
// Text copies of the fields of the request being served, needed because the record is cleared
// before the reply is built. An empty string stands for a field that was absent or too long.
struct Served {
  char amount[16], tag13[16], tag12[64], tag14[32], tag26[16];
} g_req;

using Words = std::vector<std::string>;

// The run step: the program named by cortalyfn/kavret "program", started
// with execv and the words as its argument vector, waited for.  Nothing is
// run when no program is set.  The answer and the bitmap of an earlier run
// are removed first, so that a stale answer never approves a new operation.
void RunProgram(const Words& words) {
  // Both go before the program is looked up, so a run that never starts leaves no answer and reads
  // as failed.
  card::Remove(kAnswer);
  card::Remove(kCheckBmp);
  CardEnv* env = card::Env("card program");
  const char* prog = env ? env->KavretAttr("program") : nullptr;
  if (!prog || !*prog) {
    fprintf(stderr, "card: no card program is set, nothing run\n");
    return;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(prog));
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "card: cannot start the card program: %s\n", strerror(errno));
    return;
  }
  if (pid == 0) {
    execv(prog, argv.data());
    // _exit skips the exit handlers and stdio buffers inherited from the parent; 127 is the status
    // tested below.
    _exit(127);
  }
  int status = 0;
  // A signal may interrupt the wait; without the retry the answer could be read while the program
  // is still writing it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    fprintf(stderr, "card: the card program %s could not be started\n", prog);
}

void Run(FrNotifier* ui, const Words& words) {
  if (ui) ui->StopUi();
  RunProgram(words);
  if (ui) ui->StartUi();
}

// The answer's lines (LF ends a line, CR dropped, each cut at max bytes).
bool ReadLines(std::vector<std::string>* lines, unsigned max) {
  std::string data;
  lines->clear();
  if (!card::ReadFile(kAnswer, &data)) return false;
  std::string cur;
  for (size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    if (c == '\n') { lines->push_back(cur); cur.clear(); continue; }
    if (c == '\r') continue;
    // The excess of a long line is dropped up to its LF, so the lines after it keep their numbers.
    if (cur.size() < max) cur += c;
  }
  if (!cur.empty()) lines->push_back(cur);
  return true;
}

// Line 1: code and text (CP1251).
int FirstLine(const std::vector<std::string>& lines, std::string* text) {
  std::string l = lines.empty() ? std::string() : lines[0];
  if (!l.empty()) KxCommand::CP866toCP1251(&l[0], static_cast<unsigned>(l.size()));
  size_t comma = l.find(',');
  if (comma == std::string::npos) {
    *text = l;
    // An answer without a comma, or an empty one, has no code and counts as failed.
    return -1;
  }
  *text = l.substr(comma + 1);
  return atoi(l.substr(0, comma).c_str());
}

// Reads the answer's first line with its boxes: 0 success, else the code.
int Answer(FrNotifier* ui, std::vector<std::string>* lines, bool boxMissing = true) {
  if (!ReadLines(lines, 255)) {
    if (boxMissing) card::Box(ui, FR_BOX_NOTICE, T("ОТКЛОНЕНО"), T("ФАЙЛ ОТВЕТА КАРТОЧНОГО МОДУЛЯ НЕ НАЙДЕН"));
    return -1;
  }
  std::string text;
  int code = FirstLine(*lines, &text);
  if (code == 0) return 0;
  char box[400];
  snprintf(box, sizeof box, T("КОД %i\n%s"), code, text.c_str());
  card::Box(ui, FR_BOX_NOTICE, T("ОТКЛОНЕНО"), box);
  return code;
}

std::string Value(const std::vector<std::string>& lines, size_t number) {
  if (number == 0 || number > lines.size()) return {};
  std::string v = lines[number - 1];
  while (!v.empty() && static_cast<unsigned char>(v.back()) < 0x20) v.pop_back();
  return v;
}

// A value that is empty or too long leaves out as it was, so a caller that must not see old
// content clears it first.
void Put(char* out, unsigned size, const std::string& v) {
  if (out && !v.empty() && v.size() < size) memcpy(out, v.c_str(), v.size() + 1);
}

}  // namespace

void CardFile_ResetState() {
  g_name[0] = 0;
  memset(&g_req, 0, sizeof g_req);
}

const char* CardFile_GetName() { return g_name[0] ? g_name : nullptr; }

void CardFile_TrimLine(char* text) {
  if (!text) return;
  size_t n = strlen(text);
  while (n && static_cast<unsigned char>(text[n - 1]) < 0x20) text[--n] = 0;
}

int CardFile_Operation(FrNotifier* ui, const char* amount, int kind, int withReference, char* outAmount,
                       char* outText, char* reference, char* tag13Value, char* tag14Value) {
  if (outText) outText[0] = 0;
  char digits[24];
  Words w;
  bool ref = reference && *reference;
  if (kind == 0 && !withReference) w = {"1"};
  else if (kind == 0) w = {"8"};
  else if (kind == 2) w = {"3"};
  else {
    char text[160];
    snprintf(text, sizeof text, T("Операция код %i (%i) не поддерживается карточным модулем"), kind, withReference);
    card::Box(ui, FR_BOX_NOTICE, T("ВНИМАНИЕ"), text);
    return -1;
  }
  if (!card::AmountDigits(amount, digits, sizeof digits)) {
    fprintf(stderr, "card: amount \"%s\" is not a decimal\n", amount ? amount : "");
    return -1;
  }
  // With kind 0, withReference 1, amount "250.00" and reference "123" the words become 8 25000 0
  // 123.
  w.push_back(digits);
  if ((kind == 0 && withReference) || (kind == 2 && ref)) {
    w.push_back("0");
    w.push_back(reference ? reference : "");
  }
  Run(ui, w);
  std::vector<std::string> lines;
  int code = Answer(ui, &lines);
  if (code != 0) return code;
  if (tag14Value) tag14Value[0] = 0;
  std::string oldRef = reference ? reference : "";
  if (reference) reference[0] = 0;
  if (outAmount && amount) snprintf(outAmount, 24, "%s", amount);
  Put(outText, 32, Value(lines, 2));
  Put(tag13Value, 16, Value(lines, 4));
  Put(tag14Value, 16, Value(lines, 10));
  Put(reference, 64, Value(lines, 11));
  (void)oldRef;
  return 0;
}

int CardFile_Cancel(FrNotifier* ui, const char* amount, const char* reference) {
  char digits[24];
  if (!card::AmountDigits(amount, digits, sizeof digits)) return -1;
  std::string ref = reference ? reference : "";
  if (ref.empty()) {
    std::vector<std::string> lines;
    std::string text;
    if (!ReadLines(&lines, 255) || FirstLine(lines, &text) != 0) return -1;
    ref = Value(lines, 4);
  }
  Words w = {"13", digits};
  if (!ref.empty()) w.push_back(ref);
  Run(ui, w);
  std::vector<std::string> lines;
  if (card::FileSize(kAnswer) < 0) return -1;
  return Answer(ui, &lines);
}

int CardFile_RunCode(FrNotifier* ui, int code, char* out, unsigned outSize) {
  Run(ui, {std::to_string(code)});
  std::vector<std::string> lines;
  int res = Answer(ui, &lines);
  if (res != 0) return res;
  std::string text;
  FirstLine(lines, &text);
  if (out && text.size() < outSize) {
    memcpy(out, text.c_str(), text.size() + 1);
    CardFile_TrimLine(out);
  }
  return 0;
}

int CardFile_Init(FrNotifier* ui) {
  g_name[0] = 0;
  // A slip left over must be offered before the run below, since that run deletes the bitmap.
  // Without a notifier Box answers no and the slip is lost.
  if (card::FileSize(kCheckBmp) >= 63 &&
      card::Box(ui, FR_BOX_QUESTION, T("ВНИМАНИЕ"), T("ОБНАРУЖЕН НЕРАСПЕЧАТАННЫЙ КАРТОЧНЫЙ СЛИП!\n\nНАПЕЧАТАТЬ?")) == FR_YES)
    CardFile_PrintDocument(ui, 0, 0);
  return CardFile_RunCode(ui, 40726, g_name, sizeof g_name);
}

void CardFile_Service(FrNotifier* ui) {
  // Without words the program gets only its own name. The old bitmap is removed first, so a bitmap
  // found afterwards comes from this run.
  Run(ui, {});
  CardFile_PrintDocument(ui, 0, 0);
}
void CardFile_MakeTotal(FrNotifier* ui) {
  Run(ui, {});
  CardFile_PrintDocument(ui, 0, 0);
}
void CardFile_Report(FrNotifier* ui, int full) {
  Run(ui, {std::to_string(full)});
  CardFile_PrintDocument(ui, 0, 0);
}
void CardFile_PrintLastDocument(FrNotifier* ui) {
  if (ui) { ui->StopUi(); ui->StartUi(); }
  CardFile_PrintDocument(ui, 0, 0);
}

// Serves a request by running the program, then rewrites the same record as the reply. 0 means a
// reply was built, even for a declined operation; -1 means the request was refused or no answer
// could be read, and the record is then unchanged.
int CardFile_ServeRequest(FrNotifier* ui, SAproto* r) {
  if (!ui || !r) return -1;
  card::Remove(kAnswer);
  unsigned n = 0;
  const uint8_t* cur = r->GetField(4, &n);
  if (cur && n && (n < 3 || memcmp(cur, "643", 3) != 0)) return -1;
  memset(&g_req, 0, sizeof g_req);
  card::CopyField(*r, 0, g_req.amount, sizeof g_req.amount);
  card::CopyField(*r, 13, g_req.tag13, sizeof g_req.tag13);
  card::CopyField(*r, 12, g_req.tag12, sizeof g_req.tag12);
  card::CopyField(*r, 14, g_req.tag14, sizeof g_req.tag14);
  card::CopyField(*r, 26, g_req.tag26, sizeof g_req.tag26);
  // the amount goes to the program as digits only
  for (const char* p = g_req.amount; *p; ++p)
    if (*p < '0' || *p > '9') return -1;
  std::string amount = g_req.amount;
  int code = r->GetInt(25), sub = r->GetInt(65);
  Words w;
  // The reference goes in as "0" and tag 12, and tag 14 only follows a tag 12: code 4 with 25000,
  // "123" and "A1" runs 8 25000 0 123 A1.
  auto byRef = [&](const char* first) {
    w = {first, amount};
    if (g_req.tag12[0]) {
      w.push_back("0");
      w.push_back(g_req.tag12);
      if (g_req.tag14[0]) w.push_back(g_req.tag14);
    }
  };
  switch (code) {
    case 1: w = {"1", amount}; break;
    case 4: byRef("8"); break;
    case 15: w = {"17", amount}; break;
    case 16: byRef("18"); break;
    case 29:
      w = {"3", amount};
      if (g_req.tag12[0]) { w.push_back("0"); w.push_back(g_req.tag12); }
      break;
    case 53:
      w = {"13", amount};
      if (g_req.tag13[0]) w.push_back(g_req.tag13);
      break;
    case 59: w = {"7"}; break;
    case 63:
      if (sub == 21) w = {"9", "1"};
      else if (sub == 20) w = {"9", "0"};
      else if (sub == 40) w = {"11"};
      else return -1;
      break;
    default: return -1;
  }
  Run(ui, w);
  std::vector<std::string> lines;
  // Read without Answer, so a decline raises no box here and travels in the record instead.
  if (!ReadLines(&lines, 254)) return -1;
  r->Clear();
  char t[16];
  snprintf(t, sizeof t, "%i", code);
  r->AddText(25, t);
  if (code == 1 || code == 4 || code == 15 || code == 16 || code == 29 || code == 53) r->AddText(0, g_req.amount);
  if (code == 63) {
    snprintf(t, sizeof t, "%i", sub);
    r->AddText(65, t);
  }
  std::string l1 = lines.empty() ? std::string() : lines[0];
  if (!l1.empty()) KxCommand::CP866toCP1251(&l1[0], static_cast<unsigned>(l1.size()));
  size_t comma = l1.find(',');
  // Stays -1 when the first line has no comma; the reply then reports failure and lacks tags 15
  // and 19.
  int result = -1;
  if (comma != std::string::npos) {
    std::string codeText = l1.substr(0, comma);
    r->AddText(15, codeText.c_str());
    r->AddText(19, l1.substr(comma + 1).c_str());
    result = atoi(codeText.c_str());
  }
  if (code == 63) {
    snprintf(t, sizeof t, "%i", result);
    r->AddText(67, t);
  }
  if (g_req.tag26[0]) r->AddText(26, g_req.tag26);
  if (result == 0) {
    if (code != 63) r->AddText(39, "1");
    static const int tags[12] = {0, 0, 10, 11, 13, 26, 63, 62, 27, 6, 14, 12};
    for (size_t line = 2; line <= 11 && line <= lines.size(); ++line) {
      std::string v = Value(lines, line);
      if (v.empty()) continue;
      if (line == 3) {
        if (v.size() < 5) continue;
        // Swaps the two-character groups around a separator: "31/12" becomes "1231".
        v = v.substr(3, 2) + v.substr(0, 2);
      }
      // AddText appends, so without this a second tag 26 would follow the one copied from the
      // request.
      if (line == 5 && g_req.tag26[0]) continue;
      if (line == 6) KxCommand::CP866toCP1251(&v[0], static_cast<unsigned>(v.size()));
      r->AddText(static_cast<unsigned>(tags[line]), v.c_str());
    }
  } else if (code != 63) {
    r->AddText(39, "0");
  }
  char sn[64] = {0};
  if (sys_get_sn(sn, sizeof sn) && sn[0]) r->AddText(24, sn);
  if (g_name[0]) r->AddText(28, g_name);
  return 0;
}

// The Sendy payment service client.
#include "sendy.h"

#include <fcntl.h>
#include <mxml.h>
#include <ne_request.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "KxCommand.h"
#include "client_http.h"
#include "client_proto.h"
#include "fiscal.h"
#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "libpos.h"
#include "money.h"
#include "pay_common.h"
#include "scanner.h"
#include "settings.h"
#include "uihelp.h"
#include "zuForm.h"
#include "zuInput.h"
#include "zuMenu.h"
#include "zuMultiLine.h"
#include "zuUI.h"
#include "zuext_msgbox.h"
#include "zuext_util.h"

namespace {

// Builds signed JSON requests, posts them over https and turns the answers into dialogs, a printed
// status or a payment result. Sendy_Request is the single way out: it adds the terminal's uid,
// signs the body, hands signature and timeout to headers() through the shared state g, and leaves
// the service's code in g.lastErrno. An answer of 405 raises g.refresh, which refreshIfAsked()
// turns into a settings request before the next operation. Sendy_Activate has to come first on a
// terminal, because it stores the uid and the private key that later requests read.
const char kTitle[] = "ОШИБКА SENDY";
const char kAttention[] = "ВНИМАНИЕ";
constexpr unsigned short kBoxError = ZUEXT_MB_OK | ZUEXT_MB_ALERT;
// Sendy_PayByScan sleeps this long before it asks again. It gives up at the fourth counted
// attempt, so the sleeps add up to at most 40 seconds, besides the time of the requests.
constexpr unsigned kBusyWaitMs = 10000;

struct State {
  // -1 means that no answer with an integer Errno arrived, which covers missing settings, a failed
  // signature and a network failure as well.
  int lastErrno = -1;
  bool refresh = false;
  // This text and the signature must be filled before Post, since headers() takes both from here
  // and ignores its own argument.
  char timeoutText[16] = {};
  std::string signature;
  // The scanned code, at most 31 characters and the terminator; written by scanCallback and read
  // after the form has closed.
  char code[32] = {};
};
State g;

// The form and menu classes and the printer path take single-byte text, while the literals and the
// JSON here are UTF-8. The buffer is zero-filled and never empty, so the result is terminated even
// for an empty string.
std::string cp1251(const std::string& utf8) {
  std::vector<char> out(utf8.size() * 2 + 2, '\0');
  zuext_Utf8toWin1251Text(utf8.c_str(), out.data(), out.size());
  return out.data();
}

// A file that can't be opened gives the same empty string as an empty file; the callers treat both
// as a failure.
std::string readFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

// The signature of body with the private key file: Base64 of the DER ECDSA
// signature; "" on any failure.
std::string sign(const std::string& body) {
  std::string pem = readFile(kkt::path(SENDY_PRIVATE_KEY_FILE));
  if (pem.empty()) return {};
  // The BIO reads pem's memory without copying it, so pem may be wiped only after the key is
  // parsed and the BIO freed.
  BIO* bio = BIO_new_mem_buf(pem.data(), (int)pem.size());
  EVP_PKEY* key = bio != nullptr ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  OPENSSL_cleanse(pem.data(), pem.size());
  if (key == nullptr) return {};
  std::string out;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t len = 0;
  // The final step runs twice: with a null buffer it reports the largest possible size, then it
  // writes the signature and sets len to the real one. A DER signature varies in length: for a
  // P-256 key the first call gives 72, the second often 70 or 71, so len and not sig.size() goes
  // to Base64.
  if (ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
      EVP_DigestSignUpdate(ctx, body.data(), body.size()) == 1 && EVP_DigestSignFinal(ctx, nullptr, &len) == 1) {
    std::vector<unsigned char> sig(len);
    if (EVP_DigestSignFinal(ctx, sig.data(), &len) == 1) out = pay::Base64(sig.data(), len);
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return out;
}

// Called back while Post builds the request. X-Signature belongs to the body signed just before,
// so g.signature must not change between sign() and Post.
void headers(ne_request* req, void*) {
  ne_add_request_header(req, "Content-Type", "application/json");
  ne_add_request_header(req, "X-Signature", g.signature.c_str());
  ne_add_request_header(req, "Accept-Language", "ru");
  ne_add_request_header(req, "X-Timeout", g.timeoutText);
}

json_object* newRequest(const char* name) {
  json_object* o = json_object_new_object();
  json_object_object_add(o, "Request", json_object_new_string(name));
  return o;
}

// Only a JSON true counts: a missing member, a null object, the number 1 or the string "true" all
// give false.
bool boolMember(json_object* o, const char* key) {
  json_object* v = nullptr;
  return o != nullptr && json_object_object_get_ex(o, key, &v) && json_object_is_type(v, json_type_boolean) &&
         json_object_get_boolean(v);
}

// A member of another type gives the fallback too, so "5" in quotes reads as 0 by default.
long long intMember(json_object* o, const char* key, long long fallback = 0) {
  json_object* v = nullptr;
  if (o == nullptr || !json_object_object_get_ex(o, key, &v) || !json_object_is_type(v, json_type_int)) return fallback;
  return json_object_get_int64(v);
}

std::string strMember(json_object* o, const char* key) {
  char buf[256];
  pay::CopyMember(o, key, buf, sizeof buf);
  return buf;
}

// The status refresh asked for by a 405 answer.
void refreshIfAsked() {
  if (!g.refresh) return;
  // Cleared before the call, because the status request may itself be answered with 405 and raise
  // the flag again. That one then waits for the next operation instead of looping here.
  g.refresh = false;
  Sendy_Status(nullptr);
}

// Shows a form that was already added to the UI and returns its state, or -1 when showing or
// waiting fails. The state is cleared first so that a form shown repeatedly can't return its
// previous result. The reset also clears inputs, which is why Sendy_Activate repeats these steps
// itself.
int run(zuForm* form, zuShowCallback callback) {
  form->Reset();
  form->SetState(ZU_RESULT_NONE);
  int shown = zuUI::Show(form, callback);
  if (shown < ZU_RESULT_CANCEL || zuUI::WaitEndModal() != 0) return -1;
  return form->GetState();
}

// The 0 key closes the status form with 100, the value on which Sendy_Status starts printing.
int printKey(zuEvent* e, intptr_t) {
  if (e == nullptr || e->keyCode != '0') return 0;
  e->handled = 1;
  return 100;
}

int scanCallback(zuEvent*, intptr_t) {
  if (Scanner_GetState() != 1) return 0;
  // Cutting at 31 characters fits the buffer and still leaves an overlong code recognisable: 40
  // characters become 31, which fails the later check for 26.
  snprintf(g.code, sizeof g.code, "%.31s", Scanner_GetBuffer());
  return 1;
}

void printStatus(zuUI* ui, const std::string& textUtf8) {
  pay::Box(ui, "ПОДОЖДИТЕ", "ИДЕТ ПEЧАТЬ ИНФОРМАЦИИ", ZUEXT_MB_NOWAIT);
  // This flag decides on which side of the text the header goes: before it when the bit is set,
  // otherwise after it.
  bool first = (FR_GetParamFlags() & 0x10) != 0;
  auto header = [] {
    KxCommand h;
    if (h.CmdPrintHeader() > 0) FR_RunCommand(nullptr, h, 5000);
  };
  if (first) header();
  std::string title = cp1251("ИНФОРМАЦИЯ:\n");
  // Converted in place, which works because both code pages use one byte per character and the
  // size stays the same.
  KxCommand::CP1251toCP866(title.data(), (unsigned)title.size());
  KX_PRN_ANSWER a{};
  FR_PrintData(title.data(), (unsigned)title.size(), 3000, &a);
  std::string body = cp1251(textUtf8);
  KxCommand::CP1251toCP866(body.data(), (unsigned)body.size());
  FR_PrintData(body.data(), (unsigned)body.size(), 5000, &a);
  if (!first) header();
}

}  // namespace

// Returns the caller's buffer, so the call can stand directly as an argument; a null or zero-sized
// buffer gives an empty literal. Code 0 gets a general text without a number. A code with no text,
// such as 404, still shows its number, and 650 gives the number with the receipt error text.
const char* Sendy_ErrorText(int code, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return "";
  if (code == 0) {
    snprintf(buffer, size, "%s", "ПРОИЗОШЛА ОШИБКА");
    return buffer;
  }
  const char* text = "";
  switch (code) {
    case 300: text = "ОШИБКА ПРИ АКТИВАЦИИ POS ТЕРМИНАЛА. НЕПРАВИЛЬНЫЙ НОМЕР ИЛИ КОД АКТИВАЦИИ."; break;
    case 301: text = "POS ТЕРМИНАЛ УЖЕ АКТИВИРОВАН"; break;
    case 302: text = "POS ТЕРМИНАЛ ЗАБЛОКИРОВАН"; break;
    case 303: text = "POS ТЕРМИНАЛ ДЕАКТИВИРОВАН. ЗАПРОСИТЕ АКТИВАЦИЮ ТЕРМИНАЛА."; break;
    case 304: text = "АКТИВАЦИЯ ЗАБЛОКИРОВАНА. СГЕНЕРИРУЙТЕ НОВЫЙ КОД АКТИВАЦИИ."; break;
    case 400: text = "СИНТАКСИЧЕСКАЯ ОШИБКА ЗАПРОСА"; break;
    case 401: text = "ТЕРМИНАЛ НЕ НАЙДЕН ИЛИ НЕ АВТОРИЗОВАН"; break;
    case 403: text = "ТЕРМИНАЛ ВРЕМЕННО ЗАБЛОКИРОВАН"; break;
    case 405: text = "ЗАПРОС НЕ РАЗРЕШЁН ДЛЯ ТЕРМИНАЛА"; break;
    case 408: text = "ТАЙМ-АУТ ЗАПРОСА"; break;
    case 429: text = "ОГРАНИЧЕНИЕ НА ЧИСЛО ЗАПРОСОВ С ТЕРМИНАЛА"; break;
    case 500: text = "ВНУТРЕННЯЯ ОШИБКА СЕРВЕРА"; break;
    case 503: text = "СЕРВЕР ВРЕМЕННО НЕДОСТУПЕН"; break;
    default:
      if (code >= 600 && code <= 699) text = "ОШИБКА ЧЕКА";
      else if (code >= 700 && code <= 799) text = "ОШИБКА ТРАНЗАКЦИИ";
  }
  snprintf(buffer, size, "ОШИБКА %i\n%s", code, text);
  return buffer;
}

void Sendy_SetFlag() { g.refresh = true; }
int Sendy_LastErrno() { return g.lastErrno; }
void Sendy_Reset() { g = State{}; }

// Returns the parsed answer when Errno is 0, and the caller must release it; otherwise null, with
// the reason in g.lastErrno. The request stays the caller's to release, but gains a Subject
// member. A null ui suppresses the box for an error code of the service.
json_object* Sendy_Request(zuUI* ui, json_object* request) {
  g.lastErrno = -1;
  mxml_node_t* n = Settings_GetNode("cortalyfn/sendy");
  const char* server = n != nullptr ? mxmlElementGetAttr(n, "server") : nullptr;
  const char* uid = n != nullptr ? mxmlElementGetAttr(n, "uid") : nullptr;
  if (n == nullptr || server == nullptr || !server[0] || uid == nullptr || !uid[0]) {
    pay::Box(ui, kTitle,
             n == nullptr ? "НЕТ СЕКЦИИ НАСТРОЕК SENDY"
             : server == nullptr || !server[0] ? "СЕРВЕР SENDY НЕ НАСТРОЕН"
                                               : "НЕ УСТАНОВЛЕН UID ТЕРМИНАЛА SENDY",
             kBoxError);
    return nullptr;
  }
  // the service is reached over https only
  if (strncmp(server, "https://", 8) != 0) {
    pay::Box(ui, kTitle, "АДРЕС СЕРВЕРА SENDY ДОЛЖЕН БЫТЬ HTTPS", kBoxError);
    return nullptr;
  }
  const char* t = mxmlElementGetAttr(n, "timeout");
  char* end = nullptr;
  unsigned long timeout = t != nullptr ? strtoul(t, &end, 10) : 10;
  // The whole text must be a number from 1 to 600, otherwise 10 seconds apply: "30" gives 30,
  // while "30s", "0", "601" and an empty value give 10.
  if (t == nullptr || end == t || *end != '\0' || timeout == 0 || timeout > 600) timeout = 10;
  // Copied so that the request no longer depends on the settings tree once the link is being
  // brought up.
  std::string serverCopy = server, uidCopy = uid;

  int link = pay::LinkUp(ui);
  if (link < 0) return nullptr;
  json_object* answer = nullptr;
  ClientProto* client = Client_Open(nullptr, serverCopy.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    (uint32_t)timeout * 1000u);
  // The cast gives null both for a failed open and for a client of another kind, so one branch
  // handles both; deleting null does nothing. From here on each exit must also release the link.
  auto* http = dynamic_cast<ClientHttp*>(client);
  if (http == nullptr) {
    delete client;
    pay::NetworkError(ui);
    pay::LinkRelease(link);
    return nullptr;
  }
  http->SetTimeout((unsigned)timeout);
  json_object_object_add(request, "Subject", json_object_new_string(uidCopy.c_str()));
  // The body is serialised once and the same bytes are signed and posted. Serialising again after
  // a change to the request would make the signature not match.
  std::string body = json_object_to_json_string_ext(request, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
  snprintf(g.timeoutText, sizeof g.timeoutText, "%u", (unsigned)timeout);
  g.signature = sign(body);
  if (g.signature.empty()) {
    pay::Box(ui, kTitle, "НЕ УДАЛОСЬ ПОДПИСАТЬ ЗАПРОС", kBoxError);
  } else {
    char* text = nullptr;
    int r = http->Post(nullptr, nullptr, body.c_str(), &text, headers, nullptr);
    if (r != 0) {
      pay::NetworkError(ui);
    } else {
      json_object* root = text != nullptr ? json_tokener_parse(text) : nullptr;
      json_object* e = nullptr;
      if (root != nullptr && json_object_is_type(root, json_type_object) && json_object_object_get_ex(root, "Errno", &e) &&
          json_object_is_type(e, json_type_int)) {
        g.lastErrno = json_object_get_int(e);
        // A 405 is remembered even when the caller shows no error, so that the next
        // refreshIfAsked() asks for the settings.
        if (g.lastErrno == 405) g.refresh = true;
        if (g.lastErrno == 0) {
          answer = root;
          // Ownership passes to answer; with root null, the release below doesn't free the object
          // being returned.
          root = nullptr;
        } else if (ui != nullptr) {
          char error[1024];
          // The service's own error text takes precedence; the built-in table serves when it is
          // missing or empty.
          if (!pay::CopyMember(root, "Error", error, sizeof error) || !error[0])
            Sendy_ErrorText(g.lastErrno, error, sizeof error);
          pay::Box(ui, kTitle, error, kBoxError);
        }
      } else {
        char error[64];
        pay::Box(ui, kTitle, Sendy_ErrorText(0, error, sizeof error), kBoxError);  // no answer of the service's form
      }
      if (root != nullptr) json_object_put(root);
    }
    delete[] text;
  }
  delete client;
  pay::LinkRelease(link);
  return answer;
}

// With a null ui the settings are requested and the answer is dropped, which is how
// refreshIfAsked() uses it. With a ui the answer becomes a text that can be viewed and printed.
void Sendy_Status(zuUI* ui) {
  json_object* req = newRequest("pos/service/settings");
  json_object* a = Sendy_Request(ui, req);
  json_object_put(req);
  if (a == nullptr) {
    pay::Box(ui, kTitle, "НЕ УДАЛОСЬ ПОЛУЧИТЬ СТАТУС", kBoxError);
    return;
  }
  if (ui == nullptr) {
    json_object_put(a);
    return;
  }
  auto yes = [](bool b) { return std::string(b ? "Да" : "Нет"); };
  // Values below 1 mean no limit, and so does a missing member, since intMember gives 0 for it.
  auto limit = [](long long v) { return v < 1 ? std::string("не ограничен") : std::to_string((unsigned)v); };
  // These four belong to a and are not released separately. Their values are copied into t before
  // a is released. The member readers used on cur, lim and al accept a missing section.
  json_object* cur = pay::ObjectMember(a, "Currency");
  json_object* lim = pay::ObjectMember(a, "Limits");
  json_object* al = pay::ObjectMember(a, "Allowed");
  json_object* d = pay::ObjectMember(a, "Description");
  std::string t;
  t += "Сер.номер: " + strMember(a, "Serial") + "\n";
  t += "QR: " + strMember(a, "QR") + "\n";
  t += "Статический ID: " + yes(boolMember(a, "Static")) + "\n";
  t += "Валюта: " + strMember(cur, "Brief") + "\n";
  t += "Мин. платёж: " + limit(intMember(lim, "Minimum")) + "\n";
  t += "Макс. платёж: " + limit(intMember(lim, "Maximum")) + "\n";
  t += "Последний номер чека: " + std::to_string((int)intMember(a, "Invoice")) + "\n";
  t += "Текущая сессия: " + std::to_string((int)intMember(a, "Session")) + "\n";
  t += "Платежи онлайн: " + yes(boolMember(al, "Online")) + "\n";
  t += "Платежи оффлайн: " + yes(boolMember(al, "Offline")) + "\n";
  t += "Возврат средств: " + yes(boolMember(al, "Refund")) + "\n";
  t += "Отмена платежа: " + yes(boolMember(al, "Reversal")) + "\n";
  t += "Платежи интернет: " + yes(boolMember(al, "Internet")) + "\n";
  t += "Юр. лицо: " + strMember(d, "Business") + "\n";
  t += "Название ТСП: " + strMember(d, "Shop") + "\n";
  t += "Адрес ТСП: " + strMember(d, "Address") + "\n";
  t += "Телефон ТСП: " + strMember(d, "Phone") + "\n";
  json_object_put(a);
  if (t.size() > 2047) {
    // Cuts to at most 2047 bytes without splitting a UTF-8 character. The loop steps back while
    // the first dropped byte is a continuation byte: if a two-byte letter starts at 2046, n moves
    // from 2047 to 2046 and the whole letter goes.
    size_t n = 2047;
    while (n > 0 && ((unsigned char)t[n] & 0xC0) == 0x80) --n;
    t.resize(n);
  }
  zuForm* f = LoadDialog(ui, "sendy_dlg_info.xml");
  if (f == nullptr) return;
  if (auto* m = dynamic_cast<zuMultiLine*>(f->GetByName("info"))) m->SetValue(cp1251(t).c_str());
  if (zuUI::Add(f) < 0) {
    // A form that couldn't be added is still owned here; once added, it is given up through
    // zuUI::Del.
    delete f;
    return;
  }
  int state = run(f, printKey);
  zuUI::Del(f);
  if (state == 100) printStatus(ui, t);
}

void Sendy_Activate(zuUI* ui) {
  mxml_node_t* n = Settings_GetNode("cortalyfn/sendy");
  if (n == nullptr) return;
  refreshIfAsked();
  json_object* req = newRequest("pos/service/settings");
  // A probe without error boxes: failure is the expected result on a terminal not yet activated,
  // and a good answer means there is nothing to do.
  json_object* a = Sendy_Request(nullptr, req);
  json_object_put(req);
  if (a != nullptr) {
    json_object_put(a);
    pay::Box(ui, kTitle, "ТЕРМИНАЛ УЖЕ АКТИВЕН", kBoxError);
    return;
  }
  zuForm* f = LoadDialog(ui, "sendy_dlg_activate.xml");
  if (f == nullptr) return;
  if (zuUI::Add(f) < 0) {
    delete f;
    return;
  }
  auto* uidIn = dynamic_cast<zuInput*>(f->GetByName("uid"));
  auto* secIn = dynamic_cast<zuInput*>(f->GetByName("secret"));
  const char* uid0 = mxmlElementGetAttr(n, "uid");
  std::string uid = uid0 != nullptr ? uid0 : "", secret;
  for (;;) {
    // shown again as the cashier left it (a reset clears the inputs)
    f->Reset();
    // The values go in between the reset and the show, so a rejected entry can be corrected
    // instead of typed again.
    if (uidIn != nullptr) uidIn->SetValue(uid.c_str());
    if (secIn != nullptr) secIn->SetValue(secret.c_str());
    f->SetState(ZU_RESULT_NONE);
    int shown = zuUI::Show(f, nullptr);
    int state = shown < ZU_RESULT_CANCEL || zuUI::WaitEndModal() != 0 ? -1 : f->GetState();
    if (state != ZU_RESULT_OK) {
      zuUI::Del(f);
      return;
    }
    uid = uidIn != nullptr && uidIn->GetValue() != nullptr ? uidIn->GetValue() : "";
    secret = secIn != nullptr && secIn->GetValue() != nullptr ? secIn->GetValue() : "";
    if (uid.size() != 16) {
      pay::Box(ui, kTitle, "НОМЕР ТЕРМИНАЛА ДОЛЖЕН СОДЕРЖАТЬ 16 ЦИФР", kBoxError);
      continue;
    }
    if (secret.size() != 8) {
      pay::Box(ui, kTitle, "СЕКРЕТНЫЙ КОД ДОЛЖЕН СОДЕРЖАТЬ 8 ЦИФР", kBoxError);
      continue;
    }
    break;
  }
  zuUI::Del(f);
  // Saved before the activation request, because Sendy_Request takes the Subject from the settings
  // and not from this function. Cancelling the form returns earlier and leaves the settings and
  // keys as they were.
  Settings_SetAttr("cortalyfn/sendy", "uid", uid.c_str());
  Settings_Save();
  // the key pair: the private key 0600, both written atomically
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  bool ok = key != nullptr;
  std::string pubBody;
  if (ok) {
    BIO* priv = BIO_new(BIO_s_mem());
    BIO* pub = BIO_new(BIO_s_mem());
    ok = priv != nullptr && pub != nullptr && PEM_write_bio_PrivateKey(priv, key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
         PEM_write_bio_PUBKEY(pub, key) == 1;
    if (ok) {
      char* p = nullptr;
      long pl = BIO_get_mem_data(priv, &p);
      // p points into the BIO's own memory, so the file must be written before BIO_free. The
      // private key goes first, and the public one is written only if that succeeded.
      ok = pay::WriteFileAtomic(kkt::path(SENDY_PRIVATE_KEY_FILE).c_str(), p, (size_t)pl, 0600) == 0;
      if (ok) {
        long ql = BIO_get_mem_data(pub, &p);
        ok = pay::WriteFileAtomic(kkt::path(SENDY_PUBLIC_KEY_FILE).c_str(), p, (size_t)ql, 0644) == 0;
      }
    }
    BIO_free(priv);
    BIO_free(pub);
    EVP_PKEY_free(key);
  }
  if (ok) {
    // the public key file read back: its Base64 lines between the markers
    std::string pem = readFile(kkt::path(SENDY_PUBLIC_KEY_FILE));
    size_t first = pem.find('\n');
    size_t last = pem.rfind("-----END");
    if (first != std::string::npos && last != std::string::npos && last > first) {
      // Takes what lies after the first line break and before the end marker, without line breaks.
      // For "H\nAB\nCD\n-----END" first is 1 and last is 8, so six characters are taken and "ABCD"
      // remains.
      for (char c : pem.substr(first + 1, last - first - 1))
        if (c != '\n' && c != '\r') pubBody += c;
    }
    ok = !pubBody.empty();
  }
  if (!ok) {
    pay::Box(ui, kTitle, "НЕ УДАЛОСЬ СОЗДАТЬ КЛЮЧИ", kBoxError);
    return;
  }
  // The probe above may have been answered with 405 and raised the flag. From here on sign() reads
  // the new private key, so the activation request is signed with the key whose public half it
  // carries.
  refreshIfAsked();
  req = newRequest("pos/service/activate");
  json_object_object_add(req, "Secret", json_object_new_string(secret.c_str()));
  json_object_object_add(req, "Key", json_object_new_string(pubBody.c_str()));
  json_object_object_add(req, "Serial", json_object_new_string(FR_GetSerialNo() != nullptr ? FR_GetSerialNo() : ""));
  a = Sendy_Request(ui, req);
  json_object_put(req);
  OPENSSL_cleanse(secret.data(), secret.size());
  if (a != nullptr) {
    json_object_put(a);
    pay::Box(ui, kAttention, "АКТИВАЦИЯ ВЫПОЛНЕНА", ZUEXT_MB_OK);
  }
}

void Sendy_ServiceMenu(zuUI* ui) {
  int selected = 1;
  for (;;) {
    // A new menu is built on each pass and removed before the chosen action runs, so the action's
    // own forms don't open on top of it.
    auto* menu = new zuMenu(cp1251("СЕРВИС SENDY").c_str(), nullptr, 0);
    menu->SetOption(0x600E);
    menu->AddItem(cp1251("АКТИВАЦИЯ").c_str(), nullptr, 0, 0);
    menu->AddItem(cp1251("СТАТУС").c_str(), nullptr, 0, 0);
    if (zuUI::Add(menu) < 0) {
      delete menu;
      return;
    }
    // run() resets the menu: the entry chosen last is selected by that reset
    menu->SelectOnReset((unsigned short)(selected - 1));
    int state = run(menu, nullptr);
    // Read before zuUI::Del, after which the menu must not be used.
    selected = (int)menu->GetSelected();
    zuUI::Del(menu);
    if (state != ZU_RESULT_OK) return;
    if (selected == 1) Sendy_Activate(ui);
    else if (selected == 2) Sendy_Status(ui);
  }
}

// Returns 0 once the service confirms the payment, otherwise -1 with the outputs untouched. Only
// the operation with both kinds zero is supported. The work goes in order: scan, check of code and
// amount, then a loop that looks up the invoice and pays it if it is unknown.
int Sendy_PayByScan(zuUI* ui, const char* amount, int kind1, int kind2, char* amountOut, char* reference) {
  if (kind1 != 0 || kind2 != 0) {
    pay::Box(ui, kTitle, "ОПЕРАЦИЯ НЕ ПОДДЕРЖИВАЕТСЯ", kBoxError);
    return -1;
  }
  memset(g.code, 0, sizeof g.code);
  zuForm* f = LoadDialog(ui, "sendy_dlg_scan.xml");
  if (f == nullptr) return -1;
  if (zuUI::Add(f) < 0) {
    delete f;
    return -1;
  }
  int state;
  for (;;) {
    // Cleared before each showing so that an earlier scan can't be taken as this customer's code.
    Scanner_Clear();
    Scanner_Enable();
    state = run(f, scanCallback);
    Scanner_Disable();
    // 1 comes from scanCallback and -1 from a form that failed to show or was not waited for;
    // another state shows the form again.
    if (state == -1 || state == 1) break;
  }
  zuUI::Del(f);
  if (state != 1) return -1;
  size_t len = strlen(g.code);
  bool digits = len == 26;
  for (size_t i = 0; digits && i < len; ++i) digits = g.code[i] >= '0' && g.code[i] <= '9';
  if (!digits) {
    pay::Box(ui, kTitle, "НЕПРАВИЛЬНЫЙ ФОРМАТ КОДА", kBoxError);
    return -1;
  }
  // the amount in kopecks (two fraction digits first)
  char sum[40];
  // A text that doesn't fit the buffer is refused instead of being cut to a different amount.
  if (amount == nullptr || snprintf(sum, sizeof sum, "%s", amount) >= (int)sizeof sum ||
      Dec_SetScale(sum, sizeof sum, 2) != 0) {
    pay::Box(ui, kTitle, "НЕВЕРНАЯ СУММА", kBoxError);
    return -1;
  }
  // The sign is read before Dec_DigitsOnly removes it, or a negative amount would pass as
  // positive. For example, "12.5" becomes "12.50", then "1250", which is 1250 kopecks. The limit
  // of 17 digits keeps the number within long long.
  bool negative = strchr(sum, '-') != nullptr;
  Dec_DigitsOnly(sum);
  long long kopecks = strtoll(sum, nullptr, 10);
  if (negative || kopecks <= 0 || strlen(sum) > 17) {
    pay::Box(ui, kTitle, "НЕВЕРНАЯ СУММА", kBoxError);
    return -1;
  }
  // the invoice number of the local time, byte by byte
  time_t now = pos_time();
  struct tm lt{};
  localtime_r(&now, &lt);
  // Seconds take the lowest byte and the two-digit year the highest, so 14:07:09 gives the low
  // three bytes 0x0E0709. The number is made once, before the loop: a retry must ask about the
  // same invoice, or an earlier payment would not be found.
  unsigned long long invoice = (unsigned long long)lt.tm_sec | (unsigned long long)lt.tm_min << 8 |
                               (unsigned long long)lt.tm_hour << 16 | (unsigned long long)lt.tm_mday << 24 |
                               (unsigned long long)(lt.tm_mon + 1) << 32 | (unsigned long long)(lt.tm_year % 100) << 40;
  pay::Box(ui, kAttention, "ПРОИЗВОДИТСЯ ОПЛАТА ЧЕРЕЗ SENDY", ZUEXT_MB_NOWAIT);
  bool paid = false;
  // Each pass looks the invoice up before paying. If the answer to a payment request was lost, the
  // next lookup can find the invoice paid, and no second payment is sent.
  for (int attempts = 0;;) {
    refreshIfAsked();
    json_object* req = newRequest("pos/invoice/get");
    json_object_object_add(req, "Invoice", json_object_new_int64((int64_t)invoice));
    json_object* a = Sendy_Request(nullptr, req);
    json_object_put(req);
    if (a != nullptr) {
      bool canceled = boolMember(a, "Canceled"), processing = boolMember(a, "Processing"), isPaid = boolMember(a, "Paid");
      json_object_put(a);
      // Cancellation wins over the other flags, and an invoice neither processing nor paid has
      // failed. Paid counts only once processing has ended; until then the loop waits.
      if (canceled || (!processing && !isPaid)) {
        pay::Box(ui, kAttention, "ОПЛАТА НЕ УДАЛАСЬ", kBoxError);
        return -1;
      }
      if (isPaid && !processing) {
        paid = true;
        break;
      }
      kkt_sleep_ms(kBusyWaitMs);  // still processing: asked again after the wait
      ++attempts;
    } else {
      // Copied at once, because a refresh in the branches below makes its own request and
      // overwrites g.lastErrno.
      int e = g.lastErrno;
      if (e == 408 || e == 429 || e == 500 || e == 503) {
        kkt_sleep_ms(kBusyWaitMs);
        // Overload, timeout and server failures are treated as passing and retried after the wait;
        // codes without a branch of their own, including -1 for no answer, end the payment.
        ++attempts;
      } else if (e == 404) {
        // 404 means the service doesn't know this invoice yet, so this is the point where the
        // payment itself is sent.
        refreshIfAsked();
        req = newRequest("pos/payment/offline");
        json_object_object_add(req, "Invoice", json_object_new_int64((int64_t)invoice));
        json_object_object_add(req, "Amount", json_object_new_int64(kopecks));
        json_object_object_add(req, "Token", json_object_new_string(g.code));
        a = Sendy_Request(nullptr, req);
        json_object_put(req);
        if (a != nullptr) {
          json_object_put(a);
          paid = true;
          break;
        }
        int oe = g.lastErrno;
        // Only the passing failures wait; after another error the loop goes straight back to the
        // lookup, which decides what happened.
        if (oe == 408 || oe == 429 || oe == 500 || oe == 503) kkt_sleep_ms(kBusyWaitMs);
        ++attempts;  // a failed payment request counts
      } else if (e == 405) {
        ++attempts;  // the next pass asks the status first
      } else {
        char text[256];
        pay::Box(ui, kAttention, Sendy_ErrorText(e, text, sizeof text), kBoxError);
        return -1;
      }
    }
    if (attempts > 3) {
      pay::Box(ui, kAttention, "НЕ УДАЛОСЬ ВЫПОЛНИТЬ ЗАПРОС", kBoxError);
      return -1;
    }
  }
  if (!paid) return -1;
  // The caller's buffer must hold 18 bytes. It receives the amount as it was passed in, not the
  // kopecks.
  if (amountOut != nullptr) snprintf(amountOut, 18, "%s", amount);
  // Joins the scanned code and the invoice number. With 26 digits of code and at most 15 of
  // invoice the text has up to 48 characters, plus the terminator.
  if (reference != nullptr) snprintf(reference, SENDY_REFERENCE_SIZE, "SENDY_%s_%llu", g.code, invoice);
  return 0;
}

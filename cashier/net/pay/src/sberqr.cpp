// The QR-payment service client ("ПлатиQR").
#include "sberqr.h"

#include <fcntl.h>
#include <json-c/json.h>
#include <mxml.h>
#include <ne_request.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "client_http.h"
#include "client_proto.h"
#include "fiscal.h"
#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "libpos.h"
#include "money.h"
#include "pay_common.h"
#include "settings.h"
#include "sberqr_internal.h"
#include "uihelp.h"
#include "zuext_msgbox.h"

namespace {

// These texts are UTF-8; pay::Box converts them for the screen. The kHead texts end in a newline
// because refusedBox appends the service's code and description directly.
const char kError[] = "ОШИБКА";
const char kAttention[] = "ВНИМАНИЕ";
const char kRetry[] = "НЕ УДАЛОСЬ СВЯЗАТЬСЯ С СЕРВИСОМ ПлатиQR\nПОВТОРИТЬ ПОПЫТКУ";
const char kHeadCreate[] = "ПлатиQR\n\nОШИБКА СОЗДАНИЯ ОПЛАТЫ\n";
const char kHeadStatus[] = "ПлатиQR\n\nОШИБКА ПРОВЕРКИ СТАТУСА\n";
const char kHeadCancel[] = "ПлатиQR\n\nОШИБКА СОЗДАНИЯ ВОЗВРАТА\n";
const char kHeadRevoke[] = "ПлатиQR\n\nОШИБКА СОЗДАНИЯ ОТМЕНЫ\n";

constexpr unsigned short kBoxError = ZUEXT_MB_OK | ZUEXT_MB_ALERT;      // 9
constexpr unsigned short kBoxQuestion = ZUEXT_MB_OK | ZUEXT_MB_CANCEL;  // 3

// The module's whole state, one instance for the process. The header hooks, the QR dialog's poll
// and the settlement all work on it rather than on parameters, which is why only one payment can
// run at a time.
struct State {
  std::string url, id, sec, scopeHost;
  // Owned here and freed by destroyClient. Null means no session: SberQR_Settle then opens one
  // itself, and post refuses to send.
  ClientProto* client = nullptr;
  // The order that polling and settlement act on. It is set from the pending-order file, from a
  // new order's answer or from the identifier of a refund.
  char pending[SBERQR_ORDER_ID_SIZE] = {};
  // Starts from the settings or the terminal's serial number; a status answer that carries id_qr
  // replaces it, and the cancel request sends whatever is current.
  char idQr[21] = {};
  // In kkt_now_ms milliseconds; the next status request waits for the period counted from here.
  uint64_t lastPoll = 0;
  char lastError[8] = {};
  char rqUid[33] = {};
  char token[65] = {};
  // Seconds. They stay in force when the settings give no value or one out of range.
  unsigned period = 2, timeout = 30;
  long long lastRqCs = 0;  // the time of the last rq_uid, hundredths of a second
};

State g;

// Null both when there is no client and when Client_Open gave one of another kind, so one test
// covers both.
ClientHttp* http() { return dynamic_cast<ClientHttp*>(g.client); }

void destroyClient() {
  delete g.client;
  g.client = nullptr;
}

std::string pendingPath() { return kkt::path(SBERQR_PENDING_FILE); }

// The host of an https URL (without user information and port).
std::string hostOf(const std::string& url) {
  // Example: "https" and "://" and "u@host:8443/x" give "u@host:8443", then "host:8443", then
  // "host". The path is cut first so that an '@' or ':' inside it is not taken for the user part
  // or the port.
  size_t p = url.find("://");
  std::string rest = p == std::string::npos ? url : url.substr(p + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  // A bracketed IPv6 host contains colons itself, so it is cut after ']' instead of at the first
  // ':'.
  if (!rest.empty() && rest[0] == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

// fmt must give at most 31 characters. The rq_tm format gives 20.
std::string utcText(const char* fmt) {
  time_t now = pos_time();
  struct tm t{};
  gmtime_r(&now, &t);
  char buf[32];
  strftime(buf, sizeof buf, fmt, &t);
  return buf;
}

// The refused-answer box: heading, then the code and "\n", then the description.
void refusedBox(zuUI* ui, const char* heading, json_object* status) {
  // status may be null: both copies then fail and the heading is shown alone.
  if (ui == nullptr) return;
  std::string text = heading;
  char code[8], desc[1280];
  if (pay::CopyMember(status, "error_code", code, sizeof code) && code[0]) text += std::string(code) + "\n";
  if (pay::CopyMember(status, "error_description", desc, sizeof desc)) text += desc;
  if (text.size() > 1279) text.resize(1279);
  pay::Box(ui, kError, text.c_str(), kBoxError);
}

// A successful answer: its error code absent, empty or made of '0' and '.'.
bool answerOk(json_object* status) {
  char code[8];
  json_object* v = nullptr;
  if (status != nullptr && json_object_object_get_ex(status, "error_code", &v) && !json_object_is_type(v, json_type_string))
    return false;  // a code of another type is no success
  // A missing member leaves code empty, which counts as success like a code of zeros.
  pay::CopyMember(status, "error_code", code, sizeof code);
  snprintf(g.lastError, sizeof g.lastError, "%s", code);
  return Dec_IsZero(code) != 0;
}

// ---- requests

struct Headers {
  const char* rqUid;
  bool token;
};

// Header hook of the token request: the client's id and secret go as Basic credentials.
// SberQR_MakeRqUid must have run just before, since rquid is read from g.
void tokenHeaders(ne_request* req, void* ctx) {
  (void)ctx;
  ne_add_request_header(req, "content-type", "application/x-www-form-urlencoded");
  ne_add_request_header(req, "accept", "application/json");
  ne_add_request_header(req, "x-ibm-client-id", g.id.c_str());
  ne_add_request_header(req, "rquid", g.rqUid);
  std::string cred = g.id + ":" + g.sec;
  ne_add_request_header(req, "authorization", ("Basic " + pay::Base64(cred.data(), cred.size())).c_str());
}

// Header hook of the order requests. The token is the one last fetched, so the caller must have
// asked for the scope that fits this request. The header's identifier equals the body's rq_uid
// only as long as no other identifier is made between newRequest and the POST.
void apiHeaders(ne_request* req, void* ctx) {
  (void)ctx;
  ne_add_request_header(req, "content-type", "application/json");
  ne_add_request_header(req, "accept", "application/json");
  ne_add_request_header(req, "x-ibm-client-id", g.id.c_str());
  ne_add_request_header(req, "x-Introspect-RqUID", g.rqUid);
  ne_add_request_header(req, "authorization", (std::string("Bearer ") + g.token).c_str());
}

// POSTs and parses: the answer's "status" object in *status (owned by the
// returned root), the root, or null: a failed POST (the network error shown)
// or an answer that is no JSON object (the refused box shown).
json_object* post(zuUI* ui, const char* path, const std::string& body, ClientHttpHeaderHook hook,
                  const char* heading, json_object** status) {
  *status = nullptr;
  ClientHttp* c = http();
  if (c == nullptr) {
    // No request was made, so the client library has no error of its own; this text is what
    // NetworkError will then show.
    Client_SetError("СЕССИЯ HTTP НЕ ОТКРЫТА");
    pay::NetworkError(ui);
    return nullptr;
  }
  char* answer = nullptr;
  int r = c->Post(nullptr, path, body.c_str(), &answer, hook, nullptr);
  if (r != 0) {
    // answer starts as null, so the delete is right whether or not the failed call left a buffer.
    delete[] answer;
    pay::NetworkError(ui);
    return nullptr;
  }
  json_object* root = answer != nullptr ? json_tokener_parse(answer) : nullptr;
  delete[] answer;
  // Valid JSON such as an array is still no answer here: the callers look members up by name.
  if (root != nullptr && !json_object_is_type(root, json_type_object)) {
    json_object_put(root);
    root = nullptr;
  }
  if (root == nullptr) {
    // The token request passes no heading, so for it an unreadable answer ends without a box.
    if (heading != nullptr) refusedBox(ui, heading, nullptr);
    return nullptr;
  }
  *status = heading != nullptr ? pay::ObjectMember(root, "status") : root;
  // *status is null when the answer has no "status" object, so callers test it separately from the
  // root. The caller releases the root, and only after its last use of *status.
  return root;
}

// json-c keeps the text inside the object; the copy lets the caller release the object before the
// POST.
std::string jsonText(json_object* o) {
  std::string s = json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN);
  return s;
}

// Gives the object the two members each order request starts with, under a fresh identifier that
// also stays in g.rqUid for apiHeaders. The caller releases it, or hands it to simpleRequest,
// which does.
json_object* newRequest() {
  SberQR_MakeRqUid();
  json_object* o = json_object_new_object();
  json_object_object_add(o, "rq_uid", json_object_new_string(g.rqUid));
  json_object_object_add(o, "rq_tm", json_object_new_string(utcText("%Y-%m-%dT%H:%M:%SZ").c_str()));
  return o;
}

// value must not be null. It is copied, and o owns the new member.
void add(json_object* o, const char* key, const char* value) { json_object_object_add(o, key, json_object_new_string(value)); }

// The digits of a decimal amount set to two fraction digits (kopecks); false
// when it is no amount.
bool kopecks(const char* amount, long long* out) {
  // Example: "12.5" becomes "12.50", then "1250", so *out is 1250. Text too long for the buffer is
  // refused rather than cut, as a cut amount would be a different one.
  char buf[40];
  if (amount == nullptr || snprintf(buf, sizeof buf, "%s", amount) >= (int)sizeof buf) return false;
  if (Dec_SetScale(buf, sizeof buf, 2) != 0) return false;
  if (strchr(buf, '-') != nullptr) return false;  // a payment is never negative
  Dec_DigitsOnly(buf);
  // 17 digits stay well inside a long long, so strtoll cannot overflow.
  if (buf[0] == '\0' || strlen(buf) > 17) return false;
  *out = strtoll(buf, nullptr, 10);
  // Zero is refused too: *out is meaningful only when the result is true.
  return *out > 0;
}

// Replaces any earlier session; 1 when an HTTP client is ready, 0 after the network error was
// shown. The timeout is given to Client_Open in milliseconds and to SetTimeout in seconds.
int openClient(zuUI* ui) {
  destroyClient();
  g.client = Client_Open(nullptr, g.url.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, g.timeout * 1000u);
  if (g.client == nullptr || http() == nullptr) {
    destroyClient();
    pay::NetworkError(ui);
    return 0;
  }
  http()->SetTimeout(g.timeout);
  return 1;
}

// Removes only the file; g.pending keeps the identifier. Call it once the order is paid or
// settled, because the file is what makes the next start settle the order.
void deletePending() {
  int r = pay::RemoveFileSynced(pendingPath().c_str());
  if (r != 0) fprintf(stderr, "sberqr: cannot remove the pending order file: %s\n", strerror(-r));
}

// The record always has its full 37 bytes: at most 36 characters are copied, so at least one NUL
// follows them.
int writePending() {
  char bytes[SBERQR_ORDER_ID_SIZE] = {};
  memcpy(bytes, g.pending, strnlen(g.pending, sizeof bytes - 1));
  int r = pay::WriteFileAtomic(pendingPath().c_str(), bytes, sizeof bytes, 0600);
  if (r != 0) fprintf(stderr, "sberqr: cannot write the pending order file: %s\n", strerror(-r));
  return r;
}

// The pending order of the file (0 read, -1 absent or unreadable).
int readPending() {
  int fd = open(pendingPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // A shorter file leaves zeros behind its bytes, and the last byte is forced to NUL below, so the
  // text always ends.
  char bytes[SBERQR_ORDER_ID_SIZE] = {};
  ssize_t n = read(fd, bytes, sizeof bytes);
  close(fd);
  if (n < 0) return -1;
  bytes[sizeof bytes - 1] = '\0';
  snprintf(g.pending, sizeof g.pending, "%s", bytes);
  return 0;
}

// Asks only whether the file is there. settleKept needs this apart from readPending, so that a
// record it cannot read blocks a payment instead of passing for no record.
bool pendingFileExists() { return access(pendingPath().c_str(), F_OK) == 0; }

// The QR dialog's poll while the dialog is up.
int pollCallback(zuEvent*, intptr_t) { return SberQR_PollStatus(); }

}  // namespace

// ---- the internal operations -------------------------------------------------------

int SberQR_LoadSettings(zuUI* ui) {
  // Fills g from the settings element, 1 when usable. It must run before openClient and any
  // request, which take the address, credentials and timeout from g. With a null ui a failure
  // shows nothing.
  mxml_node_t* n = Settings_GetNode("cortalyfn/sberqr");
  if (n == nullptr) {
    pay::Box(ui, kError, "ПлатиQR\n\nНЕТ СЕКЦИИ НАСТРОЕК", kBoxError);
    return 0;
  }
  auto attr = [&](const char* name) {
    const char* v = mxmlElementGetAttr(n, name);
    return v != nullptr ? std::string(v) : std::string();
  };
  g.url = attr("url");
  g.id = attr("id");
  g.sec = attr("sec");
  std::string idqr = attr("idqr");
  // Must fit the 20 characters of g.idQr. A longer value is not cut but dropped in favour of the
  // serial number, like an empty one.
  if (!idqr.empty() && idqr.size() <= 20) {
    snprintf(g.idQr, sizeof g.idQr, "%s", idqr.c_str());
  } else {
    char sn[11] = {};
    sys_get_sn(sn, sizeof sn);
    snprintf(g.idQr, sizeof g.idQr, "%s", sn);
  }
  std::string t = attr("timeout"), p = attr("period");
  char* end = nullptr;
  long tv = strtol(t.c_str(), &end, 10);
  // "45" is taken; "0", "61" and "45s" leave the earlier value. The test for an empty text is
  // needed because strtol stops at its NUL, which would look like a complete number.
  if (!t.empty() && *end == '\0' && tv >= 1 && tv <= 60) g.timeout = (unsigned)tv;
  long pv = strtol(p.c_str(), &end, 10);
  if (!p.empty() && *end == '\0' && pv >= 1 && pv <= 10) g.period = (unsigned)pv;
  g.scopeHost = attr("scopehost");
  // The token scopes name this host, so it is set apart from url only where the service is reached
  // under another name.
  if (g.scopeHost.empty()) g.scopeHost = hostOf(g.url);
  if (g.url.empty() || g.id.empty() || g.sec.empty()) {
    pay::Box(ui, kError, "ПлатиQR\n\nНЕ ЗАДАНЫ ОБЯЗАТЕЛЬНЫЕ ПАРАМЕТРЫ", kBoxError);
    return 0;
  }
  // the service is reached over https only
  if (g.url.compare(0, 8, "https://") != 0) {
    pay::Box(ui, kError, "ПлатиQR\n\nАДРЕС СЕРВИСА ДОЛЖЕН БЫТЬ HTTPS", kBoxError);
    return 0;
  }
  return 1;
}

const char* SberQR_MakeRqUid() {
  char sn[33] = {};
  sys_get_sn(sn, sizeof sn);
  std::string term = sn;
  // The terminal number keeps its last 8 characters, the register number below its first 10. So
  // "1234567890" gives "34567890", and a register "1234567" gives "0001234567".
  if (term.size() > 8) term = term.substr(term.size() - 8);
  // The service takes 32 characters: a short terminal or register number is
  // filled with leading zeros to its 8 or 10.
  if (term.size() < 8) term.insert(0, 8 - term.size(), '0');
  // A missing register number becomes ten zeros, which keeps the length right.
  std::string reg = FR_GetSerialNo() != nullptr ? FR_GetSerialNo() : "";
  if (reg.size() > 10) reg = reg.substr(0, 10);
  if (reg.size() < 10) reg.insert(0, 10 - reg.size(), '0');
  std::string id = term + reg;
  // The time part is never the same for two requests: the UTC time to the
  // hundredth of a second ("%y%m%d%H%M%S" and two digits), a request in the
  // same hundredth as the last taking the next one.  A restart takes longer
  // than the few hundredths a burst of requests runs ahead.
  struct timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // pos_time counts whole seconds only. The difference of the two clocks is added to the finer
  // system time to get the terminal's time with hundredths.
  long long offset = (long long)pos_time() - (long long)time(nullptr);  // the terminal's clock
  // Nanoseconds divided by 10000000 give 0 to 99: 987654321 gives 98.
  long long cs = ((long long)ts.tv_sec + offset) * 100 + ts.tv_nsec / 10000000;
  // If the last request had 500 and the clock still says 500, this one takes 501, and the next at
  // least 502. A clock set back goes on counting up from the last value in the same way.
  if (cs <= g.lastRqCs) cs = g.lastRqCs + 1;
  g.lastRqCs = cs;
  time_t at = (time_t)(cs / 100);
  struct tm t{};
  gmtime_r(&at, &t);
  char buf[24];
  strftime(buf, sizeof buf, "%y%m%d%H%M%S", &t);
  std::string tm = buf;
  snprintf(buf, sizeof buf, "%02lld", cs % 100);
  tm += buf;
  // 8 + 10 characters and 12 + 2 digits of time make exactly 32, which with the NUL fills g.rqUid.
  if (id.size() + tm.size() <= 32) id += tm;
  snprintf(g.rqUid, sizeof g.rqUid, "%s", id.c_str());
  return g.rqUid;
}

// Fetches the token for one operation; scope begins with a slash and is put behind the scope host.
// Each kind of request has its own scope, so this is called again whenever the kind changes. 1
// when g.token was replaced, 0 when it was left as it was.
int SberQR_GetToken(zuUI* ui, const char* scope) {
  SberQR_MakeRqUid();
  std::string body = "grant_type=client_credentials&scope=https://" + g.scopeHost + scope;
  json_object* st = nullptr;
  json_object* root = post(ui, "/oauth/v1/token", body, tokenHeaders, nullptr, &st);
  if (root == nullptr) return 0;
  char tok[sizeof g.token] = {};
  // Collected in a local buffer first, so a bad answer does not destroy the token held in g.
  bool ok = pay::CopyMember(root, "access_token", tok, sizeof tok) && tok[0] != '\0';
  json_object_put(root);
  if (!ok) {
    pay::Box(ui, kError, "ПлатиQR\n\nОШИБКА ПОЛУЧЕНИЯ ТОКЕНА", kBoxError);
    return 0;
  }
  memcpy(g.token, tok, sizeof g.token);
  return 1;
}

// Asks for the order's state: 1 to 5 by the table below, 0 for a failed request, a refused answer
// or an unknown state. With op given, a paid order also delivers the operation needed to refund
// it.
int SberQR_GetStatus(zuUI* ui, const char* orderId, SberQrOperation* op) {
  json_object* req = newRequest();
  add(req, "order_id", orderId);
  std::string body = jsonText(req);
  json_object_put(req);
  json_object* st = nullptr;
  json_object* root = post(ui, "/order/v1/status", body, apiHeaders, kHeadStatus, &st);
  if (root == nullptr) return 0;
  char idqr[sizeof g.idQr];
  // Copied whole, NUL included, as both buffers have the same size. A later cancel request sends
  // this value.
  if (pay::CopyMember(st, "id_qr", idqr, sizeof idqr) && idqr[0]) memcpy(g.idQr, idqr, sizeof g.idQr);
  int state = 0;
  char text[16] = {};
  if (st != nullptr && answerOk(st) && pay::CopyMember(st, "order_state", text, sizeof text)) {
    // The place in this table plus one is the result (PAID gives 1, REVOKED 5), so its order must
    // agree with the SBERQR_ constants the callers compare with.
    static const char* const kStates[] = {"PAID", "CREATED", "REVERSED", "REFUNDED", "REVOKED"};
    for (int i = 0; i < 5; ++i)
      if (strcmp(text, kStates[i]) == 0) state = i + 1;
  }
  // The poll passes no op: it only needs to know that the buyer paid, and a missing operation must
  // not turn that into a failure.
  if (state == SBERQR_PAID && op != nullptr) {
    *op = SberQrOperation{};
    json_object* params = nullptr;
    json_object* last = nullptr;
    if (json_object_object_get_ex(st, "order_operation_params", &params) && json_object_is_type(params, json_type_array) &&
        json_object_array_length(params) > 0)
      last = json_object_array_get_idx(params, json_object_array_length(params) - 1);
    // The members that the cancel request sends must all be there. rrn below is optional and is
    // just left empty when absent.
    bool ok = last != nullptr && pay::CopyMember(last, "operation_id", op->operation_id, sizeof op->operation_id) &&
              pay::CopyMember(last, "auth_code", op->auth_code, sizeof op->auth_code) &&
              pay::CopyMember(last, "operation_sum", op->operation_sum, sizeof op->operation_sum) &&
              pay::CopyMember(last, "operation_currency", op->operation_currency, sizeof op->operation_currency);
    pay::CopyMember(last, "rrn", op->rrn, sizeof op->rrn);
    if (!ok) state = 0;  // a paid order without its operation cannot be refunded
  }
  if (state == 0) refusedBox(ui, kHeadStatus, st);
  // Only now, since st, params and last all point into root.
  json_object_put(root);
  return state;
}

namespace {
// Cancel and revocation: their answer is a status with a code.
int simpleRequest(zuUI* ui, const char* path, json_object* req, const char* heading) {
  // Takes over req and releases it once its text is made, so callers must not touch it afterwards.
  // The result is 1 only when the answer has a status with a success code.
  std::string body = jsonText(req);
  json_object_put(req);
  json_object* st = nullptr;
  json_object* root = post(ui, path, body, apiHeaders, heading, &st);
  if (root == nullptr) return 0;
  int ok = st != nullptr && answerOk(st) ? 1 : 0;
  if (!ok) refusedBox(ui, heading, st);
  json_object_put(root);
  return ok;
}
}  // namespace

int SberQR_CancelOperation(zuUI* ui, const char* orderId, const SberQrOperation& op) {
  // the service's sum as its digits (our own sums come here as kopecks)
  char digits[sizeof op.operation_sum];
  memcpy(digits, op.operation_sum, sizeof digits);
  digits[sizeof digits - 1] = '\0';
  Dec_DigitsOnly(digits);
  // Without a sum nothing is sent; the box shows its heading alone.
  if (digits[0] == '\0') {
    refusedBox(ui, kHeadCancel, nullptr);
    return 0;
  }
  // The sum in kopecks, sent as a JSON number and not as text.
  long long sum = strtoll(digits, nullptr, 10);
  json_object* req = newRequest();
  add(req, "order_id", orderId);
  add(req, "id_qr", g.idQr);
  add(req, "operation_id", op.operation_id);
  add(req, "auth_code", op.auth_code);
  add(req, "operation_currency", op.operation_currency);
  json_object_object_add(req, "cancel_operation_sum", json_object_new_int64(sum));
  return simpleRequest(ui, "/order/v1/cancel", req, kHeadCancel);
}

int SberQR_RevokeOrder(zuUI* ui, const char* orderId) {
  json_object* req = newRequest();
  add(req, "order_id", orderId);
  return simpleRequest(ui, "/order/v1/revocation", req, kHeadRevoke);
}

// Brings the order in g.pending to an end: 1 when it is revoked, 0 when the cashier gave up. Each
// round reads the state afresh, refunds a paid order, then revokes it. Asking again each time
// means that a refund which went through before a failed revocation is not repeated once the
// service reports another state. The pending-order file is left to the caller.
int SberQR_Settle(zuUI* ui, const char* sum) {
  for (;;) {
    bool failed = false;
    if (g.client == nullptr && !openClient(ui)) failed = true;
    if (!failed) {
      SberQrOperation op{};
      int state = 0;
      // If the token or status fails, state stays 0 and the round still tries the revocation,
      // which can be enough for an unpaid order.
      if (SberQR_GetToken(ui, "/order.status")) state = SberQR_GetStatus(ui, g.pending, &op);
      if (state == SBERQR_REVOKED) return 1;
      if (state == SBERQR_PAID) {
        // A caller that knows the receipt's amount gives it in kopecks. With null, as for an order
        // kept from an earlier run, the sum reported by the service is refunded.
        if (sum != nullptr) snprintf(op.operation_sum, sizeof op.operation_sum, "%s", sum);
        if (!SberQR_GetToken(ui, "/order.cancel") || !SberQR_CancelOperation(ui, g.pending, op)) failed = true;
      }
      if (!failed) {
        // Reached by an unpaid order directly and by a paid one only after its refund succeeded,
        // never after a failed refund.
        if (SberQR_GetToken(ui, "/order.revoke") && SberQR_RevokeOrder(ui, g.pending)) return 1;
        failed = true;
      }
    }
    // The next round must open a new session, since this one may be what failed. Without a ui the
    // question counts as refused, so a silent settlement makes one attempt.
    destroyClient();
    if (pay::Box(ui, kAttention, kRetry, kBoxQuestion) != ZUEXT_MB_ANSWER_OK) return 0;
  }
}

// Called again and again while the QR code is shown; its result tells payInner what happened: 0
// nothing yet, 1 paid, 100 the status could not be read, 101 the order ended in some other state.
int SberQR_PollStatus() {
  // With a period of 2, a call 2000 ms after the last poll still returns at once, and one at 2001
  // ms asks the service.
  if (kkt_now_ms() - g.lastPoll <= (uint64_t)g.period * 1000u) return 0;
  // No ui, so that an error opens no box over the dialog; payInner deals with the result.
  int state = SberQR_GetStatus(nullptr, g.pending, nullptr);
  switch (state) {
    case SBERQR_PAID: return 1;
    // Taken after the answer arrived, so a slow service still gets a full pause between two
    // requests.
    case SBERQR_CREATED: g.lastPoll = kkt_now_ms(); return 0;
    case 0: return 100;
    default: return 101;
  }
}

const char* SberQR_PendingId() { return g.pending; }

SberQrSettings SberQR_CurrentSettings() { return {g.timeout, g.period, g.idQr, g.scopeHost.c_str()}; }

// ---- the public entries ----------------------------------------------------------------

void SberQR_Reset() {
  // Before the assignment below, which would overwrite the only pointer to the client.
  destroyClient();
  long long lastRq = g.lastRqCs;  // identifiers stay unique across a reset
  g = State{};
  g.lastRqCs = lastRq;
}

namespace {

// A kept order (of a run cut short, or one whose reversal failed) settled
// before anything else: 1 none left, 0 it is still open.
int settleKept(zuUI* ui) {
  if (!pendingFileExists()) return 1;
  // The file is there but cannot be read: an order may still be open, so the new payment is held
  // back.
  if (readPending() != 0) return 0;
  if (g.pending[0] == '\0') {
    deletePending();  // an empty record holds no order
    return 1;
  }
  // The file holds no amount, hence null: the service's own sum is refunded.
  if (SberQR_Settle(ui, nullptr) != 1) return 0;
  deletePending();
  return 1;
}

int payInner(zuUI* ui, const char* amount, int refund, char* orderId) {
  pay::Box(ui, "ПОДОЖДИТЕ", "ПлатиQR\n\nСОЕДИНЕНИЕ С СЕРВИСОМ", ZUEXT_MB_NOWAIT);
  // The reversal works on the given identifier alone; it neither settles a kept order first nor
  // touches the pending-order file.
  if (refund) {
    if (orderId == nullptr || orderId[0] == '\0' || strlen(orderId) >= SBERQR_ORDER_ID_SIZE) {
      fprintf(stderr, "sberqr: a reversal without an order identifier\n");
      return -1;
    }
    snprintf(g.pending, sizeof g.pending, "%s", orderId);
    long long sum = 0;
    char digits[40] = {};
    // An amount that cannot be read does not stop the reversal: digits stays empty and the
    // service's sum is used.
    if (kopecks(amount, &sum)) snprintf(digits, sizeof digits, "%lld", sum);
    return SberQR_Settle(ui, digits[0] ? digits : nullptr) == 1 ? 0 : -1;
  }
  // Must come before the new order, whose identifier will overwrite both g.pending and the file.
  if (!settleKept(ui)) return -1;
  long long sum = 0;
  if (!kopecks(amount, &sum)) {
    pay::Box(ui, kError, "ПлатиQR\n\nНЕВЕРНАЯ СУММА ОПЛАТЫ", kBoxError);
    return -1;
  }
  if (!SberQR_GetToken(ui, "/order.create")) return -1;
  json_object* req = newRequest();
  // Points into req, so it may be used only until req is released; add copies it. The order's
  // creation date is thus the same as the request's time.
  const char* tm = json_object_get_string(json_object_object_get(req, "rq_tm"));
  add(req, "order_create_date", tm);
  add(req, "member_id", "0000000001");
  add(req, "order_number", "54321-01114");
  add(req, "id_qr", g.idQr);
  add(req, "currency", "810");
  add(req, "description", "Cortaly");
  json_object_object_add(req, "order_sum", json_object_new_int64(sum));
  std::string body = jsonText(req);
  json_object_put(req);
  json_object* st = nullptr;
  json_object* root = post(ui, "/order/v1/creation", body, apiHeaders, kHeadCreate, &st);
  if (root == nullptr) return -1;
  // id is larger than an identifier may be, so that one of 40 characters arrives whole and is
  // refused by the length test below. A 37-byte buffer would cut it and make it look valid.
  char id[64] = {}, url[257] = {};
  bool ok = st != nullptr && answerOk(st) && pay::CopyMember(st, "order_id", id, sizeof id) && id[0] &&
            strlen(id) < SBERQR_ORDER_ID_SIZE && pay::CopyMember(st, "order_form_url", url, sizeof url) && url[0];
  if (!ok) {
    refusedBox(ui, kHeadCreate, st);
    json_object_put(root);
    return -1;
  }
  json_object_put(root);
  // id and url are copies, so root could be released before this. From here on the order exists in
  // the service, and each way out must end in payment or settlement.
  snprintf(g.pending, sizeof g.pending, "%s", id);
  if (orderId != nullptr) snprintf(orderId, SBERQR_ORDER_ID_SIZE, "%s", id);
  // the order exists: on disk before the buyer can see the code
  if (writePending() != 0) {
    pay::Box(ui, kError, "ПлатиQR\n\nНЕ УДАЛОСЬ СОХРАНИТЬ ЗАКАЗ", kBoxError);
    // An order that cannot be recorded is reversed at once, before the buyer has seen the code.
    // The payment counts as failed even when that succeeds.
    if (SberQR_Settle(ui, nullptr) != 1) return -1;
    deletePending();
    return -1;
  }
  // Needed here because the poll fetches no token itself. A failure is not handled at this point;
  // it shows in the first poll as an unreadable status.
  SberQR_GetToken(nullptr, "/order.status");
  // The first status request follows one period after the code appears.
  g.lastPoll = kkt_now_ms();
  std::string qrText = url;
  for (;;) {
    // Returns either the poll's result or a code of the dialog's own, told apart below. Each pass
    // of the loop shows the same code again for the same order.
    int state = ShowQrCode(ui, "sberqr_dlg_qr.xml", pollCallback, qrText.c_str());
    if (state == 1) {
      // The file has to go now: the next start would reverse whatever order it names, even a paid
      // one.
      deletePending();
      return 0;
    }
    if (state == 101) {
      pay::Box(ui, kError, "ОПЛАТА ПлатиQR НЕ ПРИНЯТА", ZUEXT_MB_OK);
      break;
    }
    if (state == 100) {
      // The status could not be read: a new client only with the cashier's
      // consent (opening one never fails by itself: it connects at its first
      // request).
      destroyClient();
      bool again = false;
      for (;;) {
        // A refusal leaves again false, and the outer loop then ends in the reversal below.
        if (pay::Box(ui, kAttention, kRetry, kBoxQuestion) != ZUEXT_MB_ANSWER_OK) break;
        g.client = Client_Open(nullptr, g.url.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               g.timeout * 1000u);
        if (g.client != nullptr && http() != nullptr) {
          http()->SetTimeout(g.timeout);
          SberQR_GetToken(nullptr, "/order.status");
          again = true;
          break;
        }
        destroyClient();
        pay::NetworkError(ui);
      }
      if (again) {
        // The dialog starts again with a full period before its first poll.
        g.lastPoll = kkt_now_ms();
        continue;
      }
      break;
    }
    if (state == UIHELP_SHOW_FAILED) break;  // the buyer cannot see the code (its box is shown)
    if (state == ZU_RESULT_CANCEL) {
      if (pay::Box(ui, kAttention, "ПОДТВЕРДИТЕ ОТМЕНУ ОПЛАТЫ ЧЕРЕЗ ПлатиQR?", kBoxQuestion) == ZUEXT_MB_ANSWER_OK) break;
      // The cashier did not confirm, so the code is shown again and polling goes on.
      continue;
    }
    if (state == 0) break;
  }
  // Give up: the order is reversed; the file goes only once that succeeded.
  char digits[40];
  snprintf(digits, sizeof digits, "%lld", sum);
  // Settling reads the state first, so an order paid in the last moment is refunded before it is
  // revoked. If it fails, the file stays and the next payment or start tries again.
  if (SberQR_Settle(ui, digits) == 1) deletePending();
  return -1;
}

}  // namespace

int SberQR_Pay(zuUI* ui, const char* amount, int isReturn, int refund, char* amountOut, char* orderId) {
  // Filled before any check, so the caller has the amount back even when the payment is refused.
  if (amountOut != nullptr) snprintf(amountOut, SBERQR_AMOUNT_SIZE, "%s", amount != nullptr ? amount : "");
  if (isReturn) {
    pay::Box(ui, kError, "ПлатиQR\n\nОПЕРАЦИЯ НЕ ПОДДЕРЖИВАЕТСЯ", kBoxError);
    return -1;
  }
  if (!SberQR_LoadSettings(ui)) return -1;
  int link = pay::LinkUp(ui);
  if (link < 0) return -1;
  int result = -1;
  // payInner and the settlement may close or replace the client on their way; destroyClient below
  // accepts either case. It comes before LinkRelease so that the session ends while its link is
  // still held.
  if (openClient(ui)) result = payInner(ui, amount, refund, orderId);
  destroyClient();
  pay::LinkRelease(link);
  return result;
}

int SberQR_Refund(zuUI* ui, const char* amount, const char* orderId) {
  char out[SBERQR_AMOUNT_SIZE] = {};
  // SberQR_Pay takes a writable buffer, so the identifier is passed as a copy. A null one stays
  // empty and is refused there.
  char id[SBERQR_ORDER_ID_SIZE] = {};
  if (orderId != nullptr) snprintf(id, sizeof id, "%s", orderId);
  return SberQR_Pay(ui, amount, 0, 1, out, id);
}

int SberQR_CheckPending(zuUI* ui) {
  // Clears what an earlier run left in g, the client included, so SberQR_Settle opens its own
  // session.
  SberQR_Reset();
  // Read before the settings and the link, so a start without a kept order costs no connection.
  if (readPending() != 0) return 0;
  // Settings are loaded without a ui: a terminal on which this service is not set up starts
  // without an error box.
  if (g.pending[0] == '\0' || !SberQR_LoadSettings(nullptr)) return 0;  // left as it is, nothing sent
  int link = pay::LinkUp(ui);
  if (link < 0) {
    fprintf(stderr, "sberqr: no link for the kept order %s; it stays for the next start\n", g.pending);
    return 0;
  }
  if (SberQR_Settle(ui, nullptr) == 1) deletePending();
  destroyClient();
  pay::LinkRelease(link);
  return 0;
}

int SberQR_PayWrapper(zuUI* ui, const char* amount, int isReturn, int refund, char* amountOut, char* orderId) {
  // Only the low 16 bits of the two flags count: 1 stays 1, while 65536 becomes 0.
  return SberQR_Pay(ui, amount, (int16_t)isReturn, (int16_t)refund, amountOut, orderId);
}

int SberQR_CheckPendingAtStart(zuUI* ui) { return SberQR_CheckPending(ui); }

int PayOnline_Service(zuUI*) { return 0; }

// sberqrsim: plays the QR-payment service (the SberQR order API) over HTTPS.
//
//   sberqrsim --port N --cert PEM --key PEM --log FILE --id ID --sec SECRET
//             [--scope-host H] [--status LIST] [--initial STATE]
//             [--create-error CODE[:TEXT]] [--cancel-error CODE] [--revoke-error CODE]
//             [--ok-code CODE|absent] [--token-fail] [--answer-idqr ID]
//
// Paths: /oauth/v1/token, /order/v1/creation, /order/v1/status,
// /order/v1/cancel, /order/v1/revocation (after any prefix of the client's
// URL: the last path parts are matched).  Every request is checked as the
// service would see it (the token's Basic credentials and scope URL on the
// scope host; the Bearer token of the operation's scope; x-Introspect-RqUID
// equal to the body's rq_uid; rq_uid of 32 characters never seen before;
// rq_tm in UTC as "%Y-%m-%dT%H:%M:%SZ" within two minutes; the members and
// their types); what fails is logged in the request's "note" and the answer
// is the error code "990000" with the note as its description.
//
// A request whose connection was dropped may come again with its rq_uid
// (neon resends a request on a new connection once when a kept-alive one
// closes before any answer).
// --status: the answers of the status requests in turn, comma-separated:
// PAID, CREATED, REVERSED, REFUNDED, REVOKED (the order takes that state),
// BOGUS (an unknown state), BADTYPE (the members as numbers and arrays), 500 (HTTP 500), drop (the connection closed);
// when used up, the order's own state.  --initial: the state an order has
// when created (CREATED).  A cancel reverses a paid order (REVERSED), a
// revocation revokes (REVOKED); each change is logged as
// {"event":"state","order":ID,"state":S}.  --ok-code: the error_code of a
// successful answer ("000000"; "absent" leaves it out).
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "https_peer.h"

namespace {

// Answers the token and order requests of a QR-payment client and keeps the orders in memory.
// handle picks the function by the end of the path: token hands out tokens bound to a scope, which
// apiCommon then demands of the creation, status, cancel and revocation requests. Each of these
// functions gathers what it finds wrong in one note and refuses the request if the note is not
// empty, so orders change just after the checks have passed. main fills g before Serve starts;
// tokens, orders and used ids change inside the handler, which Serve runs under its lock.
struct Config {
  std::string id, sec, scopeHost = "127.0.0.1";
  std::vector<std::string> status;
  std::string initial = "CREATED";
  std::string createError, createText;
  std::string cancelError, revokeError;
  std::string okCode = "000000";
  bool tokenFail = false;
  std::string answerIdqr;
};

Config g;
// Index into g.status, shared by all orders: status requests use the list up in turn, whichever
// order they ask about. Refused requests do not advance it.
size_t g_statusNext = 0;
std::map<std::string, std::string> g_tokens;  // token -> scope path
// Shared by token and order requests, so an id used for a token cannot serve an order request too.
std::set<std::string> g_rquids;
// Kept so that status can take the id out of g_rquids again when it drops the connection.
std::string g_lastRq;  // of the last order request
struct Order {
  std::string state, idQr;
  long long sum = 0;
};
std::map<std::string, Order> g_orders;
int g_counter = 0;
FILE* g_log = nullptr;

void logState(const std::string& id, const std::string& state) {
  json_object* line = json_object_new_object();
  json_object_object_add(line, "event", json_object_new_string("state"));
  json_object_object_add(line, "order", json_object_new_string(id.c_str()));
  json_object_object_add(line, "state", json_object_new_string(state.c_str()));
  if (g_log != nullptr) {
    fprintf(g_log, "%s\n", json_object_to_json_string_ext(line, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE));
    fflush(g_log);
  }
  json_object_put(line);
}

std::string base64(const std::string& s) {
  // Every 3 bytes begun become 4 characters, and EVP_EncodeBlock adds a NUL: 4 input bytes need 4
  // * 2 + 1 = 9. Its result leaves the NUL out, so resize drops it.
  std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock((unsigned char*)out.data(), (const unsigned char*)s.data(), (int)s.size());
  out.resize((size_t)n);
  return out;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void addCode(json_object* status, const std::string& code, const std::string& text) {
  if (code != "absent") json_object_object_add(status, "error_code", json_object_new_string(code.c_str()));
  if (!text.empty()) json_object_object_add(status, "error_description", json_object_new_string(text.c_str()));
}

// Consumes o: the text belongs to the object, so it is copied before the release. Callers must not
// use o afterwards.
std::string text(json_object* o) {
  std::string s = json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
  json_object_put(o);
  return s;
}

// The HTTP status stays 200, and the refusal shows in error_code. The note goes both to the client
// and to the log.
paysim::Answer refused(const std::string& note) {
  json_object* root = json_object_new_object();
  json_object* st = json_object_new_object();
  addCode(st, "990000", note);
  json_object_object_add(root, "status", st);
  paysim::Answer a;
  a.body = text(root);
  a.note = note;
  return a;
}

bool rqTmOk(const std::string& tm) {
  struct tm t{};
  const char* end = strptime(tm.c_str(), "%Y-%m-%dT%H:%M:%SZ", &t);
  // strptime also takes shorter forms, such as a month of one digit, so the length of 20 asks for
  // full fields. The end test refuses text after the Z.
  if (end == nullptr || *end != '\0' || tm.size() != 20) return false;
  time_t when = timegm(&t);
  long long d = (long long)when - (long long)time(nullptr);
  // Both ends are excluded: 119 seconds off passes, 120 does not.
  return d > -120 && d < 120;
}

std::string checkRqUid(const std::string& id) {
  if (id.size() != 32) return "rq_uid of " + std::to_string(id.size()) + " characters";
  // insert tests and records in one step. The id counts as used from here, even if the request is
  // refused for another reason; one of the wrong length is not recorded.
  if (!g_rquids.insert(id).second) return "rq_uid " + id + " repeated";
  return {};
}

// A member that must be a string, or an integer when integer is set.
bool member(json_object* o, const char* key, json_type type, std::string* out, std::string* note) {
  // v is borrowed from o and not released here. On failure out stays as it was and note gains a
  // part, so callers may test note alone. Integers come back as decimal text, which lets one
  // string variable serve both types.
  json_object* v = nullptr;
  if (!json_object_object_get_ex(o, key, &v) || !json_object_is_type(v, type)) {
    *note += std::string(note->empty() ? "" : "; ") + key + " missing or mistyped";
    return false;
  }
  *out = type == json_type_int ? std::to_string(json_object_get_int64(v)) : json_object_get_string(v);
  return true;
}

paysim::Answer token(const paysim::Request& r) {
  std::string note;
  auto want = [&](const char* h, const std::string& v) {
    if (r.header(h) != v) note += std::string(note.empty() ? "" : "; ") + h + " is \"" + r.header(h) + "\"";
  };
  want("content-type", "application/x-www-form-urlencoded");
  want("accept", "application/json");
  want("x-ibm-client-id", g.id);
  want("authorization", "Basic " + base64(g.id + ":" + g.sec));
  std::string rq = checkRqUid(r.header("rquid"));
  if (!rq.empty()) note += (note.empty() ? "" : "; ") + rq;
  // The body is compared as sent, without decoding form escapes, so the order of the parameters
  // and an unescaped scope URL are part of the check. What follows the prefix is the bare scope,
  // such as order.status.
  const std::string prefix = "grant_type=client_credentials&scope=https://" + g.scopeHost + "/";
  std::string scope;
  if (r.body.compare(0, prefix.size(), prefix) != 0) {
    note += (note.empty() ? "" : "; ") + std::string("body is \"") + r.body + "\"";
  } else {
    scope = r.body.substr(prefix.size());
    if (scope != "order.create" && scope != "order.status" && scope != "order.cancel" && scope != "order.revoke")
      note += (note.empty() ? "" : "; ") + std::string("scope ") + scope;
  }
  paysim::Answer a;
  if (!note.empty()) {
    json_object* o = json_object_new_object();
    json_object_object_add(o, "httpCode", json_object_new_string("401"));
    json_object_object_add(o, "moreInformation", json_object_new_string(note.c_str()));
    a.status = 401;
    a.body = text(o);
    a.note = note;
    return a;
  }
  json_object* root = json_object_new_object();
  // With tokenFail the answer is still a 200 with the other members; just access_token is left
  // out.
  if (!g.tokenFail) {
    // The first token for order.create is "tok1xorder.create" when no number has been used yet.
    // The counter makes each token new, and earlier ones stay in g_tokens beside it.
    std::string t = "tok" + std::to_string(++g_counter) + "x" + scope;
    g_tokens[t] = scope;
    json_object_object_add(root, "access_token", json_object_new_string(t.c_str()));
  }
  json_object_object_add(root, "token_type", json_object_new_string("Bearer"));
  json_object_object_add(root, "expires_in", json_object_new_int(60));
  json_object_object_add(root, "scope", json_object_new_string(("https://" + g.scopeHost + "/" + scope).c_str()));
  a.body = text(root);
  return a;
}

// The checks every order request shares: the headers, the token's scope, rq_uid, rq_tm.
json_object* apiCommon(const paysim::Request& r, const char* scope, std::string* note) {
  auto want = [&](const char* h, const std::string& v) {
    if (r.header(h) != v) *note += std::string(note->empty() ? "" : "; ") + h + " is \"" + r.header(h) + "\"";
  };
  want("content-type", "application/json");
  want("accept", "application/json");
  want("x-ibm-client-id", g.id);
  std::string auth = r.header("authorization");
  if (auth.compare(0, 7, "Bearer ") != 0 || g_tokens.count(auth.substr(7)) == 0)
    *note += std::string(note->empty() ? "" : "; ") + "authorization is \"" + auth + "\"";
  else if (g_tokens[auth.substr(7)] != scope)
    *note += std::string(note->empty() ? "" : "; ") + "token of scope " + g_tokens[auth.substr(7)];
  json_object* body = json_tokener_parse(r.body.c_str());
  if (body == nullptr || !json_object_is_type(body, json_type_object)) {
    *note += std::string(note->empty() ? "" : "; ") + "body is no JSON object";
    if (body != nullptr) json_object_put(body);
    return nullptr;
  }
  std::string rq, tm;
  if (member(body, "rq_uid", json_type_string, &rq, note)) {
    // Set before the other checks on the id, so it names the request at hand when status decides
    // to drop it.
    g_lastRq = rq;
    if (r.header("x-introspect-rquid") != rq)
      *note += std::string(note->empty() ? "" : "; ") + "x-Introspect-RqUID is \"" + r.header("x-introspect-rquid") + "\"";
    std::string c = checkRqUid(rq);
    if (!c.empty()) *note += (note->empty() ? "" : "; ") + c;
  }
  if (member(body, "rq_tm", json_type_string, &tm, note) && !rqTmOk(tm))
    *note += std::string(note->empty() ? "" : "; ") + "rq_tm " + tm;
  return body;
}

paysim::Answer creation(const paysim::Request& r) {
  std::string note, v, tm, idqr, sum;
  json_object* body = apiCommon(r, "order.create", &note);
  if (body != nullptr) {
    member(body, "rq_tm", json_type_string, &tm, &note);
    if (member(body, "order_create_date", json_type_string, &v, &note) && v != tm) note += "; order_create_date differs";
    if (member(body, "member_id", json_type_string, &v, &note) && v.empty()) note += "; member_id empty";
    if (member(body, "order_number", json_type_string, &v, &note) && v.empty()) note += "; order_number empty";
    member(body, "id_qr", json_type_string, &idqr, &note);
    if (member(body, "currency", json_type_string, &v, &note) && v != "810") note += "; currency " + v;
    member(body, "description", json_type_string, &v, &note);
    member(body, "order_sum", json_type_int, &sum, &note);
    json_object_put(body);
  }
  if (!note.empty()) return refused(note);
  json_object* root = json_object_new_object();
  json_object* st = json_object_new_object();
  // A scripted error comes after the checks and stores no order, so no later request can refer to
  // one.
  if (!g.createError.empty()) {
    addCode(st, g.createError, g.createText);
  } else {
    char id[64];
    // The time in 8 hex digits and the counter in 12 decimal ones make 36 characters with the
    // fixed parts, within id's 64. The counter, shared with the tokens, keeps orders of the same
    // second apart.
    snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", (unsigned)time(nullptr), ++g_counter);
    g_orders[id] = Order{g.initial, idqr, atoll(sum.c_str())};
    logState(id, g.initial);
    json_object_object_add(st, "order_id", json_object_new_string(id));
    // Fixed, while the stored state is g.initial: with --initial PAID the creation still says
    // CREATED, and a status request without a scripted answer then says PAID.
    json_object_object_add(st, "order_state", json_object_new_string("CREATED"));
    json_object_object_add(st, "order_form_url",
                           json_object_new_string((std::string("https://qr.nspk.test/AS1000") + id).c_str()));
    addCode(st, g.okCode, "");
  }
  json_object_object_add(root, "status", st);
  paysim::Answer a;
  a.body = text(root);
  return a;
}

// The pointer goes into g_orders, whose entries are not erased and do not move in a std::map, so
// it stays valid after body is released. Null comes with a note.
Order* findOrder(json_object* body, std::string* id, std::string* note) {
  if (!member(body, "order_id", json_type_string, id, note)) return nullptr;
  auto it = g_orders.find(*id);
  if (it == g_orders.end()) {
    *note += std::string(note->empty() ? "" : "; ") + "order " + *id + " unknown";
    return nullptr;
  }
  return &it->second;
}

// Appends one entry to params, which takes it over. Its auth_code and operation_currency are the
// values reversal compares a cancel with, so the two places must change together.
void operation(json_object* params, const char* id, long long sum) {
  json_object* op = json_object_new_object();
  json_object_object_add(op, "operation_id", json_object_new_string(id));
  json_object_object_add(op, "operation_date_time", json_object_new_string("2026-12-27T10:00:00Z"));
  json_object_object_add(op, "rrn", json_object_new_string("636012345678"));
  json_object_object_add(op, "operation_type", json_object_new_string("PAY"));
  json_object_object_add(op, "operation_sum", json_object_new_string(std::to_string(sum).c_str()));
  json_object_object_add(op, "operation_currency", json_object_new_string("643"));
  json_object_object_add(op, "auth_code", json_object_new_string("A1B2C3"));
  json_object_object_add(op, "response_code", json_object_new_string("00"));
  json_object_array_add(params, op);
}

paysim::Answer status(const paysim::Request& r) {
  std::string note, id;
  json_object* body = apiCommon(r, "order.status", &note);
  Order* o = nullptr;
  if (body != nullptr) {
    o = findOrder(body, &id, &note);
    json_object_put(body);
  }
  // An empty note also proves that o is set, since apiCommon and findOrder add to it whenever they
  // return null.
  if (!note.empty()) return refused(note);
  std::string answer = o->state;
  if (g_statusNext < g.status.size()) {
    // The entry is used up even if it ends in a 500 or a drop, so a resent request gets the next
    // one: with "drop,PAID" the first try is dropped and the second says PAID.
    answer = g.status[g_statusNext++];
    paysim::Answer a;
    if (answer == "500") {
      a.status = 500;
      a.body = "{\"httpCode\":\"500\"}";
      return a;
    }
    if (answer == "drop") {
      // the client's transport may send it again on a new connection
      g_rquids.erase(g_lastRq);
      a.drop = true;
      return a;
    }
    if (answer == "BADTYPE") {
      // the members of another type than the API's
      json_object* root = json_object_new_object();
      json_object* st = json_object_new_object();
      json_object_object_add(st, "order_id", json_object_new_int(7));
      json_object_object_add(st, "order_state", json_object_new_int(1));
      json_object_object_add(st, "id_qr", json_object_new_array());
      json_object_object_add(st, "error_code", json_object_new_int(0));
      json_object_object_add(root, "status", st);
      a.body = text(root);
      return a;
    }
    // BOGUS goes out as order_state but is not stored, so the order keeps its state for later
    // requests. A scripted state the order already has logs nothing.
    if (answer != "BOGUS" && answer != o->state) {
      o->state = answer;
      logState(id, answer);
    }
  }
  json_object* root = json_object_new_object();
  json_object* st = json_object_new_object();
  json_object_object_add(st, "order_id", json_object_new_string(id.c_str()));
  json_object_object_add(st, "order_state", json_object_new_string(answer.c_str()));
  json_object_object_add(st, "id_qr", json_object_new_string(g.answerIdqr.empty() ? o->idQr.c_str() : g.answerIdqr.c_str()));
  if (answer == "PAID" || answer == "REVERSED") {
    json_object* params = json_object_new_array();
    // An entry of another operation comes first, and a cancel must name the second, "OP-" and the
    // order id. A client that takes the first entry's id is refused.
    operation(params, "OP-EARLIER-0000", 1);
    operation(params, ("OP-" + id).c_str(), o->sum);
    json_object_object_add(st, "order_operation_params", params);
  }
  addCode(st, g.okCode, "");
  json_object_object_add(root, "status", st);
  paysim::Answer a;
  a.body = text(root);
  return a;
}

// Serves cancel and revocation. A cancel must repeat the order's data and needs a PAID order; a
// revocation needs just a known order_id beside the common checks, whatever the state.
paysim::Answer reversal(const paysim::Request& r, bool cancel) {
  std::string note, id, v;
  json_object* body = apiCommon(r, cancel ? "order.cancel" : "order.revoke", &note);
  Order* o = nullptr;
  if (body != nullptr) {
    o = findOrder(body, &id, &note);
    if (cancel && o != nullptr) {
      if (member(body, "id_qr", json_type_string, &v, &note) && v != o->idQr) note += "; id_qr " + v;
      if (member(body, "operation_id", json_type_string, &v, &note) && v != "OP-" + id) note += "; operation_id " + v;
      if (member(body, "auth_code", json_type_string, &v, &note) && v != "A1B2C3") note += "; auth_code " + v;
      if (member(body, "operation_currency", json_type_string, &v, &note) && v != "643") note += "; operation_currency " + v;
      if (member(body, "cancel_operation_sum", json_type_int, &v, &note) && atoll(v.c_str()) != o->sum)
        note += "; cancel_operation_sum " + v;
      // A second cancel fails here, since the first left the order REVERSED.
      if (o->state != "PAID") note += (note.empty() ? "" : "; ") + std::string("cancel of a ") + o->state + " order";
    }
    json_object_put(body);
  }
  if (!note.empty()) return refused(note);
  json_object* root = json_object_new_object();
  json_object* st = json_object_new_object();
  const std::string& err = cancel ? g.cancelError : g.revokeError;
  if (!err.empty()) {
    addCode(st, err, "REFUSED BY THE PEER");
  } else {
    std::string next = cancel ? "REVERSED" : "REVOKED";
    // A repeated revocation gets the same answer but no second state line.
    if (o->state != next) {
      o->state = next;
      logState(id, next);
    }
    json_object_object_add(st, "order_id", json_object_new_string(id.c_str()));
    json_object_object_add(st, "order_state", json_object_new_string(next.c_str()));
    addCode(st, g.okCode, "");
  }
  json_object_object_add(root, "status", st);
  paysim::Answer a;
  a.body = text(root);
  return a;
}

paysim::Answer handle(const paysim::Request& r) {
  if (r.method != "POST") {
    paysim::Answer a;
    a.status = 404;
    a.note = "method " + r.method;
    return a;
  }
  // The end of the path decides, so "/any/prefix/order/v1/status" reaches status, while a query
  // string after it would lead to the 404 below.
  if (endsWith(r.path, "/oauth/v1/token")) return token(r);
  if (endsWith(r.path, "/order/v1/creation")) return creation(r);
  if (endsWith(r.path, "/order/v1/status")) return status(r);
  if (endsWith(r.path, "/order/v1/cancel")) return reversal(r, true);
  if (endsWith(r.path, "/order/v1/revocation")) return reversal(r, false);
  paysim::Answer a;
  a.status = 404;
  a.note = "path " + r.path;
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  paysim::Options o;
  o.name = "sberqrsim";
  std::vector<std::string> rest;
  if (!paysim::ParseOptions(argc, argv, &o, &rest)) {
    fprintf(stderr, "usage: sberqrsim --port N --cert PEM --key PEM --log FILE --id ID --sec SECRET [options]\n");
    return 2;
  }
  // --token-fail stands alone, so the options cannot be walked in fixed pairs; takes tells whether
  // a value is to be skipped. A value missing at the end reads as "".
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    std::string v = i + 1 < rest.size() ? rest[i + 1] : "";
    bool takes = true;
    if (a == "--id") g.id = v;
    else if (a == "--sec") g.sec = v;
    else if (a == "--scope-host") g.scopeHost = v;
    else if (a == "--status") g.status = paysim::SplitList(v);
    else if (a == "--initial") g.initial = v;
    else if (a == "--create-error") {
      // Split at the first colon, so the text may hold more of them: "5:a:b" gives code "5" and
      // text "a:b". Without a colon the whole value is the code, as substr takes npos for the
      // rest.
      size_t c = v.find(':');
      g.createError = v.substr(0, c);
      if (c != std::string::npos) g.createText = v.substr(c + 1);
    } else if (a == "--cancel-error") g.cancelError = v;
    else if (a == "--revoke-error") g.revokeError = v;
    else if (a == "--ok-code") g.okCode = v;
    else if (a == "--answer-idqr") g.answerIdqr = v;
    else if (a == "--token-fail") {
      g.tokenFail = true;
      takes = false;
    } else {
      fprintf(stderr, "sberqrsim: unknown option %s\n", a.c_str());
      return 2;
    }
    if (takes) ++i;
  }
  if (g.id.empty() || g.sec.empty()) {
    fprintf(stderr, "sberqrsim: --id and --sec are required\n");
    return 2;
  }
  // A second stream on the log that Serve opens itself, used by logState; append mode and the
  // flush after each line put the lines of both at the file's end in the order they were written.
  if (!o.log.empty()) g_log = fopen(o.log.c_str(), "a");
  return paysim::Serve(o, handle);
}

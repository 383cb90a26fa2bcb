// sendysim: plays the Sendy payment service over HTTPS.
//
//   sendysim --port N --cert PEM --key PEM --log FILE --uid UID --secret CODE
//            [--pubkey PEM] [--invoice LIST] [--offline LIST] [--settings-errno N]
//
// Every request is one JSON object POSTed to the server's URL; the peer
// checks the headers (Content-Type application/json, Accept-Language ru,
// X-Timeout a number), the body's "Subject" (the uid), that no '/' in it is
// escaped, and X-Signature: the Base64 of an ECDSA/SHA-256 signature over
// the exact body bytes by the terminal's key (the one an activation sent as
// "Key", or --pubkey for a terminal already active).  It always answers HTTP
// 200 with "Errno" (0 success) and, on failure, "Error" when it has a text.
// What it found wrong goes into the request's "note" and gives Errno 401.
//
// --invoice: the answers to "pos/invoice/get" in turn, comma-separated:
// 404, 405, 503 (or any number: that Errno), Paid, Processing, Canceled,
// Nothing (neither paid nor processing); when used up, the last again.
// --offline: the answers to "pos/payment/offline" (ok or a number).
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "https_peer.h"

namespace {

// Checks signed JSON requests of a payment terminal and answers them, in part from lists given as
// options. main fills g, and with --pubkey also g_key, before Serve runs handle for each request
// under its lock. handle first collects faults of the headers and body in a note; an activation is
// then verified with the key it brings, which is stored, while the other requests need the stored
// one. Invoice and offline answers come through scripted, and g_lastInvoice ties an offline
// payment to the invoice request before it.
struct Config {
  std::string uid, secret;
  std::vector<std::string> invoice, offline;
  int settingsErrno = 0;
};
Config g;
// Null until a key is loaded or an activation succeeds. Once the server runs, a key that is set is
// not replaced: a further activation gets Errno 301.
EVP_PKEY* g_key = nullptr;  // the terminal's public key
size_t g_invoiceNext = 0, g_offlineNext = 0;
// The invoice number last asked for; -1 until the first such request.
long long g_lastInvoice = -1;

std::string unbase64(const std::string& in) {
  std::string out(in.size(), '\0');
  int n = EVP_DecodeBlock((unsigned char*)out.data(), (const unsigned char*)in.data(), (int)in.size());
  if (n < 0) return {};
  size_t pad = 0;
  for (size_t i = in.size(); i > 0 && in[i - 1] == '='; --i) ++pad;
  // EVP_DecodeBlock counts the padding as decoded zero bytes: "QQ==" gives n = 3 and pad = 2, so 1
  // byte remains. Left in, the extra bytes would be taken as part of the signature or key.
  out.resize((size_t)n - pad);
  return out;
}

// The signature covers body byte for byte, so it must be the text as received, not JSON written
// anew. Text that does not decode and a null key count as a failed check.
bool verify(EVP_PKEY* key, const std::string& body, const std::string& sigB64) {
  std::string sig = unbase64(sigB64);
  if (key == nullptr || sig.empty()) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // EVP_DigestVerify gives 1 for a match alone; 0 and negative results both mean failure.
  bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, (const unsigned char*)sig.data(), sig.size(), (const unsigned char*)body.data(),
                             body.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

EVP_PKEY* keyOfSpki(const std::string& b64) {
  std::string der = unbase64(b64);
  const unsigned char* p = (const unsigned char*)der.data();
  // From here k is owned: each refusal below frees it, and on success the caller must see to it.
  EVP_PKEY* k = d2i_PUBKEY(nullptr, &p, (long)der.size());
  if (k == nullptr) return nullptr;
  if (EVP_PKEY_get_base_id(k) != EVP_PKEY_EC) {
    EVP_PKEY_free(k);
    return nullptr;
  }
  char curve[64] = {};
  size_t len = 0;
  // This is OpenSSL's name for P-256. An EC key on another curve is refused like a key of another
  // kind.
  if (EVP_PKEY_get_utf8_string_param(k, "group", curve, sizeof curve, &len) != 1 || strcmp(curve, "prime256v1") != 0) {
    EVP_PKEY_free(k);
    return nullptr;
  }
  return k;
}

paysim::Answer answer(json_object* o, const std::string& note = {}) {
  paysim::Answer a;
  // The text belongs to o, so it is copied into a.body before o is released.
  a.body = json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
  a.note = note;
  json_object_put(o);
  return a;
}

// code becomes Errno in the body, and the HTTP status stays 200. note goes to the log alone, text
// to the client as Error.
paysim::Answer err(int code, const std::string& note = {}, const std::string& text = {}) {
  json_object* o = json_object_new_object();
  json_object_object_add(o, "Errno", json_object_new_int(code));
  if (!text.empty()) json_object_object_add(o, "Error", json_object_new_string(text.c_str()));
  return answer(o, note);
}

paysim::Answer ok(json_object* o = nullptr) {
  if (o == nullptr) o = json_object_new_object();
  json_object_object_add(o, "Errno", json_object_new_int(0));
  return answer(o);
}

// A scripted answer: a number is that Errno, else the handler's own word.
bool scripted(std::vector<std::string>& list, size_t& next, std::string* word) {
  if (list.empty()) return false;
  *word = list[next < list.size() ? next : list.size() - 1];
  // next stops at the list's size, from where the last word is used: "404,Paid" gives 404, Paid,
  // Paid and so on.
  if (next < list.size()) ++next;
  return true;
}

paysim::Answer handle(const paysim::Request& r) {
  std::string note;
  auto add = [&](const std::string& n) { note += (note.empty() ? "" : "; ") + n; };
  if (r.method != "POST") add("method " + r.method);
  if (r.header("content-type") != "application/json") add("content-type " + r.header("content-type"));
  if (r.header("accept-language") != "ru") add("accept-language " + r.header("accept-language"));
  std::string xt = r.header("x-timeout");
  if (xt.empty() || xt.find_first_not_of("0123456789") != std::string::npos) add("x-timeout " + xt);
  // Searched in the raw text, since the parser turns the escaped form into a plain '/' and the
  // difference would be lost.
  if (r.body.find("\\/") != std::string::npos) add("escaped '/' in the body");
  json_object* body = json_tokener_parse(r.body.c_str());
  if (body == nullptr || !json_object_is_type(body, json_type_object)) {
    if (body) json_object_put(body);
    return err(400, "body is no JSON object");
  }
  std::string request = paysim::Str(body, "Request"), subject = paysim::Str(body, "Subject");
  if (subject != g.uid) add("Subject " + subject);
  paysim::Answer result;
  if (request == "pos/service/activate") {
    // The key comes with the request it signs, so a good signature proves just that the sender
    // holds the private half; the secret is compared later.
    EVP_PKEY* k = keyOfSpki(paysim::Str(body, "Key"));
    bool present = false;
    paysim::Str(body, "Serial", &present);
    if (k == nullptr) add("Key is no P-256 SubjectPublicKeyInfo");
    else if (!verify(k, r.body, r.header("x-signature"))) add("signature");
    if (!present) add("Serial missing");
    if (!note.empty()) {
      if (k) EVP_PKEY_free(k);
      json_object_put(body);
      return err(400, note);
    }
    // The order of the tests decides the Errno: a bad key, signature or Serial gives 400, an
    // active terminal 301 even with a wrong secret, and otherwise a wrong secret 300. The stored
    // key stays in place, so just k is freed.
    if (g_key != nullptr) {
      EVP_PKEY_free(k);
      json_object_put(body);
      return err(301);
    }
    if (paysim::Str(body, "Secret") != g.secret) {
      EVP_PKEY_free(k);
      json_object_put(body);
      return err(300, "secret");
    }
    g_key = k;
    json_object_put(body);
    return ok();
  }
  if (g_key == nullptr) {
    // Without a key no signature can be checked, so every request but an activation ends here.
    json_object_put(body);
    return err(401, note.empty() ? "not activated" : note);
  }
  // Faults of the headers and Subject noted above count here too, so a request must pass them all
  // before it is served.
  if (!verify(g_key, r.body, r.header("x-signature"))) add("signature");
  if (!note.empty()) {
    json_object_put(body);
    return err(401, note);
  }
  std::string word;
  if (request == "pos/service/settings") {
    json_object_put(body);
    if (g.settingsErrno != 0) return err(g.settingsErrno);
    json_object* o = json_object_new_object();
    json_object_object_add(o, "Serial", json_object_new_string("SND-0001"));
    json_object_object_add(o, "QR", json_object_new_string("https://sendy.test/q/0001"));
    json_object_object_add(o, "Static", json_object_new_boolean(1));
    json_object* cur = json_object_new_object();
    json_object_object_add(cur, "Brief", json_object_new_string("RUB"));
    json_object_object_add(o, "Currency", cur);
    json_object* lim = json_object_new_object();
    json_object_object_add(lim, "Minimum", json_object_new_int(0));
    json_object_object_add(lim, "Maximum", json_object_new_int(150000));
    json_object_object_add(o, "Limits", lim);
    json_object_object_add(o, "Invoice", json_object_new_int(41));
    json_object_object_add(o, "Session", json_object_new_int(7));
    json_object* al = json_object_new_object();
    for (const char* k : {"Online", "Offline", "Refund", "Reversal", "Internet"})
      json_object_object_add(al, k, json_object_new_boolean(strcmp(k, "Refund") != 0));
    json_object_object_add(o, "Allowed", al);
    json_object* d = json_object_new_object();
    json_object_object_add(d, "Business", json_object_new_string("ООО \"Ромашка\""));
    json_object_object_add(d, "Shop", json_object_new_string("Лавка №1"));
    json_object_object_add(d, "Address", json_object_new_string("Москва, ул. Тверская/1"));
    json_object_object_add(d, "Phone", json_object_new_string("+7 495 000-00-00"));
    json_object_object_add(o, "Description", d);
    return ok(o);
  }
  if (request == "pos/invoice/get") {
    json_object* v = nullptr;
    if (!json_object_object_get_ex(body, "Invoice", &v) || !json_object_is_type(v, json_type_int)) {
      json_object_put(body);
      return err(400, "Invoice missing or mistyped");
    }
    // Read before body is released, as v belongs to it. The number is remembered even if the
    // scripted answer is an error.
    g_lastInvoice = json_object_get_int64(v);
    json_object_put(body);
    if (!scripted(g.invoice, g_invoiceNext, &word)) word = "Paid";
    // A word starting with a digit is an Errno: "404" gives Errno 404 under HTTP 200. Other words
    // set at most one of the three flags, so "Nothing" leaves them all false.
    if (!word.empty() && isdigit((unsigned char)word[0])) return err(atoi(word.c_str()));
    json_object* o = json_object_new_object();
    json_object_object_add(o, "Canceled", json_object_new_boolean(word == "Canceled"));
    json_object_object_add(o, "Processing", json_object_new_boolean(word == "Processing"));
    json_object_object_add(o, "Paid", json_object_new_boolean(word == "Paid"));
    return ok(o);
  }
  if (request == "pos/payment/offline") {
    json_object *inv = nullptr, *amount = nullptr;
    std::string token = paysim::Str(body, "Token");
    // The payment must name the invoice last asked for: after a request for 42, Invoice 41 is
    // refused.
    if (!json_object_object_get_ex(body, "Invoice", &inv) || !json_object_is_type(inv, json_type_int) ||
        json_object_get_int64(inv) != g_lastInvoice)
      add("Invoice is not the one asked");
    if (!json_object_object_get_ex(body, "Amount", &amount) || !json_object_is_type(amount, json_type_int))
      add("Amount missing or mistyped");
    // A missing Token reads as "" and fails the length test.
    if (token.size() != 26 || token.find_first_not_of("0123456789") != std::string::npos) add("Token " + token);
    json_object_put(body);
    if (!note.empty()) return err(400, note);
    if (scripted(g.offline, g_offlineNext, &word) && word != "ok") return err(atoi(word.c_str()));
    return ok();
  }
  json_object_put(body);
  return err(400, "request " + request);
}

}  // namespace

int main(int argc, char** argv) {
  paysim::Options o;
  o.name = "sendysim";
  std::vector<std::string> rest;
  if (!paysim::ParseOptions(argc, argv, &o, &rest)) {
    fprintf(stderr, "usage: sendysim --port N --cert PEM --key PEM --log FILE --uid UID --secret CODE [options]\n");
    return 2;
  }
  // Options go in pairs; a single one left over is not looked at here but makes the size odd,
  // which is refused after the loop.
  for (size_t i = 0; i + 1 < rest.size(); i += 2) {
    const std::string& a = rest[i];
    const std::string& v = rest[i + 1];
    if (a == "--uid") g.uid = v;
    else if (a == "--secret") g.secret = v;
    else if (a == "--invoice") g.invoice = paysim::SplitList(v);
    else if (a == "--offline") g.offline = paysim::SplitList(v);
    else if (a == "--settings-errno") g.settingsErrno = atoi(v.c_str());
    else if (a == "--pubkey") {
      FILE* f = fopen(v.c_str(), "r");
      // With a key loaded here the signed requests work without an activation.
      g_key = f != nullptr ? PEM_read_PUBKEY(f, nullptr, nullptr, nullptr) : nullptr;
      if (f) fclose(f);
      if (g_key == nullptr) {
        fprintf(stderr, "sendysim: no public key in %s\n", v.c_str());
        return 2;
      }
    } else {
      fprintf(stderr, "sendysim: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (rest.size() % 2 != 0 || g.uid.empty() || g.secret.empty()) {
    fprintf(stderr, "sendysim: --uid and --secret are required\n");
    return 2;
  }
  return paysim::Serve(o, handle);
}

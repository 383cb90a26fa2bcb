// The HTTP and HTTPS client on neon.
#include "client_http.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include <ne_auth.h>
#include <ne_basic.h>
#include <ne_request.h>
#include <ne_session.h>
#include <ne_socket.h>
#include <ne_ssl.h>
#include <ne_uri.h>
#include <ne_utils.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "kkt/clock.h"

namespace {

constexpr char kBoxTitle[] = "СОЕДИНЕНИЕ";
constexpr int kBoxFlags = 4;

ClientHttp* g_current;  // the process's current HTTP client (neon's callbacks)

// A null ui means silent operation: no box is shown and the work goes on unchanged.
void Box(ClientUi* ui, const char* title, const char* text) {
  if (ui) ui->Box(title, text, kBoxFlags);
}

// neon hands back the ud registered in Open. Any non-zero result makes neon stop offering
// credentials, so a missing client ends in -1, the same as having no login.
int CredsThunk(void* ud, const char* realm, int attempt, char* user, char* pass) {
  ClientHttp* c = static_cast<ClientHttp*>(ud);
  return c ? c->SupplyCredentials(realm, attempt, user, pass) : -1;
}

// A non-zero result makes neon refuse the certificate, so a missing client ends the handshake
// instead of letting the peer through.
int VerifyThunk(void* ud, int failures, const ne_ssl_certificate* cert) {
  ClientHttp* c = static_cast<ClientHttp*>(ud);
  return c ? c->VerifyPeer(failures, cert) : -1;
}

// Lives on the stack of Simple. That is long enough because RunRequest has finished with the
// request before Simple returns, and neon calls BodyThunk only while the request runs.
struct UploadCtx {
  ClientHttp* client;
  ClientUi* ui;
};

// Passes ProvideBody's result to neon as it is: above 0 is the number of bytes put into buf, 0
// ends the body, below 0 aborts the request.
ssize_t BodyThunk(void* ud, char* buf, size_t len) {
  UploadCtx* u = static_cast<UploadCtx*>(ud);
  return static_cast<ssize_t>(u->client->ProvideBody(u->ui, buf, len));
}

// No pass phrase: an encrypted key is refused instead of asking a terminal.
int NoPassphrase(char*, int, int, void*) { return -1; }

// The path part of the URL without trailing '/', so that "%s/%s" never
// doubles a slash.
std::string BasePath(const char* path) {
  // "/files/" gives "/files", while "/" and a null path both give "", so a caller that appends
  // "/name" gets exactly one slash in between.
  std::string p = path ? path : "";
  while (!p.empty() && p.back() == '/') p.pop_back();
  return p;
}

// The URL as texts may show it: "user:password@" left out.
std::string WithoutUserinfo(const char* url) {
  std::string u = url;
  size_t start = u.find("//");
  if (start == std::string::npos) return u;
  start += 2;
  size_t end = u.find_first_of("/?#", start);
  size_t at = u.rfind('@', end == std::string::npos ? u.size() : end);
  if (at == std::string::npos || at < start) return u;
  return u.substr(0, start) + u.substr(at + 1);
}

// neon allocates the escaped string, so it is copied and then released with free, not delete.
std::string Escaped(const char* name) {
  char* e = ne_path_escape(name);
  std::string s = e ? e : "";
  free(e);
  return s;
}

// What a request's body goes to.
class Reader {
 public:
  virtual ~Reader() = default;
  // The status was accepted (or a refused body is collected); false: the
  // local side cannot take the body (-50).
  virtual bool Begin() { return true; }
  virtual bool Block(const char* data, size_t len) = 0;  // false: stop (see Failure)
  // Called before the request is sent again after NE_RETRY, to drop what the previous attempt
  // delivered. It may come without a Begin before it, because a challenge's body is discarded
  // unless the reader wants refused bodies.
  virtual void Reset() {}
  virtual bool WantsRefusedBody() const { return false; }
  // The code RunRequest stores as localCode when Block returned false.
  virtual int Failure() const { return CLIENT_E_LOCAL_WRITE; }
  // Asked before each read, so a reader can end the transfer early and still have it count as a
  // success.
  virtual bool Full() const { return false; }
};

enum class Stage { kOk, kTransport, kRefused, kBegin, kBlock, kLocal };

// The result of RunRequest. ne is set for kTransport and kBlock, localCode for kLocal, while
// status and reason belong to the last answer received. The reason is copied into a string because
// callers destroy the request, and neon's status with it, before they build their texts.
struct Outcome {
  Stage stage = Stage::kOk;
  int ne = NE_OK;
  int status = 0;
  std::string reason;
  int localCode = 0;
};

}  // namespace

ClientHttp::ClientHttp() {
  kind_ = CLIENT_KIND_HTTP;
  g_current = this;
}

ClientHttp::~ClientHttp() {
  CloseSession();
  // Cleared only if it still points here: a client created later has put itself in g_current and
  // must stay there.
  if (g_current == this) g_current = nullptr;
}

// Keeps neon's socket setup balanced: each ne_sock_init in Open that led to a session is matched
// by one ne_sock_exit here. The test of session_ makes a second call do nothing, so Open, its
// failure path and the destructor can all call this.
void ClientHttp::CloseSession() {
  if (session_) {
    ne_session_destroy(session_);
    session_ = nullptr;
    ne_sock_exit();
  }
}

// 2xx is accepted whatever the table holds; other statuses need their flag from AcceptStatus. The
// range test must come before the table is read, since the number comes from the server.
bool ClientHttp::Accepted(int status) const {
  if (status >= 200 && status <= 299) return true;
  return status >= 0 && status < static_cast<int>(sizeof accepted_) && accepted_[status] != 0;
}

// A status outside the table is ignored. Clearing the flag of a 2xx status has no effect, because
// Accepted tests that range first.
void ClientHttp::AcceptStatus(int status, int flag) {
  if (status >= 0 && status < static_cast<int>(sizeof accepted_)) accepted_[status] = flag ? 1 : 0;
}

// The values are read by VerifyPeer at the time of a handshake, so a change also counts for later
// connections of a session that is already open.
void ClientHttp::SetTolerances(int expired, int untrusted, int notYetValid) {
  tol_expired_ = expired;
  tol_untrusted_ = untrusted;
  tol_not_yet_valid_ = notYetValid;
}

// Only the pointers are kept: the bytes and the password must stay valid until Open has used them,
// and for every later Open too. Setting data also switches Open from login and password to the
// client certificate; null data switches it back.
void ClientHttp::SetClientPkcs12(const unsigned char* data, size_t length, const char* password) {
  p12_ = data;
  p12_len_ = length;
  p12_pass_ = password;
}

// Needs an open session, otherwise the call has no effect. Zero stands for the timeout given to
// Open: 2500 ms becomes 2 seconds, 400 ms becomes 0 and is raised to 1. If both are zero, neon
// keeps its own defaults.
void ClientHttp::SetTimeout(unsigned seconds) {
  if (!session_) return;
  int s = static_cast<int>(seconds ? seconds : timeout_ms_ / 1000);
  if (s <= 0 && timeout_ms_ > 0) s = 1;  // below a second: neon counts whole seconds
  if (s <= 0) return;
  ne_set_read_timeout(session_, s);
  ne_set_connect_timeout(session_, s);
}

int ClientHttp::SupplyCredentials(const char*, int attempt, char* username, char* password) {
  // The login goes only into neon's buffers, never into a text of ours;
  // without one nothing is offered and the challenge's status stands.
  if (!login_[0]) return -1;
  // NE_ABUFSIZ is the size neon gives both buffers; a longer login or password is cut to fit.
  snprintf(username, NE_ABUFSIZ, "%s", login_);
  snprintf(password, NE_ABUFSIZ, "%s", password_);
  // neon counts attempts from 0 and takes 0 as "use these credentials". The first call therefore
  // offers the login, and the second returns 1, which gives up instead of repeating a refused
  // login forever.
  return attempt;
}

// neon calls this only when its own check found failures, passed as a bit mask. Tolerated bits are
// masked out and anything left refuses the peer: with only tol_expired_ set, EXPIRED alone gives
// 0, but EXPIRED together with UNTRUSTED leaves UNTRUSTED and gives 1.
int ClientHttp::VerifyPeer(int failures, const ne_ssl_certificate*) {
  int tolerated = 0;
  if (tol_expired_) tolerated |= NE_SSL_EXPIRED;
  if (tol_not_yet_valid_) tolerated |= NE_SSL_NOTYETVALID;
  if (tol_untrusted_) tolerated |= NE_SSL_UNTRUSTED;
  // A host mismatch, a bad chain, a revoked certificate or anything neon may
  // add later is never tolerated.
  return (failures & ~tolerated) != 0 ? 1 : 0;
}

int ClientHttp::LoadCa(const char* path) {
  char pem[1024];
  const char* use = path;
  size_t n = strlen(path);
  if (n >= 3 && strcmp(path + n - 3, "p7b") == 0) {
    // The precision keeps everything but the last three characters: "ca.p7b" has n = 6, so "ca."
    // is kept and the result is "ca.pem", next to the original file.
    snprintf(pem, sizeof pem, "%.*spem", static_cast<int>(n - 3), path);
    char err[256];
    if (Client_Pkcs7ToPem(path, pem, err) != 0) {
      Client_SetError("%s", err[0] ? err : "СБОЙ КОНВЕРТАЦИИ PKCS7");
      return CLIENT_E_CA;
    }
    use = pem;
  }
  // Every certificate of the bundle is trusted on its own.
  BIO* in = BIO_new_file(use, "r");
  int count = 0;
  if (in) {
    // The end of the file and an entry that cannot be read both end the loop; the count afterwards
    // decides whether loading succeeded.
    for (;;) {
      X509* x = PEM_read_bio_X509(in, nullptr, NoPassphrase, nullptr);
      if (!x) break;
      unsigned char* der = nullptr;
      int len = i2d_X509(x, &der);
      X509_free(x);
      if (len <= 0) break;
      // Base64 turns every started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a
      // terminating zero, hence the + 1. For len = 1000 that is 4 * 334 + 1 = 1337 bytes.
      std::string b64(static_cast<size_t>(4 * ((len + 2) / 3) + 1), '\0');
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), der, len);
      OPENSSL_free(der);
      // neon imports a certificate from base64 of its DER form without PEM header lines or line
      // breaks, which is exactly what EVP_EncodeBlock produces.
      ne_ssl_certificate* cert = ne_ssl_cert_import(b64.c_str());
      if (!cert) break;
      ne_ssl_trust_cert(session_, cert);
      // The session holds on to the certificate by itself, so this handle is released in every
      // round.
      ne_ssl_cert_free(cert);
      ++count;
    }
    BIO_free(in);
  }
  // A file that is missing, empty or without a certificate ends here. For a p7b the text names the
  // converted file, since that is the one that was read.
  if (count == 0) {
    Client_SetError("ОШИБКА ЗАГРУЗКИ ФАЙЛА CA:\n%s", use);
    return CLIENT_E_CA;
  }
  return 0;
}

namespace {

// neon takes a client certificate only as PKCS#12: one is made here in
// memory, neither encrypted nor MAC-protected (it never leaves the process).
bool PresentKeyCert(ne_session* sess, EVP_PKEY* key, X509* cert) {
  PKCS12* p12 = PKCS12_create(nullptr, "client", key, cert, nullptr, -1, -1, 0, -1, 0);
  unsigned char* der = nullptr;
  // A failed PKCS12_create gives len -1, which skips the import and leads to the common return of
  // false; the free calls in between accept null.
  int len = p12 ? i2d_PKCS12(p12, &der) : -1;
  PKCS12_free(p12);
  ne_ssl_client_cert* cc = len > 0 ? ne_ssl_clicert_import(der, static_cast<size_t>(len)) : nullptr;
  OPENSSL_free(der);
  if (!cc) return false;
  // An encrypted certificate would first have to be decrypted with a password before neon could
  // use it, so it is refused here.
  if (ne_ssl_clicert_encrypted(cc)) {
    ne_ssl_clicert_free(cc);
    return false;
  }
  ne_ssl_set_clicert(sess, cc);
  // neon duplicates the certificate when it is set on the session, so this handle is released on
  // success as well.
  ne_ssl_clicert_free(cc);
  return true;
}

}  // namespace

// Reads the key first and then the certificate, each with its own error code, and joins them in
// PresentKeyCert. Open calls it only when both paths are set and session_ exists.
int ClientHttp::PresentClientCert() {
  BIO* kb = BIO_new_file(key_path_, "r");
  EVP_PKEY* key = kb ? PEM_read_bio_PrivateKey(kb, nullptr, NoPassphrase, nullptr) : nullptr;
  BIO_free(kb);
  if (!key) {
    Client_SetError("ОШИБКА ЗАГРУЗКИ КЛЮЧА КЛИЕНТА:\n%s", key_path_);
    return CLIENT_E_KEY;
  }
  BIO* cb = BIO_new_file(cert_path_, "r");
  X509* cert = cb ? PEM_read_bio_X509(cb, nullptr, NoPassphrase, nullptr) : nullptr;
  BIO_free(cb);
  // A certificate that does not belong to the key is reported here as a local file error;
  // otherwise it would only show up later as a failed handshake.
  if (!cert || X509_check_private_key(cert, key) != 1) {
    X509_free(cert);
    EVP_PKEY_free(key);
    Client_SetError("ОШИБКА ЗАГРУЗКИ СЕРТИФИКАТА КЛИЕНТА:\n%s", cert_path_);
    return CLIENT_E_CERT;
  }
  int r = PresentKeyCert(session_, key, cert) ? 0 : CLIENT_E_CERT;
  X509_free(cert);
  EVP_PKEY_free(key);
  if (r) Client_SetError("ОШИБКА ЗАГРУЗКИ СЕРТИФИКАТА КЛИЕНТА:\n%s", cert_path_);
  return r;
}

// Order matters: the arguments are checked, the old session and URI are released, the new URI is
// parsed, the session is created, and only then are timeout, login and TLS set, because all of
// these act on session_. Nothing is sent yet; neon connects with the first request, so an
// unreachable server shows up there.
int ClientHttp::Open(ClientUi* ui, const char* url, const char* login, const char* password,
                     const char* directory, const char* caFile, const char* clientCert, const char* clientKey,
                     uint32_t timeoutMs) {
  StorePath(directory, caFile, ca_path_);
  StorePath(directory, clientCert, cert_path_);
  StorePath(directory, clientKey, key_path_);
  if (int r = BeginOpen(url, "НЕ ЗАДАН URL ДЛЯ HTTP СОЕДИНЕНИЯ", timeoutMs)) return r;
  CloseSession();
  FreeUri();
  ne_uri u;
  // Zeroed first so that the tests below and ne_uri_free are valid even if parsing stopped early.
  memset(&u, 0, sizeof u);
  if (ne_uri_parse(url, &u) == 0 && u.port == 0 && u.scheme) u.port = ne_uri_defaultport(u.scheme);
  if (!u.host || !*u.host || !u.scheme || !*u.scheme) {
    ne_uri_free(&u);
    Client_SetError("НЕ УДАЛОСЬ РАЗОБРАТЬ URL:\n%s", WithoutUserinfo(url).c_str());
    return CLIENT_E_URL;
  }
  // The strings change owner here: from now on FreeUri releases them through uri_, and u must not
  // be freed any more.
  uri_.scheme = u.scheme;
  uri_.host = u.host;
  uri_.userinfo = u.userinfo;
  uri_.port = u.port;
  uri_.path = u.path;
  uri_.query = u.query;
  uri_.fragment = u.fragment;
  Box(ui, kBoxTitle, "ИНИЦИАЛИЗАЦИЯ HTTP СОЕДИНЕНИЯ");
  ne_sock_init();
  session_ = ne_session_create(uri_.scheme, uri_.host, uri_.port);
  if (!session_) {
    // CloseSession does nothing without a session, so the ne_sock_init above has to be undone here
    // directly.
    ne_sock_exit();
    FreeUri();
    Client_SetError("НЕ УДАЛОСЬ ОТКРЫТЬ HTTP СЕССИЮ\nne_session_create fail");
    return CLIENT_E_CONNECT;
  }
  snprintf(url_, sizeof url_, "%s", url);
  // Emptied first so that opening again without a login cannot reuse the previous one. The login
  // is taken only if both parts are non-empty; SupplyCredentials then treats an empty login_ as
  // having none.
  login_[0] = password_[0] = '\0';
  if (login && *login && password && *password) {
    snprintf(login_, sizeof login_, "%s", login);
    snprintf(password_, sizeof password_, "%s", password);
  }
  SetTimeout(0);
  const bool https = strcmp(uri_.scheme, "https") == 0;
  if (!p12_) {
    // Basic, Digest, Negotiate and NTLM, one handler: the credentials are
    // offered once, whichever the server asks for.
    ne_add_server_auth(session_, NE_AUTH_BASIC | NE_AUTH_DIGEST | NE_AUTH_NEGOTIATE | NE_AUTH_NTLM, CredsThunk,
                       this);
  }
  if (!https) return 0;
  // Undoes a half-prepared session, so a failed Open leaves the client closed and later operations
  // report that no session is open. The error text has been set before this is called.
  auto fail = [&](int code) {
    CloseSession();
    FreeUri();
    return code;
  };
  size_t caLen = strlen(ca_path_);
  if (caLen > 0 && caLen <= 256) {
    int r = LoadCa(ca_path_);
    if (r != 0) return fail(r);
  } else {
    no_ca_ = 1;
    // A new neon session trusts no CA by itself; without this call every server certificate would
    // count as untrusted.
    ne_ssl_trust_default_ca(session_);
  }
  // neon calls the handler only for certificates that failed its check; without a handler it would
  // refuse all of them and the tolerances would have no effect.
  ne_ssl_set_verify(session_, VerifyThunk, this);
  if (p12_) {
    // the caller's PKCS#12 is opened here with its password and handed to
    // neon again as a plain one
    const unsigned char* p = p12_;
    // d2i_PKCS12 moves the pointer it is given past the data it read. It gets the copy p, so p12_
    // still points to the start when Open is called again.
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(p12_len_));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // Each step runs only if the one before it succeeded, and a container lacking either the key
    // or the certificate counts as a failure. Whatever was created up to then is released below in
    // every case.
    bool ok = p12 && PKCS12_parse(p12, p12_pass_ ? p12_pass_ : "", &key, &cert, nullptr) == 1 && key && cert &&
              PresentKeyCert(session_, key, cert);
    PKCS12_free(p12);
    EVP_PKEY_free(key);
    X509_free(cert);
    if (!ok) {
      Client_SetError("ОШИБКА ЗАГРУЗКИ СЕРТИФИКАТА КЛИЕНТА:\nPKCS12");
      return fail(CLIENT_E_CERT);
    }
    return 0;
  }
  size_t certLen = strlen(cert_path_), keyLen = strlen(key_path_);
  // The certificate and its key are used only as a pair; if one of the two is not set, the
  // connection goes without a client certificate.
  if (certLen > 0 && certLen <= 256 && keyLen > 0 && keyLen <= 256) {
    int r = PresentClientCert();
    if (r != 0) return fail(r);
  }
  return 0;
}

// ---- one request ------------------------------------------------------------

namespace {

// Begins the request (again after an authentication retry), checks the
// status, and streams an accepted body (or a refused one the reader wants)
// into the reader.
template <class AcceptFn>
Outcome RunRequest(ne_session* sess, ne_request* req, Reader* reader, AcceptFn accepted) {
  Outcome o;
  char buf[4096];
  for (;;) {
    int ret = ne_begin_request(req);
    if (ret != NE_OK) {
      o.stage = Stage::kTransport;
      o.ne = ret;
      return o;
    }
    const ne_status* st = ne_get_status(req);
    o.status = st->code;
    o.reason = st->reason_phrase ? st->reason_phrase : "";
    // Recorded before the body is read, so the status is known even if receiving fails afterwards.
    Client_SetLastStatus(o.status);
    bool ok = accepted(o.status);
    // With a null reader, or a refused status the reader does not want, the body is discarded
    // instead. It has to be consumed one way or the other before ne_end_request.
    bool take = reader && (ok || reader->WantsRefusedBody());
    if (take) {
      if (!reader->Begin()) {
        // Returning here skips ne_end_request, as do the other early exits that close the
        // connection.
        ne_close_connection(sess);  // the unread answer must not meet the next request
        o.stage = Stage::kLocal;
        o.localCode = CLIENT_E_LOCAL_OPEN;
        return o;
      }
      for (;;) {
        if (reader->Full()) {
          // the caller's buffer is full: the rest is not read, the
          // connection is dropped instead
          ne_close_connection(sess);
          o.stage = ok ? Stage::kOk : Stage::kRefused;
          return o;
        }
        ssize_t n = ne_read_response_block(req, buf, sizeof buf);
        if (n == 0) break;
        // The connection broke or timed out in the middle of the body; the reader may already hold
        // a part, which the caller has to throw away.
        if (n < 0) {
          o.stage = Stage::kBlock;
          o.ne = static_cast<int>(n);
          return o;
        }
        if (!reader->Block(buf, static_cast<size_t>(n))) {
          o.stage = Stage::kLocal;
          o.localCode = reader->Failure();
          ne_close_connection(sess);
          return o;
        }
      }
    } else if (ne_discard_response(req) != NE_OK) {
      o.stage = Stage::kTransport;
      o.ne = NE_ERROR;
      return o;
    }
    ret = ne_end_request(req);
    // neon has processed a challenge and can now answer it. Typical course: 401 arrives,
    // ne_end_request gives NE_RETRY, the reader is reset, and the second round sends the same
    // request with credentials and gets 200. Without the reset the body of the 401 could stay in
    // front of the real answer.
    if (ret == NE_RETRY) {
      if (reader) reader->Reset();
      continue;
    }
    if ((ret == NE_AUTH || ret == NE_PROXYAUTH) && !ok) {
      // the credentials were refused (or none were offered): the answer's
      // status stands
      o.stage = Stage::kRefused;
      return o;
    }
    if (ret != NE_OK) {
      o.stage = Stage::kTransport;
      o.ne = ret;
      return o;
    }
    o.stage = ok ? Stage::kOk : Stage::kRefused;
    return o;
  }
}

// These strings serve error texts only; the method that goes to the server is passed to
// ne_request_create separately.
struct OpTexts {
  const char* args;
  const char* method;   // in "СБОЙ СОЗДАНИЯ ЗАПРОСА:\n%s ..."
  const char* label;    // in the transport and status texts
};

const OpTexts kGet{"НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ЗАПРОСА GET", "GET", "GET"};
const OpTexts kPut{"НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ЗАПРОСА PUT", "PUT", "PUT"};
const OpTexts kDel{"НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ЗАПРОСА DELETE", "DELETE", "DEL"};
const OpTexts kHead{"НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ЗАПРОСА HEAD", "HEAD", "HEAD"};
const OpTexts kMove{"НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ЗАПРОСА MOVE", "MOVE", "MOVE"};
const OpTexts kPost{"НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ЗАПРОСА POST", "POST", "POST"};

// The texts and codes of a failed file operation (name shown in the texts).
int Report(ne_session* sess, const Outcome& o, const OpTexts& t, const char* name, bool withName = true) {
  switch (o.stage) {
    case Stage::kOk:
      return 0;
    case Stage::kTransport:
      if (withName)
        Client_SetError("ОШИБКА %i ВЫПОЛНЕНИЯ ЗАПРОСА %s:\n%s\n%s", o.ne, t.label, ne_get_error(sess), name);
      else
        Client_SetError("ОШИБКА %i ВЫПОЛНЕНИЯ ЗАПРОСА %s: %s", o.ne, t.label, ne_get_error(sess));
      return CLIENT_E_TRANSPORT;
    case Stage::kRefused:
      if (withName)
        Client_SetError("НЕВЕРНЫЙ СТАТУС ВЫПОЛНЕНИЯ ЗАПРОСА %s %i: %s\n%s", t.label, o.status, o.reason.c_str(), name);
      else
        Client_SetError("НЕВЕРНЫЙ СТАТУС ВЫПОЛНЕНИЯ ЗАПРОСА %s %i: %s", t.label, o.status, o.reason.c_str());
      return CLIENT_E_REFUSED;
    case Stage::kBlock:
      Client_SetError("ЗАПРОС %s СБОЙ ПРИЕМА БЛОКА ФАЙЛА:\n%s\n%s", t.label, ne_get_error(sess), name);
      return CLIENT_E_RECEIVE;
    // The reader has already set a text that names the local file, so only its code is passed on.
    case Stage::kBegin:
    case Stage::kLocal:
      break;
  }
  return o.localCode;
}

class FileReader : public Reader {
 public:
  // Keeps the pointers without copying; both strings must outlive the reader.
  FileReader(const char* path, const char* name, ClientUi* ui) : path_(path), name_(name), ui_(ui) {}
  bool Begin() override {
    // Does not open a second time while the sink is in use; after a Reset the next accepted answer
    // opens it afresh.
    if (opened_) return true;
    opened_ = sink.Open(path_);
    if (!opened_) Client_SetError("ОШИБКА ОТКРЫТИЯ ФАЙЛА\n%s", path_);
    start_ = kkt_now_ms();
    return opened_;
  }
  void Reset() override {
    // A retry often comes before anything was opened, so only an opened sink is aborted.
    if (opened_) {
      sink.Abort();
      opened_ = false;
    }
  }
  bool Block(const char* data, size_t len) override {
    if (!sink.Write(data, len)) {
      Client_SetError("ОШИБКА ЗАПИСИ В ФАЙЛ\n%s", path_);
      return false;
    }
    // The box is shown at most about once a second, and not at all for transfers that finish
    // sooner; redrawing it for every block of up to 4096 bytes would slow down the transfer.
    if (ui_ && kkt_now_ms() - start_ >= 1001) {
      start_ = kkt_now_ms();
      char text[512];
      snprintf(text, sizeof text, "%s\n\nЗАГРУЖЕНО:\n%llu\nБАЙТ", name_, sink.Written());
      ui_->Box("ЗАГРУЗКА", text, kBoxFlags);
    }
    return true;
  }
  ClientFileSink sink;

 private:
  const char* path_;
  const char* name_;
  ClientUi* ui_;
  bool opened_ = false;
  uint64_t start_ = 0;
};

class MemReader : public Reader {
 public:
  MemReader(void* buf, size_t size) : buf_(static_cast<char*>(buf)), size_(size) {}
  bool Block(const char* data, size_t len) override {
    // Takes only what still fits: with size_ = 10, used = 8 and a block of 5, two bytes are copied
    // and used becomes 10. The surplus is dropped without an error, and Full then ends the
    // transfer. used never exceeds size_, so the subtraction cannot wrap.
    size_t n = len < size_ - used ? len : size_ - used;
    memcpy(buf_ + used, data, n);
    used += n;
    return true;
  }
  void Reset() override { used = 0; }
  // Also true when the answer fits exactly, so the connection is then dropped even though nothing
  // was left to read; the next request has to connect again.
  bool Full() const override { return used >= size_; }
  size_t used = 0;

 private:
  char* buf_;
  size_t size_;
};

// The whole answer, bounded, refused statuses included.
class CollectReader : public Reader {
 public:
  // Servers often explain a refusal in the body, and Collect hands that to its caller too. The
  // body of a 401 is collected as well, and Reset removes it if the request is repeated.
  bool WantsRefusedBody() const override { return true; }
  bool Block(const char* data, size_t len) override {
    // Checked before appending, so data_ never grows beyond the limit. The flag lets Collect tell
    // this case from a broken connection.
    if (data_.size() + len > kClientHttpAnswerMax) {
      too_large = true;
      return false;
    }
    data_.append(data, len);
    return true;
  }
  void Reset() override { data_.clear(); }
  int Failure() const override { return CLIENT_E_RECEIVE; }
  const std::string& data() const { return data_; }
  bool too_large = false;

 private:
  std::string data_;
};

}  // namespace

// The target of a file operation: URL path "/" escaped name; with an empty
// name (downloads and checks) the URL path itself.
struct ClientHttp::Target {
  std::string path;
  std::string shown;
};

// The common start of the public operations. a is the required argument; b is optional here, and
// callers that need it test it themselves. Those tests run only if this returned 0, because only
// then is a known to be non-null and *remote may be read. Control bytes are refused because a line
// break would split the request line or a header.
int ClientHttp::CheckSession(const char* argsText, const char* a, const char* b) {
  // Done first, so that a text left by an earlier operation cannot be taken for one of this call.
  Client_ClearError();
  if (!a) {
    Client_SetError("%s", argsText);
    return CLIENT_E_ARGS;
  }
  if (Client_HasControlBytes(a) || Client_HasControlBytes(b)) {
    Client_SetError("%s", argsText);
    return CLIENT_E_ARGS;
  }
  if (!session_) {
    Client_SetError("СЕССИЯ HTTP НЕ ОТКРЫТА");
    return CLIENT_E_NOT_OPEN;
  }
  return 0;
}

namespace {

// With urlPath "/files/" and name "a b.txt" the result is "/files/a%20b.txt" and shown is "a
// b.txt". With emptyIsUrl and no name, "/files/x.zip" is returned unchanged and shown is "x.zip".
// The URL path is not escaped, only the name is.
std::string FileTarget(const char* urlPath, const char* name, std::string* shown, bool emptyIsUrl) {
  if (emptyIsUrl && (!name || !*name)) {
    std::string p = urlPath && *urlPath ? urlPath : "/";
    std::string b = BasePath(p.c_str());
    size_t s = b.rfind('/');
    *shown = s == std::string::npos ? b : b.substr(s + 1);
    return p;
  }
  *shown = name ? name : "";
  return BasePath(urlPath) + "/" + Escaped(name ? name : "");
}

}  // namespace

// Streams the body into a ClientFileSink and commits it only after the whole request succeeded.
// Returns the number of bytes, or an error code through the same value. An empty remote downloads
// the URL given to Open.
long long ClientHttp::Download(ClientUi* ui, const char* remote, const char* localPath) {
  int r = CheckSession(kGet.args, remote, localPath ? localPath : nullptr);
  if (r == 0 && !localPath) {
    Client_SetError("%s", kGet.args);
    r = CLIENT_E_ARGS;
  }
  if (r) return r;
  std::string shown;
  std::string target = FileTarget(uri_.path, remote, &shown, true);
  if (target.size() >= 4096) target.resize(4095);
  char text[512];
  snprintf(text, sizeof text, "ЗАГРУЗКА ФАЙЛА:\n%s", shown.c_str());
  Box(ui, kBoxTitle, text);
  ne_request* req = ne_request_create(session_, "GET", target.c_str());
  if (!req) {
    Client_SetError("СБОЙ СОЗДАНИЯ ЗАПРОСА:\nGET %s/%s", BasePath(uri_.path).c_str(), shown.c_str());
    return CLIENT_E_REQUEST;
  }
  FileReader reader(localPath, shown.c_str(), ui);
  Outcome o = RunRequest(session_, req, &reader, [this](int s) { return Accepted(s); });
  ne_request_destroy(req);
  if (o.stage != Stage::kOk) {
    // Every failure drops the partial file, including a refused status, for which the sink was
    // never opened.
    reader.sink.Abort();
    return Report(session_, o, kGet, shown.c_str());
  }
  // Read before Commit, so the result does not depend on what Commit does to the sink.
  unsigned long long got = reader.sink.Written();
  if (!reader.sink.Commit()) {
    Client_SetError("ОШИБКА ЗАПИСИ В ФАЙЛ\n%s", localPath);
    return CLIENT_E_LOCAL_WRITE;
  }
  return static_cast<long long>(got);
}

// Writes straight into the caller's buffer and adds no terminating zero; the returned count tells
// how much is valid. An answer longer than the buffer is no error: the first size bytes are kept
// and size is returned.
long long ClientHttp::DownloadToMem(ClientUi* ui, const char* remote, void* buffer, size_t size) {
  int r = CheckSession(kGet.args, remote, nullptr);
  if (r == 0 && (!buffer || size == 0)) {
    Client_SetError("%s", kGet.args);
    r = CLIENT_E_ARGS;
  }
  if (r) return r;
  std::string shown;
  std::string target = FileTarget(uri_.path, remote, &shown, true);
  if (target.size() >= 1024) target.resize(1023);
  char text[512];
  snprintf(text, sizeof text, "ЗАГРУЗКА ФАЙЛА:\n%s", shown.c_str());
  Box(ui, kBoxTitle, text);
  ne_request* req = ne_request_create(session_, "GET", target.c_str());
  MemReader reader(buffer, size);
  Outcome o = RunRequest(session_, req, &reader, [this](int s) { return Accepted(s); });
  ne_request_destroy(req);
  if (o.stage != Stage::kOk) return Report(session_, o, kGet, shown.c_str());
  return static_cast<long long>(reader.used);
}

// Called through BodyThunk while RunRequest sends an upload. Works on up_fd_, up_size_ and
// up_sent_, which Upload sets beforehand, and on up_name_, which Simple sets.
long ClientHttp::ProvideBody(ClientUi* ui, char* buffer, size_t length) {
  // neon asks with length 0 before each sending of the body, also when it repeats the request
  // after a challenge. Without the rewind the second attempt would start at the end of the file
  // and send nothing.
  if (length == 0) {
    up_sent_ = 0;
    up_last_box_ = kkt_now_ms();
    return lseek(up_fd_, 0, SEEK_SET) == 0 ? 0 : CLIENT_E_LOCAL_READ;
  }
  if (up_sent_ < up_size_) {
    ssize_t n;
    // A signal during read is no failure of the file; the read is just repeated.
    do {
      n = read(up_fd_, buffer, length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return CLIENT_E_LOCAL_READ;
    up_sent_ += n;
    if (ui && kkt_now_ms() - up_last_box_ > 1000) {
      up_last_box_ = kkt_now_ms();
      char text[512];
      snprintf(text, sizeof text, "%s\n\nВЫГРУЖЕНО:\n%lld\nБАЙТ", up_name_, up_sent_);
      ui->Box("ВЫГРУЗКА", text, kBoxFlags);
    }
    // If the file ends before up_size_ bytes were read, n is 0 and control falls through to the
    // end of the body instead of asking forever.
    if (n > 0) return static_cast<long>(n);
  }
  // neon keeps asking until it gets 0, so this box comes after the last block has been handed over
  // and stays up while the server works.
  if (ui) {
    char text[512];
    snprintf(text, sizeof text, "%s\nВЫГРУЖЕН ПОЛНОСТЬЮ\nЖДУ ОТВЕТА СЕРВЕРА", up_name_);
    ui->Box("ЗАГРУЗКА", text, kBoxFlags);
  }
  return 0;
}

// The shared path of PUT, DELETE, HEAD and MOVE: build the target, create the request, attach
// header and body, run it without a reader so that any answer body is discarded, then report. The
// callers have checked session and arguments already; nothing is checked again here.
int ClientHttp::Simple(ClientUi* ui, const char* method, const char* boxText, const char* opName,
                       const char* remote, const char* destination, const void* body, size_t bodyLen,
                       bool fileBody, long long* contentLength) {
  const OpTexts& t = strcmp(method, "PUT") == 0      ? kPut
                     : strcmp(method, "DELETE") == 0 ? kDel
                     : strcmp(method, "HEAD") == 0   ? kHead
                                                     : kMove;
  (void)opName;
  std::string shown;
  // Only HEAD lets an empty name stand for the URL itself; the callers for the other methods
  // refuse empty names.
  std::string target = FileTarget(uri_.path, remote, &shown, strcmp(method, "HEAD") == 0);
  if (target.size() >= (fileBody ? 4096u : 1024u)) target.resize(fileBody ? 4095 : 1023);
  char text[512];
  snprintf(text, sizeof text, "%s%s", boxText, shown.c_str());
  Box(ui, kBoxTitle, text);
  ne_request* req = ne_request_create(session_, method, target.c_str());
  if (!req) {
    Client_SetError("СБОЙ СОЗДАНИЯ ЗАПРОСА:\n%s %s/%s", t.method, BasePath(uri_.path).c_str(), shown.c_str());
    return CLIENT_E_REQUEST;
  }
  if (destination) ne_add_request_header(req, "Destination", destination);
  UploadCtx up{this, ui};
  if (fileBody) {
    up_ui_ = ui;
    // Points into the local string shown, which is why it is cleared again before this method
    // returns.
    up_name_ = shown.c_str();
    // The size announced here becomes the Content-Length; it is the one Upload got from stat.
    ne_set_request_body_provider(req, static_cast<ne_off_t>(up_size_), BodyThunk, &up);
  } else if (body) {
    ne_set_request_body_buffer(req, static_cast<const char*>(body), bodyLen);
  }
  Outcome o = RunRequest(session_, req, nullptr, [this](int s) { return Accepted(s); });
  if (o.stage == Stage::kOk && contentLength) {
    // Must be read before the request is destroyed, since the header belongs to it. A missing
    // header gives 0.
    const char* cl = ne_get_response_header(req, "content-length");
    *contentLength = cl ? strtoll(cl, nullptr, 10) : 0;
    // A negative length would look like an error code in Check's return value.
    if (*contentLength < 0) *contentLength = 0;
  }
  ne_request_destroy(req);
  up_name_ = nullptr;
  up_ui_ = nullptr;
  return Report(session_, o, t, shown.c_str());
}

// Opens the file and puts its descriptor and size into the members from which ProvideBody reads,
// so one client can run only one upload at a time. An empty file is refused before anything is
// sent.
int ClientHttp::Upload(ClientUi* ui, const char* remote, const char* localPath) {
  int r = CheckSession(kPut.args, remote, localPath);
  if (r == 0 && (!localPath || !*remote)) {
    Client_SetError("%s", kPut.args);
    r = CLIENT_E_ARGS;
  }
  if (r) return r;
  struct stat st;
  if (stat(localPath, &st) != 0 || st.st_size < 1) {
    Client_SetError("НЕ НАЙДЕН ФАЙЛ ИЛИ ФАЙЛ ПУСТОЙ\n%s", localPath);
    return CLIENT_E_LOCAL_EMPTY;
  }
  up_fd_ = open(localPath, O_RDONLY | O_CLOEXEC);
  if (up_fd_ < 0) {
    Client_SetError("ОШИБКА ОТКРЫТИЯ ФАЙЛА\n%s", localPath);
    return CLIENT_E_LOCAL_OPEN;
  }
  up_size_ = st.st_size;
  up_sent_ = 0;
  r = Simple(ui, "PUT", "ВЫГРУЗКА ФАЙЛА:\n", "PUT", remote, nullptr, nullptr, 0, true, nullptr);
  // Reached on success and failure alike, since Simple reports through its return value; neon no
  // longer calls the body provider at this point.
  close(up_fd_);
  up_fd_ = -1;
  return r;
}

// neon reads directly from data while sending, so the memory must stay unchanged until this
// returns. A length of 0 with non-null data is allowed and creates an empty file, unlike in
// Upload.
int ClientHttp::UploadFromMem(ClientUi* ui, const char* remote, const void* data, size_t length) {
  int r = CheckSession(kPut.args, remote, nullptr);
  if (r == 0 && (!data || !*remote)) {
    Client_SetError("%s", kPut.args);
    r = CLIENT_E_ARGS;
  }
  if (r) return r;
  return Simple(ui, "PUT", "ВЫГРУЗКА ФАЙЛА:\n", "PUT", remote, nullptr, data, length, false, nullptr);
}

int ClientHttp::Remove(ClientUi* ui, const char* remote) {
  int r = CheckSession(kDel.args, remote, nullptr);
  // An empty name would give the target "/files/", and the DELETE would then hit the whole
  // directory instead of one file.
  if (r == 0 && !*remote) {
    Client_SetError("%s", kDel.args);
    r = CLIENT_E_ARGS;
  }
  if (r) return r;
  return Simple(ui, "DELETE", "УДАЛЕНИЕ ФАЙЛА:\n", "DEL", remote, nullptr, nullptr, 0, false, nullptr);
}

// Returns the size the server announces, or an error code. 0 means that the file exists but is
// empty or that the server sent no length. An empty remote checks the URL given to Open.
long long ClientHttp::Check(ClientUi* ui, const char* remote) {
  int r = CheckSession(kHead.args, remote, nullptr);
  if (r) return r;
  long long len = 0;
  r = Simple(ui, "HEAD", "ПРОВЕРКА ФАЙЛА:\n", "HEAD", remote, nullptr, nullptr, 0, false, &len);
  return r ? r : len;
}

int ClientHttp::Move(ClientUi* ui, const char* oldRemote, const char* newRemote) {
  int r = CheckSession(kMove.args, oldRemote, newRemote);
  // Both names are needed: an empty one would make the base directory itself the source or the
  // destination.
  if (r == 0 && (!newRemote || !*oldRemote || !*newRemote)) {
    Client_SetError("%s", kMove.args);
    r = CLIENT_E_ARGS;
  }
  if (r) return r;
  // The absolute URL of the new name, built from the parsed URL: a login
  // written into the URL never travels in a header.
  std::string dest = std::string(uri_.scheme) + "://" + uri_.host + ":" + std::to_string(uri_.port) +
                     BasePath(uri_.path) + "/" + Escaped(newRemote);
  return Simple(ui, "MOVE", "ПЕРЕМЕЩЕНИЕ ФАЙЛА:\n", "MOVE", oldRemote, dest.c_str(), nullptr, 0, false, nullptr);
}

// The shared path of Post and GetToMem: sends the request, collects the whole answer in memory and
// hands it over as a zero-terminated copy. Both callers have set the answer to null before, so it
// stays null when there is no body or the transfer fails.
int ClientHttp::Collect(ClientUi* ui, const char* method, const char* target, const char* body, char** answer,
                        ClientHttpHeaderHook hook, void* ctx) {
  const OpTexts& t = strcmp(method, "POST") == 0 ? kPost : kGet;
  Box(ui, kBoxTitle, "ОБРАЩЕНИЕ К СЕРВЕРУ");
  std::string tg = target;
  if (tg.empty()) tg = "/";
  if (tg.size() >= 1024) tg.resize(1023);
  ne_request* req = ne_request_create(session_, method, tg.c_str());
  if (!req) {
    Client_SetError("СБОЙ СОЗДАНИЯ ЗАПРОСА:\n%s %s/%s", t.method, BasePath(uri_.path).c_str(), target);
    return CLIENT_E_REQUEST;
  }
  // Runs before anything is sent, so the hook can still add headers to the request.
  if (hook) hook(req, ctx);
  // The body is measured as text, so it ends at its first zero byte. neon does not copy it; it
  // must live until RunRequest returns.
  if (body) ne_set_request_body_buffer(req, body, strlen(body));
  CollectReader reader;
  Outcome o = RunRequest(session_, req, &reader, [this](int s) { return Accepted(s); });
  ne_request_destroy(req);
  // Tested before the outcome, because CollectReader sets no text of its own and Report would
  // return just the code.
  if (reader.too_large) {
    Client_SetError("ЗАПРОС %s СБОЙ ПРИЕМА БЛОКА ДАННЫХ:\nОТВЕТ БОЛЬШЕ %zu БАЙТ", t.label, kClientHttpAnswerMax);
    return CLIENT_E_RECEIVE;
  }
  // A refused status delivers its body too, while the return value is still CLIENT_E_REFUSED.
  // Callers therefore have to look at the answer, and release it, even after an error.
  if ((o.stage == Stage::kOk || o.stage == Stage::kRefused) && !reader.data().empty()) {
    // Allocated with new[] and owned by the caller. The extra byte holds the terminating zero, so
    // text can be used directly, but binary data containing zeros loses its length.
    char* copy = new (std::nothrow) char[reader.data().size() + 1];
    if (!copy) {
      Client_SetError("ЗАПРОС %s СБОЙ ПРИЕМА БЛОКА ДАННЫХ:\nСБОЙ ПАМЯТИ (%zu bytes)", t.label,
                      reader.data().size() + 1);
      return CLIENT_E_MEMORY;
    }
    memcpy(copy, reader.data().data(), reader.data().size());
    copy[reader.data().size()] = '\0';
    *answer = copy;
  }
  if (o.stage == Stage::kBlock) {
    Client_SetError("ЗАПРОС %s СБОЙ ПРИЕМА БЛОКА ДАННЫХ:\n%s", t.label, ne_get_error(session_));
    return CLIENT_E_RECEIVE;
  }
  return Report(session_, o, t, "", false);
}

// body is required and may be empty; path is optional, and without it the request goes to the path
// of the URL given to Open.
int ClientHttp::Post(ClientUi* ui, const char* path, const char* body, char** answer, ClientHttpHeaderHook headerHook,
                     void* hookCtx) {
  int r = CheckSession(kPost.args, body, path);
  if (r == 0 && !answer) {
    Client_SetError("%s", kPost.args);
    r = CLIENT_E_ARGS;
  }
  if (r) return r;
  *answer = nullptr;
  // The two parts are joined as they are, with no slash added: "/api" and "/v1" give "/api/v1",
  // but "/api" and "v1" give "/apiv1". With the root path "/" the given path replaces it, so "/v1"
  // does not become "//v1".
  std::string target = std::string(uri_.path ? uri_.path : "") + (path ? path : "");
  if (!uri_.path || strcmp(uri_.path, "/") == 0) target = path && *path ? path : "/";
  return Collect(ui, "POST", target.c_str(), body, answer, headerHook, hookCtx);
}

// path must not be null but may be empty. It is not escaped, so it can carry a query, and the
// caller has to encode special characters.
int ClientHttp::GetToMem(ClientUi* ui, const char* path, char** answer, ClientHttpHeaderHook headerHook,
                         void* hookCtx) {
  int r = CheckSession(kGet.args, path, nullptr);
  if (r == 0 && !answer) {
    Client_SetError("%s", kGet.args);
    r = CLIENT_E_ARGS;
  }
  if (r) return r;
  *answer = nullptr;
  std::string base = uri_.path ? uri_.path : "";
  // Unlike in Post, a missing slash is added: "/api" and "v1" give "/api/v1".
  if (!base.empty() && base.back() != '/') base += '/';
  // With the root as base and a path of its own slash, "/" and "/v1" would give "//v1"; dropping
  // the base leaves "/v1".
  if (base == "/" && path[0] == '/') base.clear();
  return Collect(ui, "GET", (base + path).c_str(), nullptr, answer, headerHook, hookCtx);
}

// The FTP and implicit-TLS FTPS client.
#include "client_ftp.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <ne_uri.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "conn.h"
#include "kkt/clock.h"

namespace {

// Speaks FTP and implicit-TLS FTPS over one control socket, with a fresh passive data socket for a
// transfer. Open parses the URL, prepares TLS for "ftps" and logs in; a later operation starts
// with CheckOpen, runs Command or Transfer, and passes a failure through Failure for its text.
// Transfer calls OpenData, then a send or receive routine that also closes the data socket, then
// FinalReply, which keeps replies paired with commands. The last-error text is shared by all
// clients, so clean-up steps save it and put it back.
constexpr char kBoxTitle[] = "СОЕДИНЕНИЕ";
constexpr int kBoxFlags = 4;
constexpr uint32_t kQuitMs = 1000;
constexpr uint32_t kCommandSendMs = 1000;
// The longest reply taken (all its lines); more is not a reply.
constexpr size_t kReplyMax = 64 * 1024;
// Error number of a connect that ran past the time-out.
constexpr int kConnectTimedOut = 62;

// VerifyThunk is a plain function and finds its object here. The constructor overwrites the
// pointer, so the client built last is the current one; the destructor clears it only while it
// still points to itself.
ClientFtp* g_current;  // the process's current FTP client (OpenSSL's callback)

void Box(ClientUi* ui, const char* title, const char* text, int flags = kBoxFlags) {
  if (ui) ui->Box(title, text, flags);
}

// 1 ready in the wanted direction (or readable with the peer's end), 0 nothing
// within ms, -1 poll failed (errno), -2 error or hang-up.
int PollOne(int sock, bool forWrite, uint32_t ms) {
  if (sock < 0) return -2;
  pollfd p{};
  p.fd = sock;
  p.events = static_cast<short>(forWrite ? POLLOUT : POLLIN);
  int r;
  // A signal restarts the wait with the full ms. The transfer loops pass short steps and measure
  // their total separately with Left.
  do {
    r = poll(&p, 1, static_cast<int>(ms));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  if (r == 0) return 0;
  // The wanted direction is tested before errors: when the peer has sent its last bytes and hung
  // up, POLLIN comes together with POLLHUP, and those bytes must still be read.
  if (p.revents & (forWrite ? POLLOUT : POLLIN)) return 1;
  return -2;
}

// Milliseconds left of a time-out that began at since: with 5000 ms and 1200 ms gone it gives
// 3800. Once the time is used up it gives 0; the comparison comes first so that the unsigned
// subtraction can't wrap.
uint32_t Left(uint64_t since, uint32_t timeout) {
  uint64_t el = kkt_now_ms() - since;
  return el >= timeout ? 0 : static_cast<uint32_t>(timeout - el);
}

bool HasLineBreak(const char* s) { return s && (strchr(s, '\r') || strchr(s, '\n')); }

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

// Without a current client the answer is 0, which makes OpenSSL refuse the certificate.
int VerifyThunk(int preverified, X509_STORE_CTX* ctx) {
  return g_current ? g_current->VerifyPeer(preverified, ctx) : 0;
}

// The last-error text without the login and the password (a server may
// echo the user name in its refusal; the text goes into a box).
void ScrubSecrets(const char* login, const char* password) {
  std::string t = Client_GetLastError();
  // The password goes first because it may contain the login: with "ann" and "ann123", replacing
  // the login first would leave "***123" in the text. Values of one character are skipped, as they
  // would blot out ordinary letters.
  for (const char* secret : {password, login}) {
    if (!secret || strlen(secret) < 2) continue;
    for (size_t at; (at = t.find(secret)) != std::string::npos;) t.replace(at, strlen(secret), "***");
  }
  Client_SetError("%s", t.c_str());
}

// True for an IPv4 address in dotted form. Handshake uses it to choose between checking the
// certificate against an address and against a host name.
bool IsDottedIp(const char* host) {
  in_addr a;
  return inet_pton(AF_INET, host, &a) == 1;
}

}  // namespace

ClientFtp::ClientFtp() {
  kind_ = CLIENT_KIND_FTP;
  g_current = this;
}

ClientFtp::~ClientFtp() {
  if (ctrl_ >= 0) {
    // the error text of the last operation stays as it was
    char saved[256];
    snprintf(saved, sizeof saved, "%s", Client_GetLastError());
    // The cancel semaphore is set aside for the farewell: after a cancelled job SendAll would
    // otherwise stop before sending QUIT. Sending and the wait for the reply have kQuitMs each, so
    // a silent server holds the destructor up only briefly.
    sem_t* sem = cancel_;
    cancel_ = nullptr;
    if (SendCommand("QUIT\r\n", 6, kQuitMs) == 0) {
      char reply[512];
      ReadReply(reply, sizeof reply, kQuitMs);
    }
    cancel_ = sem;
    Client_SetError("%s", saved);
  }
  CloseControl();
  if (ctx_) SSL_CTX_free(ctx_);
  ctx_ = nullptr;
  if (g_current == this) g_current = nullptr;
}

// May be called when nothing is open. Setting ctrl_ to -1 is what marks the client as closed for
// CheckOpen, SendCommand and ReadReply; the TLS context is kept.
void ClientFtp::CloseControl() {
  if (ctrl_tls_) {
    SSL_shutdown(ctrl_tls_);
    SSL_free(ctrl_tls_);
    ctrl_tls_ = nullptr;
  }
  if (ctrl_ >= 0) {
    shutdown(ctrl_, SHUT_RDWR);
    close(ctrl_);
    ctrl_ = -1;
  }
}

// ---- waits, connects, sends ----------------------------------------------------

int ClientFtp::WaitSocket(int socket, int forWrite, uint32_t timeoutMs) {
  int r = PollOne(socket, forWrite != 0, timeoutMs);
  if (r == 1) return 0;
  if (r == 0) {
    // A zero time-out makes this a mere probe: 0 is returned without an error text though the
    // socket is not ready, so the caller can't take that 0 as readiness.
    if (timeoutMs == 0) return 0;
    Client_SetError("ПРЕВЫШЕН ТАЙМАУТ ОЖИДАНИЯ ОТВЕТА СЕРВЕРА");
    return -1;
  }
  if (r == -1) {
    Client_SetError("СБОЙ poll\nerror code %i", errno);
    return -1;
  }
  Client_SetError("СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ");
  return -2;
}

void ClientFtp::CloseData(int socket, SSL* tls) {
  if (tls) {
    // close_notify tells the server where the data end
    SSL_shutdown(tls);
    SSL_free(tls);
  }
  if (socket < 0) return;
  // Our end first, then what the server still sends (TLS 1.3 tickets of
  // an upload's connection) read away until its end: a socket closed with
  // unread bytes resets the connection, and the server may lose the tail.
  shutdown(socket, SHUT_WR);
  const uint64_t start = kkt_now_ms();
  char sink[4096];
  for (;;) {
    ssize_t n = recv(socket, sink, sizeof sink, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    // A quiet server is waited for up to 2 s, or the client's time-out when that is shorter. The
    // transfer's outcome does not depend on this wait; it comes from the reply on the control
    // connection.
    uint32_t left = Left(start, std::min<uint32_t>(timeout_ms_, 2000));
    if (left == 0 || PollOne(socket, false, std::min(left, kFtpDataStepMs)) < 0) break;
  }
  close(socket);
}

// A data connection given up (a failure or a cancel): closed at once.
void ClientFtp::AbortData(int socket, SSL* tls) {
  // No close_notify and no reading to the end: the rest of the data is not wanted, and a server
  // still sending a large file would keep CloseData busy.
  if (tls) SSL_free(tls);
  if (socket >= 0) close(socket);
}

void ClientFtp::AppendSslErrors() {
  char text[512];
  snprintf(text, sizeof text, "%s", Client_GetLastError());
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char one[256];
    ERR_error_string_n(e, one, sizeof one);
    // Client_SetError keeps 255 bytes, so an OpenSSL error is added whole or not at all: 200 bytes
    // of text, a line break and a 60-byte error make 261, and the loop ends there.
    if (strlen(text) + 1 + strlen(one) >= 256) break;
    strcat(text, "\n");
    strcat(text, one);
  }
  // Errors that did not fit are dropped from OpenSSL's queue too, or a later SSL call would report
  // them as its own.
  ERR_clear_error();
  Client_SetError("%s", text);
}

int ClientFtp::SetupTls(const char* cert, const char* key, const char* ca) {
  ERR_clear_error();
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) {
    Client_SetError("СБОЙ SSL_CTX_new");
    AppendSslErrors();
    return CLIENT_E_NOT_OPEN;
  }
  // A server that closes a data connection without close_notify ends its
  // data there; the transfer's end is the 226 on the control connection.
  SSL_CTX_set_options(ctx_, SSL_OP_ALL | SSL_OP_IGNORE_UNEXPECTED_EOF);
  ca_loaded_ = 0;
  // Sets the step's own text first, then adds OpenSSL's reasons to it, and leaves ctx_ null so
  // that a failed set-up can't be used for a connection.
  auto fail = [&](const char* what, int code) {
    Client_SetError("%s", what);
    AppendSslErrors();
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
    return code;
  };
  // The certificate is loaded before the key: OpenSSL then compares the two when the key arrives,
  // and a key of another certificate fails here rather than in the handshake.
  if (cert && *cert && SSL_CTX_use_certificate_file(ctx_, cert, SSL_FILETYPE_PEM) != 1)
    return fail("СБОЙ SSL_CTX_use_certificate_file", CLIENT_E_CERT);
  // any private key type (RSA or EC) in PEM
  if (key && *key && SSL_CTX_use_PrivateKey_file(ctx_, key, SSL_FILETYPE_PEM) != 1)
    return fail("СБОЙ SSL_CTX_use_RSAPrivateKey_file", CLIENT_E_KEY);
  size_t n = ca ? strlen(ca) : 0;
  if (n > 0 && n <= 255) {
    char pem[1024];
    const char* use = ca;
    // A PKCS#7 bundle is converted beside itself, since OpenSSL loads PEM here. For "ca.p7b" the
    // length is 6, the first 3 characters "ca." are kept and "pem" is added, giving "ca.pem".
    if (n >= 3 && strcmp(ca + n - 3, "p7b") == 0) {
      snprintf(pem, sizeof pem, "%.*spem", static_cast<int>(n - 3), ca);
      char err[256];
      if (Client_Pkcs7ToPem(ca, pem, err) != 0) {
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
        Client_SetError("%s", err[0] ? err : "СБОЙ КОНВЕРТАЦИИ PKCS7");
        return CLIENT_E_CA;
      }
      use = pem;
    }
    if (SSL_CTX_load_verify_locations(ctx_, use, nullptr) != 1)
      return fail("СБОЙ SSL_CTX_load_verify_locations", CLIENT_E_CA);
    ca_loaded_ = 1;
    return 0;
  }
  // With no CA file named, OpenSSL's default certificate locations are used. The peer is still
  // verified, because Handshake sets SSL_VERIFY_PEER in either case.
  SSL_CTX_set_default_verify_paths(ctx_);
  return 0;
}

// An override that returns 1 for a failed check would accept a certificate whose chain or host
// name OpenSSL has refused.
int ClientFtp::VerifyPeer(int preverified, X509_STORE_CTX*) { return preverified; }

int ClientFtp::ConnectSocket(int* socketOut, SSL** tlsOut, const char* host, unsigned port) {
  // The control connection is recognised by the address of its member. Only then is the host
  // looked up and server_ filled; a data connection reuses that address with another port, so a
  // name with several addresses can't send the data to a different machine.
  const bool control = socketOut == &ctrl_;
  *socketOut = -1;
  if (tlsOut) *tlsOut = nullptr;
  if (control) {
    server_ = sockaddr_in{};
    server_.sin_family = AF_INET;
    // A dotted address needs no resolver. For a name, the first IPv4 address returned is taken and
    // the others are not tried.
    if (inet_pton(AF_INET, host, &server_.sin_addr) != 1) {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* res = nullptr;
      if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
        Client_SetError("ОШИБКА ПОЛУЧЕНИЯ АДРЕСА ХОСТА '%s'", host);
        return -1;
      }
      server_.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
      freeaddrinfo(res);
    }
  }
  sockaddr_in addr = server_;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) {
    Client_SetError("ОШИБКА СОЗДАНИЯ СОКЕТА (err %i)", errno);
    return -1;
  }
  // Comes before connect, since connect would otherwise choose the source address by itself.
  Conn_BindSocket(s, static_cast<int>(port));
  // Taken once, outside the attempts, so the connect waits of all attempts draw on the same
  // time-out.
  const uint64_t start = kkt_now_ms();
  int err = 0;
  bool cancelled = false;
  for (int attempt = 1;; ++attempt) {
    err = 0;
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) err = errno;
    // A non-blocking connect reports "in progress" and finishes later. The socket is polled for
    // writing in short steps, so a cancel is noticed soon, and SO_ERROR then gives the real
    // outcome, 0 for a connection.
    while (err == EINPROGRESS || err == EALREADY || err == EINTR) {
      if (IsCancelled()) {
        cancelled = true;
        break;
      }
      uint32_t left = Left(start, timeout_ms_);
      if (left == 0) {
        err = kConnectTimedOut;
        break;
      }
      int w = PollOne(s, true, std::min(left, kFtpDataStepMs));
      if (w == 0) continue;
      int soerr = 0;
      socklen_t len = sizeof soerr;
      if (getsockopt(s, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0) soerr = errno;
      err = soerr;
    }
    // An unreachable host is tried again on the same socket after 500 ms. Attempts 1 and 2 may be
    // repeated; the error of attempt 3 is final.
    if (err == EHOSTUNREACH && attempt < 3 && !cancelled) {
      // wait 500 ms, looking at the cancel in between
      uint64_t t = kkt_now_ms();
      while (kkt_now_ms() - t < 500 && !cancelled) {
        if (IsCancelled()) cancelled = true;
        usleep(kFtpReplyStepMs * 1000);
      }
      if (!cancelled) continue;
    }
    break;
  }
  if (cancelled || err != 0) {
    close(s);
    if (cancelled)
      Client_SetError("ОБМЕН ПРЕРВАН");
    else
      Client_SetError("ОШИБКА СОЕДИНЕНИЯ С СЕРВЕРОМ (err %i)", err);
    return -1;
  }
  *socketOut = s;
  // OpenData passes no tlsOut and gets the bare TCP connection: TLS on a data connection may start
  // only after the server's preliminary reply, so it calls Handshake itself later.
  if (!tls_mode_ || !tlsOut) return 0;
  return Handshake(socketOut, tlsOut, control ? host : uri_.host, control);
}

// Runs the TLS handshake on a connected socket. On failure the SSL object is freed, the socket
// closed and *socket set to -1, so the caller has nothing left to release.
int ClientFtp::Handshake(int* socket, SSL** tlsOut, const char* host, bool control) {
  auto fail = [&](SSL* ssl) {
    if (ssl) SSL_free(ssl);
    close(*socket);
    *socket = -1;
    return -1;
  };
  ERR_clear_error();
  SSL* ssl = SSL_new(ctx_);
  if (!ssl) {
    Client_SetError("СБОЙ SSL_new");
    AppendSslErrors();
    return fail(nullptr);
  }
  SSL_set_verify(ssl, SSL_VERIFY_PEER, VerifyThunk);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // An address is matched against the certificate's IP entries. A name is matched as a host name,
  // refusing partial wildcards such as "f*.example.com", and is also sent to the server as SNI,
  // which is not defined for addresses.
  if (host && IsDottedIp(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host);
  } else if (host) {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(ssl, host);
    SSL_set_tlsext_host_name(ssl, host);
  }
  if (SSL_set_fd(ssl, *socket) != 1) {
    Client_SetError("СБОЙ SSL_set_fd");
    AppendSslErrors();
    return fail(ssl);
  }
  if (!control) {
    // The control connection's newest session: with TLS 1.3 its tickets
    // come after the handshake, read with the replies since.
    SSL_SESSION* sess = ctrl_tls_ ? SSL_get1_session(ctrl_tls_) : nullptr;
    // Many FTPS servers refuse a data connection that does not resume the control connection's
    // session, so a missing session ends the handshake here. If the server declines the
    // resumption, a full handshake follows and last_resumed_ becomes false.
    int ok = sess ? SSL_set_session(ssl, sess) : 0;
    if (sess) SSL_SESSION_free(sess);
    if (ok != 1) {
      Client_SetError("СБОЙ SSL_set_session");
      AppendSslErrors();
      return fail(ssl);
    }
  }
  const uint64_t start = kkt_now_ms();
  for (;;) {
    if (IsCancelled()) {
      Client_SetError("ОБМЕН ПРЕРВАН");
      return fail(ssl);
    }
    // SSL_get_error also looks at the thread's error queue, and an old entry there would turn a
    // plain "want read" into a failure. The other SSL reads and writes clear it for the same
    // reason.
    ERR_clear_error();
    int r = SSL_connect(ssl);
    if (r == 1) break;
    int e = SSL_get_error(ssl, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      uint32_t left = Left(start, timeout_ms_);
      if (left == 0) {
        Client_SetError("СБОЙ SSL_connect\nПРЕВЫШЕН ТАЙМАУТ ОЖИДАНИЯ ОТВЕТА СЕРВЕРА");
        return fail(ssl);
      }
      // The direction is the one OpenSSL asks for: a handshake step may need to read or to write,
      // and waiting for the wrong one would just use up the step.
      int w = PollOne(*socket, e == SSL_ERROR_WANT_WRITE, std::min(left, kFtpDataStepMs));
      if (w < 0) {
        Client_SetError("СБОЙ SSL_connect\nСОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ");
        return fail(ssl);
      }
      continue;
    }
    if (e == SSL_ERROR_SSL) {
      Client_SetError("СБОЙ SSL_connect");
      // A refused certificate gets its own reason, such as an expired date, ahead of OpenSSL's
      // general handshake errors.
      long vr = SSL_get_verify_result(ssl);
      if (vr != X509_V_OK) {
        char t[256];
        snprintf(t, sizeof t, "СБОЙ SSL_connect\n%s", X509_verify_cert_error_string(vr));
        Client_SetError("%s", t);
      }
      AppendSslErrors();
    } else {
      Client_SetError("СБОЙ SSL_connect\nerror code %i (errno %i)", e, errno);
    }
    return fail(ssl);
  }
  if (!control) last_resumed_ = SSL_session_reused(ssl) == 1;
  *tlsOut = ssl;
  return 0;
}

// Sends all of the data or fails. The time-out counts from the last accepted bytes, not from the
// start, so a long upload over a slow link goes on as long as it moves.
long long ClientFtp::SendAll(int socket, SSL* tls, const void* data, size_t length, uint32_t timeoutMs) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  uint64_t last = kkt_now_ms();
  while (done < length) {
    if (socket < 0) {
      Client_SetError("СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ ИЛИ СОЕДИНЕНИЕ ПОТЕРЯНО");
      return -1;
    }
    if (IsCancelled()) {
      cancelled_ = true;
      Client_SetError("ОБМЕН ПРЕРВАН");
      return -1;
    }
    // SSL_write takes its length as an int, so one call is given at most 1 GiB.
    size_t chunk = std::min(length - done, static_cast<size_t>(1) << 30);
    bool forWrite = true;
    if (tls) {
      ERR_clear_error();
      // After "want read" or "want write" OpenSSL expects the same data again. As done has not
      // moved, the next turn passes the same pointer and length.
      int r = SSL_write(tls, p + done, static_cast<int>(chunk));
      if (r > 0) {
        done += static_cast<size_t>(r);
        last = kkt_now_ms();
        continue;
      }
      int e = SSL_get_error(tls, r);
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
        Client_SetError("СБОЙ SSL_write\nerror code %i", e);
        return -1;
      }
      forWrite = e == SSL_ERROR_WANT_WRITE;
      if (Left(last, timeoutMs) == 0) {
        Client_SetError("СБОЙ SSL_write\nПРЕВЫШЕН ТАЙМАУТ ОТПРАВКИ ДАННЫХ НА СЕРВЕР");
        return -1;
      }
    } else {
      // MSG_NOSIGNAL turns a write to a closed connection into an error code; without it the
      // SIGPIPE signal would by default end the process.
      ssize_t r = send(socket, p + done, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (r > 0) {
        done += static_cast<size_t>(r);
        last = kkt_now_ms();
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        Client_SetError("ОШИБКА ОТПРАВКИ ДАННЫХ (send %i)", errno);
        return -1;
      }
      if (Left(last, timeoutMs) == 0) {
        Client_SetError("ПРЕВЫШЕН ТАЙМАУТ ОТПРАВКИ ДАННЫХ НА СЕРВЕР");
        return -1;
      }
    }
    // The wait is cut into steps of at most 50 ms, so that the cancel check at the top of the loop
    // comes round again even when the socket stays blocked.
    int w = PollOne(socket, forWrite, std::min(Left(last, timeoutMs), kFtpReplyStepMs));
    if (w < 0) {
      Client_SetError("СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ ИЛИ СОЕДИНЕНИЕ ПОТЕРЯНО");
      return -1;
    }
  }
  return static_cast<long long>(length);
}

int ClientFtp::SendCommand(const char* text, size_t length, uint32_t timeoutMs) {
  if (ctrl_ < 0) {
    Client_SetError("СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ ИЛИ СОЕДИНЕНИЕ ПОТЕРЯНО");
    return -1;
  }
  return SendAll(ctrl_, ctrl_tls_, text, length, timeoutMs) < 0 ? -1 : 0;
}

// ---- replies ---------------------------------------------------------------------

int ClientFtp::ReadReply(char* buffer, size_t size, uint32_t timeoutMs) {
  if (!buffer || size < 8) return -1;
  buffer[0] = '\0';
  // Stays 0 for a one-line reply. For "220-Welcome", "some text", "220 Ready" it becomes 220 at
  // the first line, the second is passed over, and the third ends the reply and is the line left
  // in buffer.
  int first = 0;       // the code of a multi-line reply's first line
  size_t total = 0;    // bytes of the whole reply
  for (;;) {
    size_t n = 0;
    bool full = false;
    uint64_t last = kkt_now_ms();
    for (;;) {
      if (ctrl_ < 0) {
        Client_SetError("СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ ИЛИ СОЕДИНЕНИЕ ПОТЕРЯНО");
        return -1;
      }
      if (IsCancelled()) {
        cancelled_ = true;
        Client_SetError("ОБМЕН ПРЕРВАН");
        return -1;
      }
      // Read one byte at a time, so nothing beyond the reply's line break is taken from the
      // connection and no leftover has to be kept for the next call.
      char ch = 0;
      int got;  // 1 a byte, 0 closed, -2 nothing yet
      bool wantWrite = false;
      if (ctrl_tls_) {
        ERR_clear_error();
        int r = SSL_read(ctrl_tls_, &ch, 1);
        if (r == 1) {
          got = 1;
        } else {
          int e = SSL_get_error(ctrl_tls_, r);
          if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            got = -2;
            wantWrite = e == SSL_ERROR_WANT_WRITE;
          } else if (e == SSL_ERROR_ZERO_RETURN) {
            got = 0;
          } else {
            Client_SetError("СБОЙ SSL_read: (error code %i)", e);
            return -1;
          }
        }
      } else {
        ssize_t r = recv(ctrl_, &ch, 1, MSG_DONTWAIT);
        if (r == 1) {
          got = 1;
        } else if (r == 0) {
          got = 0;
        } else if (errno == EINTR) {
          continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
          got = -2;
        } else {
          Client_SetError("ОШИБКА ПОЛУЧЕНИЯ ОТВЕТА СЕРВЕРА (err %i)", errno);
          return -1;
        }
      }
      if (got == 0) {
        Client_SetError("СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ");
        // Once the server has closed, the client is marked closed as well, so that the next
        // operation reports a session that is not open instead of waiting for a reply.
        CloseControl();
        return 0;
      }
      if (got == -2) {
        uint32_t left = Left(last, timeoutMs);
        if (left == 0) {
          Client_SetError(ctrl_tls_ ? "СБОЙ SSL_read: ПРЕВЫШЕН ТАЙМАУТ ОЖИДАНИЯ ОТВЕТА СЕРВЕРА"
                                    : "СБОЙ ОЖИДАНИЯ ОТВЕТА НА КОМАНДУ: ПРЕВЫШЕН ТАЙМАУТ ОЖИДАНИЯ ОТВЕТА СЕРВЕРА");
          return -1;
        }
        if (PollOne(ctrl_, wantWrite, std::min(left, kFtpReplyStepMs)) < 0) {
          Client_SetError("СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ ИЛИ СОЕДИНЕНИЕ ПОТЕРЯНО");
          CloseControl();
          return -1;
        }
        continue;
      }
      last = kkt_now_ms();
      // The limit counts all lines together, so an endless multi-line reply is given up. The
      // result 1 lies below 100, and Command and FinalReply treat it as a transport failure.
      if (++total > kReplyMax) return 1;
      if (ch == '\n') break;
      // An overlong line is still read to its end, which leaves the connection at the start of a
      // line. The surplus is dropped, and full keeps the cut line from being taken as a valid
      // reply.
      if (n + 1 < size)
        buffer[n++] = ch;
      else
        full = true;
    }
    if (n > 0 && buffer[n - 1] == '\r') --n;
    buffer[n] = '\0';
    int code = 0;
    if (n >= 3 && isdigit(static_cast<unsigned char>(buffer[0])) && isdigit(static_cast<unsigned char>(buffer[1])) &&
        isdigit(static_cast<unsigned char>(buffer[2])))
      code = (buffer[0] - '0') * 100 + (buffer[1] - '0') * 10 + (buffer[2] - '0');
    // A line of just three digits counts as a complete reply, as if a space followed the code.
    const char sep = n > 3 ? buffer[3] : ' ';
    if (first == 0) {
      if (code < 100 || code > 599 || full) return 1;
      if (sep == '-') {
        first = code;
        continue;
      }
    } else if (code != first || sep != ' ' || full) {
      continue;  // a line inside a multi-line reply
    }
    // The server's line becomes the error text even for a success code. A refusal therefore
    // already has its explanation in place when Command returns CLIENT_E_REFUSED.
    Client_SetError("%s", buffer);
    return code;
  }
}

int ClientFtp::ParsePasv(const char* reply, in_addr* address, unsigned* port) {
  // after the first '(', else from the first digit after the code
  const char* p = strchr(reply, '(');
  if (p) {
    ++p;
  } else {
    p = strlen(reply) > 3 ? reply + 3 : reply + strlen(reply);
    while (*p && !isdigit(static_cast<unsigned char>(*p))) ++p;
  }
  unsigned v[6];
  // For "227 Entering Passive Mode (192,168,0,5,19,137)" the six numbers are read and the last two
  // give the port: 19 * 256 + 137 = 5001. As a number above 255 is refused, the port can't exceed
  // 65535.
  if (sscanf(p, "%u,%u,%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return -1;
  for (unsigned x : v)
    if (x > 255) return -1;
  // the four address numbers are not used: the data go to the control
  // connection's server
  if (address) *address = server_.sin_addr;
  if (port) *port = v[4] * 256 + v[5];
  return 0;
}

// Sends one command and reads its reply. Returns the reply code when it lies in lo..hi, otherwise
// a negative code; reply then still holds the server's line if one was read.
int ClientFtp::Command(const char* verb, const char* arg, int lo, int hi, char* reply, size_t size) {
  char cmd[2048];
  int n = arg ? snprintf(cmd, sizeof cmd, "%s %s\r\n", verb, arg) : snprintf(cmd, sizeof cmd, "%s\r\n", verb);
  // A cut command would name a different file, or lose its line end and leave the server waiting,
  // so it is not sent at all.
  if (n < 0 || static_cast<size_t>(n) >= sizeof cmd) {
    Client_SetError("СЛИШКОМ ДЛИННОЕ ИМЯ ФАЙЛА");
    return CLIENT_E_ARGS;
  }
  if (SendCommand(cmd, static_cast<size_t>(n), kCommandSendMs) != 0) return CLIENT_E_REQUEST;
  int code = ReadReply(reply, size, timeout_ms_);
  if (code >= lo && code <= hi) return code;
  if (code <= 0 && ctrl_ < 0) return CLIENT_E_TRANSPORT;
  // A real code outside the range is a refusal: 425 in answer to PASV, which accepts 227 alone,
  // gives CLIENT_E_REFUSED. Values below 100 mean that no usable reply came.
  return code < 100 ? CLIENT_E_TRANSPORT : CLIENT_E_REFUSED;
}

int ClientFtp::Failure(int code, const char* prefix) {
  char text[1024];
  snprintf(text, sizeof text, "%s%s", prefix, Client_GetLastError());
  // The prefix is left out when it would push the text past 255 bytes, because the cut would then
  // fall on the server's reason at the end.
  if (strlen(text) <= 255) Client_SetError("%s", text);
  return code;
}

// Start of the public operations. b defaults to "x" so that operations with one name pass the
// test; the memory transfers use the same "x", or null, to report whether their buffer is present.
int ClientFtp::CheckOpen(const char* argsText, const char* a, const char* b) {
  Client_ClearError();
  // Cleared for each operation, as SendFile and Transfer read it to tell a cancel from a failed
  // send.
  cancelled_ = false;
  if (!a || !*a || !b || !*b) {
    Client_SetError("%s", argsText);
    return CLIENT_E_ARGS;
  }
  // A line break inside a name would end the FTP command early and make the server read the rest
  // as another command.
  if (HasLineBreak(a) || HasLineBreak(b)) {
    Client_SetError("%s\nНЕДОПУСТИМЫЙ СИМВОЛ В ИМЕНИ", argsText);
    return CLIENT_E_ARGS;
  }
  if (ctrl_ < 0) {
    Client_SetError("СЕССИЯ FTP НЕ ОТКРЫТА");
    return CLIENT_E_NOT_OPEN;
  }
  return 0;
}

// ---- login and open --------------------------------------------------------------

int ClientFtp::Login(const char* scheme, const char* host, unsigned port, const char* path, const char* login,
                     const char* password) {
  (void)scheme;
  if (ConnectSocket(&ctrl_, &ctrl_tls_, host, port) != 0) return -1;
  char reply[1024];
  bool replied = false;
  // Says QUIT only if the server has answered before; otherwise a host that stays silent would
  // cost a further wait. The reason for the failure is kept across it.
  auto fail = [&]() {
    if (replied && ctrl_ >= 0) {
      char saved[256];
      snprintf(saved, sizeof saved, "%s", Client_GetLastError());
      if (SendCommand("QUIT\r\n", 6, kQuitMs) == 0) ReadReply(reply, sizeof reply, kQuitMs);
      Client_SetError("%s", saved);
    }
    CloseControl();
    return -1;
  };
  // the greeting (120 "ready in a while" is followed by the 220)
  int code = ReadReply(reply, sizeof reply, timeout_ms_);
  if (code == 120) code = ReadReply(reply, sizeof reply, timeout_ms_);
  replied = code > 0;
  if (code != 220) return fail();
  const char* user = login && *login ? login : "anonymous";
  // A 230 means that the user is logged in already and PASS is skipped; other accepted codes, such
  // as 331, lead to the password.
  code = Command("USER", user, 100, 399, reply, sizeof reply);
  if (code < 0) return fail();
  if (code != 230) {
    if (Command("PASS", password ? password : "", 100, 399, reply, sizeof reply) < 0) return fail();
  }
  if (tls_mode_) {
    // FTPS expects PBSZ before PROT. A server that answers 501 to the size 4096 is asked again
    // with 0, the value usual for TLS. PROT P then makes it expect TLS on the data connections,
    // which OpenData starts.
    code = Command("PBSZ", "4096", 100, 399, reply, sizeof reply);
    if (code < 0 && strncmp(reply, "501", 3) == 0) code = Command("PBSZ", "0", 100, 399, reply, sizeof reply);
    if (code < 0) return fail();
    if (Command("PROT", "P", 100, 399, reply, sizeof reply) < 0) return fail();
  }
  // The URL's path is relative to the login folder: "/" only separates it
  // from the host ("ftp://host//abs" names an absolute folder).
  std::string dir;
  if (path && *path) {
    // Returns null for a malformed escape, and the path is then used as written. The result is
    // allocated, hence the free.
    char* plain = ne_path_unescape(path);
    dir = plain ? plain : path;
    free(plain);
    // One slash is removed: "/in/new" becomes "in/new", below the login folder, while "//abs"
    // becomes "/abs" and stays absolute.
    if (!dir.empty() && dir[0] == '/') dir.erase(0, 1);
  }
  if (!dir.empty()) {
    // Checked again after unescaping: "%0D%0A" in the URL passes the test in Open and turns into a
    // line break only here.
    if (HasLineBreak(dir.c_str())) {
      Client_SetError("НЕДОПУСТИМЫЙ СИМВОЛ В ПУТИ URL");
      return fail();
    }
    if (Command("CWD", dir.c_str(), 100, 399, reply, sizeof reply) < 0) return fail();
  }
  return 0;
}

int ClientFtp::Open(ClientUi* ui, const char* url, const char* login, const char* password, const char* directory,
                    const char* caFile, const char* clientCert, const char* clientKey, uint32_t timeoutMs) {
  StorePath(directory, caFile, ca_path_);
  StorePath(directory, clientCert, cert_path_);
  StorePath(directory, clientKey, key_path_);
  if (int r = BeginOpen(url, "НЕ ЗАДАН URL ДЛЯ FTP СОЕДИНЕНИЯ", timeoutMs)) return r;
  // a line break in a value would end its command early and start another
  if (HasLineBreak(url) || HasLineBreak(login) || HasLineBreak(password)) {
    Client_SetError("НЕДОПУСТИМЫЙ СИМВОЛ В ПАРАМЕТРАХ FTP СОЕДИНЕНИЯ");
    return CLIENT_E_ARGS;
  }
  Box(ui, kBoxTitle, "ИНИЦИАЛИЗАЦИЯ FTP СОЕДИНЕНИЯ");
  // The same client may be opened again, so whatever an earlier open left (connection, TLS
  // context, parsed URL) is released first.
  CloseControl();
  if (ctx_) SSL_CTX_free(ctx_);
  ctx_ = nullptr;
  FreeUri();
  ne_uri u;
  memset(&u, 0, sizeof u);
  // The parser leaves the port 0 when the URL names none: 990, the port of implicit TLS, is used
  // for "ftps", and 21 otherwise.
  if (ne_uri_parse(url, &u) == 0 && u.port == 0 && u.scheme) u.port = strcmp(u.scheme, "ftps") == 0 ? 990 : 21;
  if (!u.host || !*u.host || !u.scheme || !*u.scheme) {
    ne_uri_free(&u);
    Client_SetError("НЕ УДАЛОСЬ РАЗОБРАТЬ URL:\n%s", WithoutUserinfo(url).c_str());
    return CLIENT_E_URL;
  }
  // The strings allocated by neon now belong to uri_ and are released by FreeUri; freeing u as
  // well would free them twice.
  uri_.scheme = u.scheme;
  uri_.host = u.host;
  uri_.userinfo = u.userinfo;
  uri_.port = u.port;
  uri_.path = u.path;
  uri_.query = u.query;
  uri_.fragment = u.fragment;
  auto failOpen = [&](int code) {
    CloseControl();
    if (ctx_) SSL_CTX_free(ctx_);
    ctx_ = nullptr;
    FreeUri();
    return code;
  };
  tls_mode_ = strcmp(uri_.scheme, "ftps") == 0 ? 1 : 0;
  if (tls_mode_) {
    int r = SetupTls(cert_path_, key_path_, ca_path_);
    if (r != 0) return failOpen(r);
  }
  if (Login(uri_.scheme, uri_.host, uri_.port, uri_.path, login, password) < 0) {
    // Failures of connecting, login and folder change all return CLIENT_E_CONNECT, so the text is
    // what tells them apart; it is cleaned of the credentials before anyone can show it.
    ScrubSecrets(login, password);
    return failOpen(CLIENT_E_CONNECT);
  }
  return 0;
}

// ---- data ----------------------------------------------------------------------------

long long ClientFtp::ReceiveToFile(ClientUi* ui, int socket, SSL* tls, const char* path, uint32_t timeoutMs) {
  // Takes over the data connection, so it is closed here when the local file can't be created. On
  // success the data stay in the temporary file: Transfer commits it after the server has
  // confirmed the transfer.
  if (!sink_.Open(path)) {
    Client_SetError("ОШИБКА ОТКРЫТИЯ ФАЙЛА\n%s", path);
    AbortData(socket, tls);
    return CLIENT_E_LOCAL_OPEN;
  }
  long long r = Receive(ui, socket, tls, nullptr, 0, timeoutMs, path);
  if (r < 0) sink_.Abort();
  return r;
}

long long ClientFtp::ReceiveToMem(ClientUi* ui, int socket, SSL* tls, void* buffer, size_t size,
                                  uint32_t timeoutMs) {
  return Receive(ui, socket, tls, static_cast<char*>(buffer), size, timeoutMs, nullptr);
}

// The data connection's bytes into the sink (path given) or the buffer,
// until the server closes it (or the buffer is full); the connection is
// closed in every case.
long long ClientFtp::Receive(ClientUi* ui, int socket, SSL* tls, char* buffer, size_t size, uint32_t timeoutMs,
                             const char* path) {
  std::string block(path ? kFtpBlock : 0, '\0');
  unsigned long long got = 0;
  uint64_t last = kkt_now_ms(), lastBox = last;
  long long result = 0;
  for (;;) {
    if (IsCancelled()) {
      cancelled_ = true;
      Client_SetError("ОБМЕН ПРЕРВАН");
      result = CLIENT_E_CANCELLED;
      break;
    }
    char* dst = path ? &block[0] : buffer + got;
    // In memory a read is limited to the space left: with a buffer of 100000 bytes and 65536
    // received, at most 34464 are asked for. A file download reuses its block for each read.
    size_t room = path ? block.size() : std::min(size - static_cast<size_t>(got), kFtpBlock);
    if (!path && room == 0) break;  // the buffer is full
    long n;
    bool wantWrite = false;
    if (tls) {
      ERR_clear_error();
      int r = SSL_read(tls, dst, static_cast<int>(room));
      if (r > 0) {
        n = r;
      } else {
        int e = SSL_get_error(tls, r);
        if (e == SSL_ERROR_ZERO_RETURN) {
          n = 0;
        } else if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
          n = -2;
          wantWrite = e == SSL_ERROR_WANT_WRITE;
        } else {
          Client_SetError("СБОЙ SSL_read\nerror code %i", e);
          AppendSslErrors();
          result = CLIENT_E_RECEIVE;
          break;
        }
      }
    } else {
      ssize_t r = recv(socket, dst, room, MSG_DONTWAIT);
      if (r >= 0) {
        n = static_cast<long>(r);
      } else if (errno == EINTR) {
        continue;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        n = -2;
      } else {
        Client_SetError("ОШИБКА ПРИЕМА ДАННЫХ (err %i)", errno);
        result = CLIENT_E_RECEIVE;
        break;
      }
    }
    // The end of the connection alone does not prove that the file is complete; Transfer waits for
    // the server's final reply before it trusts the count.
    if (n == 0) break;  // the server's end of the data
    if (n == -2) {
      // As in SendAll, the time-out covers silence: last moves with each block received, so the
      // length of the download is not limited.
      uint32_t left = Left(last, timeoutMs);
      if (left == 0) {
        Client_SetError(tls ? "СБОЙ SSL_read\nПРЕВЫШЕН ТАЙМАУТ ОЖИДАНИЯ ДАННЫХ СЕРВЕРА"
                            : "ПРЕВЫШЕН ТАЙМАУТ ОЖИДАНИЯ ДАННЫХ СЕРВЕРА");
        result = CLIENT_E_RECEIVE;
        break;
      }
      if (PollOne(socket, wantWrite, std::min(left, kFtpDataStepMs)) < 0) {
        Client_SetError("СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ");
        result = CLIENT_E_RECEIVE;
        break;
      }
      continue;
    }
    if (path && !sink_.Write(dst, static_cast<size_t>(n))) {
      Client_SetError("ОШИБКА ЗАПИСИ В ФАЙЛ\n%s", path);
      result = CLIENT_E_LOCAL_WRITE;
      break;
    }
    got += static_cast<unsigned long long>(n);
    last = kkt_now_ms();
    // Progress is shown with more than a second between boxes, as a box for each block would slow
    // the transfer.
    if (ui && last - lastBox > 1000) {
      char text[128];
      snprintf(text, sizeof text, "ЗАГРУЖЕНО:\n%llu\nБАЙТ", got);
      Box(ui, "ЗАГРУЗКА", text);
      lastBox = last;
    }
  }
  // A filled buffer ends the connection at once, since the server may still be sending, and
  // CloseData would read all of that away.
  if (result < 0 || (!path && got == size))
    AbortData(socket, tls);
  else
    CloseData(socket, tls);
  return result < 0 ? result : static_cast<long long>(got);
}

int ClientFtp::SendFile(ClientUi* ui, int socket, SSL* tls, const char* path, uint32_t timeoutMs) {
  struct stat st;
  // Checked again although Upload has looked already, because the file may have changed while the
  // data connection was being opened.
  if (stat(path, &st) != 0 || st.st_size < 1) {
    Client_SetError("НЕ НАЙДЕН ФАЙЛ ИЛИ ФАЙЛ ПУСТОЙ\n%s", path);
    AbortData(socket, tls);
    return CLIENT_E_LOCAL_EMPTY;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Client_SetError("ОШИБКА ОТКРЫТИЯ ФАЙЛА\n%s", path);
    AbortData(socket, tls);
    return CLIENT_E_LOCAL_OPEN;
  }
  std::string block(kFtpBlock, '\0');
  // Used for the progress text alone. The loop runs to the end of the file, so a file that grows
  // meanwhile is sent further and the number shown stays at 0.
  long long left = st.st_size;
  uint64_t lastBox = kkt_now_ms();
  int result = 0;
  for (;;) {
    ssize_t n = read(fd, &block[0], block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Client_SetError("ОШИБКА ЧТЕНИЯ ФАЙЛА\n%s", path);
      result = CLIENT_E_LOCAL_READ;
      break;
    }
    if (n == 0) break;
    if (SendAll(socket, tls, block.data(), static_cast<size_t>(n), timeoutMs) < 0) {
      // SendAll returns -1 for any failure; cancelled_ tells whether it was the user's cancel.
      result = cancelled_ ? CLIENT_E_CANCELLED : CLIENT_E_SEND;
      break;
    }
    left -= n;
    uint64_t now = kkt_now_ms();
    if (ui && now - lastBox > 1000) {
      char text[128];
      snprintf(text, sizeof text, "ОСТАЛОСЬ ВЫГРУЗИТЬ:\n%lld\nБАЙТ", left > 0 ? left : 0);
      Box(ui, "ВЫГРУЗКА", text);
      lastBox = now;
    }
  }
  close(fd);
  // In this transfer mode the end of the connection marks the end of the file, so a complete
  // upload is closed in an orderly way and a broken one is dropped.
  if (result < 0)
    AbortData(socket, tls);
  else
    CloseData(socket, tls);
  return result;
}

// After a transfer whose data connection ended: the server's word on it.
int ClientFtp::FinalReply() {
  char reply[1024];
  int code = ReadReply(reply, sizeof reply, timeout_ms_);
  if (code == 226 || code == 250) return 0;
  // After a time-out the reply may still arrive late and would be taken as the answer to the next
  // command, so the connection is closed. A refusal leaves it in step and open.
  if (code < 100) {
    // the state of the control connection is not known any more
    CloseControl();
    return CLIENT_E_TRANSPORT;
  }
  return CLIENT_E_REFUSED;
}

// TYPE I, PASV, the transfer command, the data connection (TCP), the
// command's preliminary reply, then TLS on the data connection.
int ClientFtp::OpenData(const char* verb, const char* remote, int* dataSock, SSL** dataTls, bool upload) {
  *dataSock = -1;
  *dataTls = nullptr;
  char reply[1024];
  int r = Command("TYPE", "I", 100, 399, reply, sizeof reply);
  if (r < 0) return r;
  r = Command("PASV", nullptr, 227, 227, reply, sizeof reply);
  if (r < 0) return r;
  unsigned port = 0;
  if (ParsePasv(reply, nullptr, &port) != 0) {
    Client_SetError(upload ? "PASV, НЕ УДАЛОСЬ РАЗОБРАТЬ ОТВЕТ:\n%s" : "НЕ УДАЛОСЬ РАЗОБРАТЬ ОТВЕТ:\n%s", reply);
    return CLIENT_E_TRANSPORT;
  }
  char cmd[2048];
  int n = remote ? snprintf(cmd, sizeof cmd, "%s %s\r\n", verb, remote) : snprintf(cmd, sizeof cmd, "%s\r\n", verb);
  if (n < 0 || static_cast<size_t>(n) >= sizeof cmd) {
    Client_SetError("СЛИШКОМ ДЛИННОЕ ИМЯ ФАЙЛА");
    return CLIENT_E_ARGS;
  }
  // Sent before connecting, and its reply is read after: a server may hold its 150 back until the
  // data connection exists, so waiting for it first could run into the time-out.
  if (SendCommand(cmd, static_cast<size_t>(n), kCommandSendMs) != 0) return CLIENT_E_REQUEST;
  if (ConnectSocket(dataSock, nullptr, uri_.host, port) != 0) {
    // a refusal of the command explains it better than the connect
    char saved[256];
    snprintf(saved, sizeof saved, "%s", Client_GetLastError());
    bool wasCancel = strcmp(saved, "ОБМЕН ПРЕРВАН") == 0;
    // If the server answered with 400 or more, ReadReply has already put its words into the error
    // text and they stay. Otherwise the text of the failed connect is restored.
    int code = wasCancel ? -1 : ReadReply(reply, sizeof reply, std::min<uint32_t>(timeout_ms_, 1000));
    if (code >= 400) return CLIENT_E_REFUSED;
    Client_SetError("%s", saved);
    return CLIENT_E_TRANSPORT;
  }
  int code = ReadReply(reply, sizeof reply, timeout_ms_);
  if (code < 100 || code > 399) {
    AbortData(*dataSock, nullptr);
    *dataSock = -1;
    return code < 100 ? CLIENT_E_TRANSPORT : CLIENT_E_REFUSED;
  }
  // Handshake has closed the data socket when it fails. FinalReply then takes the server's reply
  // to the broken connection, so the next command does not receive it.
  if (tls_mode_ && Handshake(dataSock, dataTls, uri_.host, false) != 0) {
    char saved[256];
    snprintf(saved, sizeof saved, "%s", Client_GetLastError());
    FinalReply();  // the server's answer to the failed connection
    Client_SetError("%s", saved);
    return CLIENT_E_TRANSPORT;
  }
  return 0;
}

// Runs one whole transfer. An upload takes its bytes from localPath or, when that is null, from
// data; a download or listing goes to localPath or to buffer. Returns 0 for an upload, otherwise
// the bytes received, or a negative code.
long long ClientFtp::Transfer(ClientUi* ui, Xfer kind, const char* remote, const char* localPath, void* buffer,
                              size_t size, const void* data, size_t length) {
  int ds = -1;
  SSL* dt = nullptr;
  const char* verb = kind == Xfer::kRetr ? "RETR" : kind == Xfer::kStor ? "STOR" : "LIST";
  // Returns before any local file is opened, so a refused download leaves the existing target
  // untouched.
  int r = OpenData(verb, kind == Xfer::kList ? nullptr : remote, &ds, &dt, kind == Xfer::kStor);
  if (r < 0) return r;
  long long got = 0;
  if (kind == Xfer::kStor) {
    if (localPath) {
      r = SendFile(ui, ds, dt, localPath, timeout_ms_);
    } else {
      r = SendAll(ds, dt, data, length, timeout_ms_) < 0 ? (cancelled_ ? CLIENT_E_CANCELLED : CLIENT_E_SEND) : 0;
      if (r < 0)
        AbortData(ds, dt);
      else
        CloseData(ds, dt);
    }
    got = r;
  } else if (localPath) {
    got = ReceiveToFile(ui, ds, dt, localPath, timeout_ms_);
  } else {
    got = ReceiveToMem(ui, ds, dt, buffer, size, timeout_ms_);
  }
  if (got < 0) {
    // keep the control connection in step: the server's reply to the
    // broken transfer, when it comes soon
    char saved[256];
    snprintf(saved, sizeof saved, "%s", Client_GetLastError());
    // The cancel is set aside and the time-out cut to 1 s at most, so the late reply can be read
    // even after a cancel. If none comes, FinalReply closes the control connection.
    sem_t* sem = cancel_;
    cancel_ = nullptr;
    uint32_t keep = timeout_ms_;
    timeout_ms_ = std::min<uint32_t>(timeout_ms_, 1000);
    FinalReply();
    timeout_ms_ = keep;
    if (!cancelled_) cancel_ = sem;
    Client_SetError("%s", saved);
    return got;
  }
  // A download that filled the buffer was cut off by Receive, and the server may answer that with
  // a refusal such as 426. This is accepted; a lost control connection is still an error. The
  // result equals size even if the remote file is longer.
  const bool memFull = kind == Xfer::kRetr && !localPath && static_cast<size_t>(got) == size;
  r = FinalReply();
  if (r < 0 && !(memFull && r == CLIENT_E_REFUSED)) {
    if (localPath && kind != Xfer::kStor) sink_.Abort();
    return r;
  }
  // The target is replaced only now, after the server's 226 or 250, so a broken download can't
  // take the place of a good file.
  if (localPath && kind != Xfer::kStor && !sink_.Commit()) {
    Client_SetError("ОШИБКА ЗАПИСИ В ФАЙЛ\n%s", localPath);
    return CLIENT_E_LOCAL_WRITE;
  }
  return kind == Xfer::kStor ? 0 : got;
}

// ---- the operations --------------------------------------------------------------------

namespace {
constexpr char kLoadArgs[] = "НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ЗАГРУЗКИ ФАЙЛА";
constexpr char kStoreArgs[] = "НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ВЫГРУЗКИ ФАЙЛА";
constexpr char kLoadFail[] = "ОШИБКА ПРИ ЗАГРУЗКЕ ФАЙЛА\n";
constexpr char kStoreFail[] = "ОШИБКА ПРИ ВЫГРУЗКЕ ФАЙЛА\n";
}  // namespace

long long ClientFtp::Download(ClientUi* ui, const char* remote, const char* localPath) {
  int r = CheckOpen(kLoadArgs, remote, localPath);
  if (r) return r;
  char text[1200];
  // A long name is cut in the box alone; the command is built from the whole name.
  snprintf(text, sizeof text, "ЗАГРУЗКА ФАЙЛА:\n%s", remote);
  Box(ui, kBoxTitle, text);
  long long got = Transfer(ui, Xfer::kRetr, remote, localPath, nullptr, 0, nullptr, 0);
  return got < 0 ? Failure(static_cast<int>(got), kLoadFail) : got;
}

long long ClientFtp::DownloadToMem(ClientUi* ui, const char* remote, void* buffer, size_t size) {
  int r = CheckOpen(kLoadArgs, remote, buffer && size ? "x" : nullptr);
  if (r) return r;
  char text[1200];
  snprintf(text, sizeof text, "ЗАГРУЗКА ФАЙЛА:\n%s", remote);
  Box(ui, kBoxTitle, text);
  long long got = Transfer(ui, Xfer::kRetr, remote, nullptr, buffer, size, nullptr, 0);
  return got < 0 ? Failure(static_cast<int>(got), kLoadFail) : got;
}

int ClientFtp::Upload(ClientUi* ui, const char* remote, const char* localPath) {
  int r = CheckOpen(kStoreArgs, remote, localPath);
  if (r) return r;
  // The local file is looked at before the server is asked to store: a
  // missing or empty file never replaces the server's copy with nothing.
  struct stat st;
  if (stat(localPath, &st) != 0 || st.st_size < 1) {
    Client_SetError("НЕ НАЙДЕН ФАЙЛ ИЛИ ФАЙЛ ПУСТОЙ\n%s", localPath);
    return Failure(CLIENT_E_LOCAL_EMPTY, kStoreFail);
  }
  // Opened just to prove that it can be read: STOR may empty the server's copy before the first
  // byte is sent.
  int fd = open(localPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Client_SetError("ОШИБКА ОТКРЫТИЯ ФАЙЛА\n%s", localPath);
    return Failure(CLIENT_E_LOCAL_OPEN, kStoreFail);
  }
  close(fd);
  char text[1200];
  snprintf(text, sizeof text, "ВЫГРУЗКА ФАЙЛА:\n%s", remote);
  Box(ui, kBoxTitle, text);
  long long res = Transfer(ui, Xfer::kStor, remote, localPath, nullptr, 0, nullptr, 0);
  return res < 0 ? Failure(static_cast<int>(res), kStoreFail) : 0;
}

int ClientFtp::UploadFromMem(ClientUi* ui, const char* remote, const void* data, size_t length) {
  // An empty block is refused as a missing parameter, much as Upload refuses an empty file.
  int r = CheckOpen(kStoreArgs, remote, data && length ? "x" : nullptr);
  if (r) return r;
  char text[1200];
  snprintf(text, sizeof text, "ВЫГРУЗКА ФАЙЛА:\n%s", remote);
  Box(ui, kBoxTitle, text);
  long long res = Transfer(ui, Xfer::kStor, remote, nullptr, nullptr, 0, data, length);
  return res < 0 ? Failure(static_cast<int>(res), kStoreFail) : 0;
}

int ClientFtp::Remove(ClientUi* ui, const char* remote) {
  int r = CheckOpen("НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ УДАЛЕНИЯ ФАЙЛА", remote);
  if (r) return r;
  char text[1200];
  snprintf(text, sizeof text, "УДАЛЕНИЕ ФАЙЛА:\n%s", remote);
  Box(ui, kBoxTitle, text);
  char reply[1024];
  r = Command("DELE", remote, 100, 399, reply, sizeof reply);
  return r < 0 ? Failure(r, "ОШИБКА ПРИ УДАЛЕНИИ ФАЙЛА\n") : 0;
}

long long ClientFtp::Check(ClientUi* ui, const char* remote) {
  int r = CheckOpen("НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ПРОВЕРКИ ФАЙЛА", remote);
  if (r) return r;
  char text[1200];
  snprintf(text, sizeof text, "ПРОВЕРКА ФАЙЛА:\n%s", remote);
  Box(ui, kBoxTitle, text);
  char reply[1024];
  // The size depends on the transfer type, and servers may refuse SIZE in text mode, so binary is
  // set first.
  r = Command("TYPE", "I", 100, 399, reply, sizeof reply);
  if (r >= 0) r = Command("SIZE", remote, 213, 213, reply, sizeof reply);
  if (r < 0) return Failure(r, "ОШИБКА ПРИ ПОЛУЧЕНИИ РАЗМЕРА ФАЙЛА\n");
  char* end = nullptr;
  // Starts after the code: for "213 5120" the number is read from " 5120" and gives 5120. If end
  // has not moved, the reply held no number.
  long long size = strtoll(reply + 3, &end, 10);
  if (end == reply + 3 || size < 0) {
    Client_SetError("НЕ УДАЛОСЬ РАЗОБРАТЬ ОТВЕТ:\n%s", reply);
    return Failure(CLIENT_E_TRANSPORT, "ОШИБКА ПРИ ПОЛУЧЕНИИ РАЗМЕРА ФАЙЛА\n");
  }
  return size;
}

int ClientFtp::Move(ClientUi* ui, const char* oldRemote, const char* newRemote) {
  int r = CheckOpen("НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ПЕРЕМЕЩЕНИЯ ФАЙЛА", oldRemote, newRemote);
  if (r) return r;
  char text[1200];
  snprintf(text, sizeof text, "ПЕРЕМЕЩЕНИЕ ФАЙЛА:\n%s", oldRemote);
  Box(ui, kBoxTitle, text);
  char reply[1024];
  r = Command("RNFR", oldRemote, 100, 399, reply, sizeof reply);
  // RNTO is sent only when RNFR was accepted, and directly after it, since the server ties the new
  // name to the command just before.
  if (r >= 0) r = Command("RNTO", newRemote, 100, 399, reply, sizeof reply);
  return r < 0 ? Failure(r, "ОШИБКА ПРИ ПЕРЕМЕЩЕНИИ ФАЙЛА\n") : 0;
}

long long ClientFtp::List(ClientUi* ui, const char* localPath) {
  int r = CheckOpen(kLoadArgs, localPath);
  if (r) return r;
  Box(ui, kBoxTitle, "ЗАГРУЗКА СПИСКА ФАЙЛОВ КАТАЛОГА");
  // LIST goes without a name and so shows the folder entered at login. The text is stored like a
  // download; an empty listing gives 0 and an empty file, not an error.
  long long got = Transfer(ui, Xfer::kList, nullptr, localPath, nullptr, 0, nullptr, 0);
  return got < 0 ? Failure(static_cast<int>(got), "ОШИБКА ПРИ ПОЛУЧЕНИИ СПИСКА ФАЙЛОВ\n") : got;
}

// The SFTP client on libssh2.
#include "client_ssh.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>

#include <libssh2.h>
#include <libssh2_sftp.h>
#include <ne_uri.h>

#include "kkt/clock.h"

namespace {

constexpr char kBoxTitle[] = "СОЕДИНЕНИЕ";
constexpr int kBoxFlags = 4;
// ConnectSocket puts this into err when its time runs out, so a timeout goes through the same
// message as a system error.
constexpr int kConnectTimedOut = 62;
// The longest single wait while connecting; the remaining time is worked out again after each
// step.
constexpr uint32_t kStepMs = 100;

void Box(ClientUi* ui, const char* title, const char* text) {
  if (ui) ui->Box(title, text, kBoxFlags);
}

// Milliseconds left of a timeout that began at since. With 5000 allowed, 4900 elapsed gives 100
// and 5200 gives 0; without the comparison the unsigned difference would wrap to a huge wait.
uint32_t Left(uint64_t since, uint32_t timeout) {
  uint64_t el = kkt_now_ms() - since;
  return el >= timeout ? 0 : static_cast<uint32_t>(timeout - el);
}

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

// libssh2's known-host key type of a host key type.
int KnownHostKeyType(int hostKeyType) {
  switch (hostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
      return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS:
      return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
#ifdef LIBSSH2_HOSTKEY_TYPE_ECDSA_256
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
#endif
#ifdef LIBSSH2_HOSTKEY_TYPE_ED25519
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
      return LIBSSH2_KNOWNHOST_KEY_ED25519;
#endif
    default:
      return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
  }
}

std::once_flag g_init;

}  // namespace

ClientSsh::ClientSsh() {
  kind_ = CLIENT_KIND_SFTP;
  // libssh2's global initialisation is not thread-safe, so the first client performs it and
  // clients built at the same time wait for it.
  std::call_once(g_init, [] { libssh2_init(0); });
}

ClientSsh::~ClientSsh() { Shutdown(); }

// Takes things down in the reverse order of Open: the SFTP channel needs the session, and the
// session needs the socket to say goodbye. Each part is tested first, so this works on a
// half-opened client and may be called repeatedly.
void ClientSsh::Shutdown() {
  if (sftp_) {
    int rc;
    while ((rc = libssh2_sftp_shutdown(sftp_)) == LIBSSH2_ERROR_EAGAIN)
      if (WaitBlocked(rc) != 0) break;
    sftp_ = nullptr;
  }
  if (session_) {
    // WaitBlocked may already have closed the socket on a broken link; then there is nobody to
    // send the disconnect to.
    if (socket_ >= 0) {
      int rc;
      while ((rc = libssh2_session_disconnect_ex(session_, SSH_DISCONNECT_BY_APPLICATION, "", "")) ==
             LIBSSH2_ERROR_EAGAIN)
        if (WaitBlocked(rc) != 0) break;
    }
    libssh2_session_free(session_);
    session_ = nullptr;
  }
  CloseSocket();
}

// Adds libssh2's own description to the text already set, so callers set their line first and call
// this before Shutdown frees the session. The message belongs to the session and must not be freed
// here.
void ClientSsh::AppendSshError() {
  char* msg = nullptr;
  if (session_) libssh2_session_last_error(session_, &msg, nullptr, 0);
  char text[1024];
  snprintf(text, sizeof text, "%s%s", Client_GetLastError(), msg ? msg : "");
  Client_SetError("%s", text);
}

// Returns 0 when the socket is ready, or -1 with the text set. A zero timeout is a mere probe: it
// also returns 0 when nothing is ready, so 0 then does not promise data.
int ClientSsh::WaitSocket(int socket, int forWrite, uint32_t timeoutMs) {
  if (socket < 0) {
    Client_SetError("СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ");
    return -1;
  }
  pollfd p{};
  p.fd = socket;
  p.events = static_cast<short>(forWrite ? POLLOUT : POLLIN);
  int r;
  do {
    r = poll(&p, 1, static_cast<int>(timeoutMs));
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    Client_SetError("СБОЙ poll (err=%i)", errno);
    return -1;
  }
  if (r == 0) {
    if (timeoutMs == 0) return 0;
    Client_SetError("ПРЕВЫШЕН ТАЙМАУТ ОЖИДАНИЯ ОТВЕТА СЕРВЕРА (poll)");
    return -1;
  }
  // Poll can also wake for a hangup or an error; without the requested event that counts as a lost
  // connection.
  if (p.revents & p.events) return 0;
  Client_SetError("СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ");
  CloseSocket();
  return -1;
}

// Partner of the retry loops around the non-blocking libssh2 calls: 0 means repeat the call,
// anything else means stop. After a failed wait the caller's rc is still EAGAIN, and several
// callers use that to tell a timeout or lost link from an error reported by libssh2. The timeout
// covers one wait, not the whole operation.
int ClientSsh::WaitBlocked(int rc) {
  if (rc != LIBSSH2_ERROR_EAGAIN) return rc;
  // libssh2 may need to send while the caller reads, or the reverse, during a key exchange for
  // example, so the direction is asked from the session and not assumed from the call.
  int dir = session_ ? libssh2_session_block_directions(session_) : 0;
  if (dir == 0 || socket_ < 0) return -1;
  pollfd p{};
  p.fd = socket_;
  if (dir & LIBSSH2_SESSION_BLOCK_INBOUND) p.events |= POLLIN;
  if (dir & LIBSSH2_SESSION_BLOCK_OUTBOUND) p.events |= POLLOUT;
  int r;
  do {
    r = poll(&p, 1, static_cast<int>(timeout_ms_));
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    Client_SetError("СБОЙ poll (err=%i)", errno);
    return -1;
  }
  if (r == 0) {
    Client_SetError("ПРЕВЫШЕН ТАЙМАУТ ОЖИДАНИЯ ОТВЕТА СЕРВЕРА (poll)");
    return -1;
  }
  if (p.revents & p.events) return 0;
  Client_SetError("СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ");
  CloseSocket();
  return -1;
}

void ClientSsh::CloseSocket() {
  if (socket_ >= 0) {
    shutdown(socket_, SHUT_RDWR);
    close(socket_);
  }
  // A value of -1 is what the wait routines and Shutdown test to see that the connection is gone.
  socket_ = -1;
}

int ClientSsh::ConnectSocket(const char* host, unsigned port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // A dotted IPv4 address is used directly; any other text goes to the resolver, and the first
  // IPv4 address it returns is taken.
  if (inet_pton(AF_INET, host, &addr.sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
      Client_SetError("ОШИБКА ПОЛУЧЕНИЯ АДРЕСА ХОСТА '%s'", host);
      return -1;
    }
    addr.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
  }
  int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) {
    Client_SetError("ОШИБКА СОЗДАНИЯ СОКЕТА (err=%i)", errno);
    return -1;
  }
  // Taken once, after the name lookup: the lookup is not counted, and the attempts below share one
  // budget instead of getting a full timeout each.
  const uint64_t start = kkt_now_ms();
  int err = 0;
  for (int attempt = 1;; ++attempt) {
    err = 0;
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) err = errno;
    // On a non-blocking socket these codes mean the connect is still under way, an interrupted one
    // included, so it is waited for and not started again.
    while (err == EINPROGRESS || err == EALREADY || err == EINTR) {
      uint32_t left = Left(start, timeout_ms_);
      if (left == 0) {
        err = kConnectTimedOut;
        break;
      }
      pollfd p{};
      p.fd = s;
      p.events = POLLOUT;
      // On a timeout or an interrupted poll err keeps its "in progress" value, so the loop goes
      // round and checks the remaining time again.
      if (poll(&p, 1, static_cast<int>(std::min(left, kStepMs))) <= 0) continue;
      int soerr = 0;
      socklen_t len = sizeof soerr;
      // Writable means finished, not successful; SO_ERROR holds the outcome, with 0 for a
      // connected socket.
      if (getsockopt(s, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0) soerr = errno;
      err = soerr;
    }
    // An unreachable host gets two more attempts, half a second apart, so the pauses add at most
    // one second. Other errors end the loop at once.
    if (err == EHOSTUNREACH && attempt < 3) {
      usleep(500 * 1000);
      continue;
    }
    break;
  }
  if (err != 0) {
    close(s);
    Client_SetError("ОШИБКА СОЕДИНЕНИЯ С СЕРВЕРОМ (err=%i)", err);
    return -1;
  }
  // The member is set on success alone; until then the descriptor is local and the failure branch
  // closes it.
  socket_ = s;
  return 0;
}

// Accepts the server when its key matches the entry in the known-hosts file. A missing folder, an
// unreadable file, an unknown host and a different key all return -1, and nothing is added to the
// file.
int ClientSsh::CheckHostKey(const char* directory) {
  char hostText[300];
  // Used in messages, in the known-hosts notation: port 22 gives "host", port 2222 gives
  // "[host]:2222".
  if (uri_.port == 22)
    snprintf(hostText, sizeof hostText, "%s", uri_.host);
  else
    snprintf(hostText, sizeof hostText, "[%s]:%u", uri_.host, uri_.port);
  size_t keyLen = 0;
  int keyType = 0;
  const char* key = libssh2_session_hostkey(session_, &keyLen, &keyType);
  if (!key) {
    Client_SetError("НЕ ПОЛУЧЕН КЛЮЧ СЕРВЕРА\n");
    AppendSshError();
    return -1;
  }
  // A std::string cannot be built from null, so an empty one stands in here; the condition below
  // then refuses the null directory.
  std::string file = std::string(directory ? directory : "") + kSshKnownHostsFile;
  LIBSSH2_KNOWNHOSTS* kh = libssh2_knownhost_init(session_);
  if (!kh || !directory || libssh2_knownhost_readfile(kh, file.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) < 0) {
    if (kh) libssh2_knownhost_free(kh);
    Client_SetError("НЕ ПРОЧИТАН СПИСОК ИЗВЕСТНЫХ СЕРВЕРОВ\n%s", kSshKnownHostsFile);
    return -1;
  }
  libssh2_knownhost* found = nullptr;
  int check = libssh2_knownhost_checkp(
      kh, uri_.host, static_cast<int>(uri_.port), key, keyLen,
      LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | KnownHostKeyType(keyType), &found);
  // The verdict is a plain number and outlives the list; found points into the list and must not
  // be used after this.
  libssh2_knownhost_free(kh);
  if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH) return 0;
  if (check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH)
    Client_SetError("КЛЮЧ СЕРВЕРА НЕ СОВПАДАЕТ С СОХРАНЕННЫМ\n%s", hostText);
  else
    Client_SetError("СЕРВЕР НЕ НАЙДЕН В СПИСКЕ ИЗВЕСТНЫХ СЕРВЕРОВ\n%s", hostText);
  return -1;
}

int ClientSsh::Open(ClientUi* ui, const char* url, const char* login, const char* password, const char* directory,
                    const char* caFile, const char* publicKey, const char* privateKey, uint32_t timeoutMs) {
  StorePath(directory, caFile, ca_path_);
  StorePath(directory, publicKey, pub_path_);
  StorePath(directory, privateKey, priv_path_);
  // Without a URL this returns before Shutdown, so a connection that is already open stays open.
  if (int r = BeginOpen(url, "НЕ ЗАДАН URL ДЛЯ SFTP СОЕДИНЕНИЯ", timeoutMs)) return r;
  Box(ui, kBoxTitle, "ИНИЦИАЛИЗАЦИЯ SFTP СОЕДИНЕНИЯ");
  Shutdown();
  FreeUri();
  ne_uri u;
  memset(&u, 0, sizeof u);
  if (ne_uri_parse(url, &u) == 0 && u.port == 0 && u.scheme) u.port = 22;
  if (!u.host || !*u.host || !u.scheme || !*u.scheme) {
    ne_uri_free(&u);
    // The login and password are taken out before the URL reaches the error text.
    Client_SetError("НЕ УДАЛОСЬ РАЗОБРАТЬ URL:\n%s", WithoutUserinfo(url).c_str());
    return CLIENT_E_URL;
  }
  // The strings change owner here: FreeUri releases them from now on, so ne_uri_free must not be
  // called on u after this point.
  uri_.scheme = u.scheme;
  uri_.host = u.host;
  uri_.userinfo = u.userinfo;
  uri_.port = u.port;
  uri_.path = u.path;
  uri_.query = u.query;
  uri_.fragment = u.fragment;
  // From here on each failure leaves through this, so a failed open holds no session, socket or
  // URL parts.
  auto fail = [&](int code) {
    Shutdown();
    FreeUri();
    return code;
  };
  session_ = libssh2_session_init();
  if (!session_) {
    Client_SetError("НЕ УДАЛОСЬ ИНИЦИАЛИЗИРВОАТЬ СЕССИЮ\nСБОЙ libssh2_session_init");
    return fail(CLIENT_E_NOT_OPEN);
  }
  if (ConnectSocket(uri_.host, uri_.port) != 0) return fail(CLIENT_E_CONNECT);
  // Set before the handshake, so that it and the later calls return EAGAIN and WaitBlocked can
  // apply the timeout; a blocking session would wait inside libssh2.
  libssh2_session_set_blocking(session_, 0);
  int rc;
  while ((rc = libssh2_session_handshake(session_, socket_)) == LIBSSH2_ERROR_EAGAIN)
    if (WaitBlocked(rc) != 0) break;
  if (rc != 0) {
    char keep[256];
    // An rc still at EAGAIN means the wait failed and its text is carried over; otherwise the
    // explanation comes from libssh2 through AppendSshError.
    snprintf(keep, sizeof keep, "%s", rc == LIBSSH2_ERROR_EAGAIN ? Client_GetLastError() : "");
    Client_SetError("НЕ УДАЛОСЬ ИНИЦИАЛИЗИРОВАТЬ SSH (err=%i)\n%s", rc, keep);
    if (rc != LIBSSH2_ERROR_EAGAIN) AppendSshError();
    return fail(CLIENT_E_CONNECT);
  }
  // the server is known before it learns who logs in
  if (CheckHostKey(directory) != 0) return fail(CLIENT_E_CONNECT);
  const char* user = login ? login : "";
  const char* pass = password ? password : "";
  // Key login needs both paths. The password then serves as the passphrase of the private key;
  // with either path empty it is sent as the account password.
  const bool byKey = pub_path_[0] && priv_path_[0];
  for (;;) {
    if (byKey)
      rc = libssh2_userauth_publickey_fromfile_ex(session_, user, static_cast<unsigned>(strlen(user)), pub_path_,
                                                  priv_path_, pass);
    else
      rc = libssh2_userauth_password_ex(session_, user, static_cast<unsigned>(strlen(user)), pass,
                                        static_cast<unsigned>(strlen(pass)), nullptr);
    // After EAGAIN libssh2 expects the same call with the same arguments, so the loop repeats it
    // unchanged until it gets a final answer.
    if (rc != LIBSSH2_ERROR_EAGAIN || WaitBlocked(rc) != 0) break;
  }
  if (rc != 0) {
    Client_SetError("АУТЕНТИФИКАЦИЯ НА СЕРВЕРЕ НЕ УДАЛАСЬ (err=%i)\n", rc);
    AppendSshError();
    return fail(CLIENT_E_CONNECT);
  }
  for (;;) {
    sftp_ = libssh2_sftp_init(session_);
    if (sftp_) break;
    // libssh2_sftp_init reports failure as null, so the code that separates "try again" from a
    // real error has to be fetched from the session.
    rc = libssh2_session_last_errno(session_);
    if (rc != LIBSSH2_ERROR_EAGAIN || WaitBlocked(rc) != 0) break;
  }
  if (!sftp_) {
    Client_SetError("СБОЙ СОЗДАНИЯ SFTP СЕССИИ (err=%i)\n", rc);
    AppendSshError();
    return fail(CLIENT_E_CONNECT);
  }
  return 0;
}

// ---- the operations ----------------------------------------------------------------

int ClientSsh::CheckOpen(const char* argsText, const char* a, const char* b) {
  Client_ClearError();
  if (!a || !*a || !b || !*b) {
    Client_SetError("%s", argsText);
    return CLIENT_E_ARGS;
  }
  if (!sftp_) {
    Client_SetError("СЕССИЯ SFTP НЕ ОТКРЫТА");
    return CLIENT_E_NOT_OPEN;
  }
  return 0;
}

// Builds the server path from the URL's folder and a name: "/in%20box/" and "a.txt" give "/in
// box/a.txt". The folder is unescaped because SFTP takes raw names; name is used as it stands.
std::string ClientSsh::RemotePath(const char* name) const {
  std::string base = uri_.path ? uri_.path : "";
  char* plain = ne_path_unescape(base.c_str());
  // A path with a malformed escape yields null, and the text from the URL is then used unchanged.
  if (plain) {
    base = plain;
    free(plain);
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (!name || !*name) return base;
  // A root folder already ends in the slash; the general form would give "//name".
  if (base == "/") return "/" + std::string(name);
  return base + "/" + name;
}

int ClientSsh::Remove(ClientUi* ui, const char* remote) {
  int r = CheckOpen("НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ УДАЛЕНИЯ ФАЙЛА", remote);
  if (r) return r;
  std::string path = RemotePath(remote);
  char text[1200];
  snprintf(text, sizeof text, "УДАЛЕНИЕ ФАЙЛА:\n%s", remote);
  Box(ui, kBoxTitle, text);
  int rc;
  while ((rc = libssh2_sftp_unlink_ex(sftp_, path.c_str(), static_cast<unsigned>(path.size()))) ==
         LIBSSH2_ERROR_EAGAIN)
    if (WaitBlocked(rc) != 0) break;
  if (rc == 0) return 0;
  // This code means the server answered with an SFTP status, so its number is reported as a
  // refusal; other codes are treated as trouble with the connection.
  if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL) {
    Client_SetError("НЕВЕРНЫЙ СТАТУС УДАЛЕНИЯ ФАЙЛА %lu\n%s", libssh2_sftp_last_error(sftp_), remote);
    return CLIENT_E_REFUSED;
  }
  Client_SetError("СБОЙ УДАЛЕНИЯ ФАЙЛА (err=%i)\n", rc);
  AppendSshError();
  return CLIENT_E_TRANSPORT;
}

long long ClientSsh::Check(ClientUi* ui, const char* remote) {
  int r = CheckOpen("НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ПРОВЕРКИ ФАЙЛА", remote);
  if (r) return r;
  std::string path = RemotePath(remote);
  char text[1200];
  snprintf(text, sizeof text, "ПРОВЕРКА ФАЙЛА:\n%s", remote);
  Box(ui, kBoxTitle, text);
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  int rc;
  while ((rc = libssh2_sftp_stat_ex(sftp_, path.c_str(), static_cast<unsigned>(path.size()), LIBSSH2_SFTP_STAT,
                                    &attrs)) == LIBSSH2_ERROR_EAGAIN)
    if (WaitBlocked(rc) != 0) break;
  if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL) {
    Client_SetError("НЕВЕРНЫЙ СТАТУС ПРОВЕРКИ ФАЙЛА %lu\n%s", libssh2_sftp_last_error(sftp_), remote);
    return CLIENT_E_REFUSED;
  }
  if (rc != 0) {
    Client_SetError("СБОЙ ПРОВЕРКИ ФАЙЛА (err=%i)\n", rc);
    AppendSshError();
    return CLIENT_E_TRANSPORT;
  }
  // Servers may leave attributes out, and filesize has a meaning only when this flag is set.
  // Without it the file is reported as refused and not as having size 0.
  if (!(attrs.flags & LIBSSH2_SFTP_ATTR_SIZE)) {
    Client_SetError("НЕВЕРНЫЙ СТАТУС ПРОВЕРКИ ФАЙЛА 0\n%s", remote);
    return CLIENT_E_REFUSED;
  }
  return static_cast<long long>(attrs.filesize);
}

int ClientSsh::Move(ClientUi* ui, const char* oldRemote, const char* newRemote) {
  int r = CheckOpen("НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ПЕРЕИМЕНОВАНИЯ ФАЙЛА", oldRemote, newRemote);
  if (r) return r;
  std::string from = RemotePath(oldRemote), to = RemotePath(newRemote);
  char text[1200];
  snprintf(text, sizeof text, "ПЕРЕМЕЩЕНИЕ ФАЙЛА:\n%s", oldRemote);
  Box(ui, kBoxTitle, text);
  // Kept as a local function because it may run twice: once at first, and again after the target
  // has been removed.
  auto rename = [&]() {
    int rc;
    while ((rc = libssh2_sftp_rename_ex(sftp_, from.c_str(), static_cast<unsigned>(from.size()), to.c_str(),
                                        static_cast<unsigned>(to.size()),
                                        LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC |
                                            LIBSSH2_SFTP_RENAME_NATIVE)) == LIBSSH2_ERROR_EAGAIN)
      if (WaitBlocked(rc) != 0) break;
    return rc;
  };
  int rc = rename();
  // The fallback is for an answer from the server; after a failed wait rc is EAGAIN and the target
  // is left alone.
  if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL) {
    // A version-3 server renames only onto a free name: when the source is
    // there and so is the target, the target goes first.
    LIBSSH2_SFTP_ATTRIBUTES a{};
    int s1, s2;
    while ((s1 = libssh2_sftp_stat_ex(sftp_, from.c_str(), static_cast<unsigned>(from.size()), LIBSSH2_SFTP_STAT,
                                      &a)) == LIBSSH2_ERROR_EAGAIN)
      if (WaitBlocked(s1) != 0) break;
    while ((s2 = libssh2_sftp_stat_ex(sftp_, to.c_str(), static_cast<unsigned>(to.size()), LIBSSH2_SFTP_STAT,
                                      &a)) == LIBSSH2_ERROR_EAGAIN)
      if (WaitBlocked(s2) != 0) break;
    // Both are looked up before anything is deleted: if the rename failed because the source is
    // missing, removing the target would lose a file for nothing.
    if (s1 == 0 && s2 == 0) {
      int u;
      while ((u = libssh2_sftp_unlink_ex(sftp_, to.c_str(), static_cast<unsigned>(to.size()))) ==
             LIBSSH2_ERROR_EAGAIN)
        if (WaitBlocked(u) != 0) break;
      if (u == 0) rc = rename();
    }
  }
  if (rc == 0) return 0;
  if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL) {
    Client_SetError("СБОЙ ПЕРЕИМЕНОВАНИЯ ФАЙЛА (err=%i)\nСТАТУС %lu\n%s", rc, libssh2_sftp_last_error(sftp_),
                    oldRemote);
  } else {
    Client_SetError("СБОЙ ПЕРЕИМЕНОВАНИЯ ФАЙЛА (err=%i)\n", rc);
    AppendSshError();
  }
  return CLIENT_E_TRANSPORT;
}

// Returns a handle that must go to CloseRemote, or null with *code and the error text set; *code
// is not touched on success. Writing truncates, so an existing remote file is emptied as soon as
// it is opened.
LIBSSH2_SFTP_HANDLE* ClientSsh::OpenRemote(const std::string& path, bool write, int* code) {
  LIBSSH2_SFTP_HANDLE* h = nullptr;
  unsigned long flags = write ? (LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC) : LIBSSH2_FXF_READ;
  int rc = 0;
  for (;;) {
    h = libssh2_sftp_open_ex(sftp_, path.c_str(), static_cast<unsigned>(path.size()), flags, 0644,
                             LIBSSH2_SFTP_OPENFILE);
    if (h) return h;
    rc = libssh2_session_last_errno(session_);
    if (rc != LIBSSH2_ERROR_EAGAIN || WaitBlocked(rc) != 0) break;
  }
  if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL) {
    Client_SetError("НЕВЕРНЫЙ СТАТУС ОТКРЫТИЯ ФАЙЛА %lu\n%s", libssh2_sftp_last_error(sftp_), path.c_str());
    *code = CLIENT_E_REFUSED;
  } else {
    // After a failed wait the text from WaitBlocked is left as it is.
    if (rc != LIBSSH2_ERROR_EAGAIN) {
      Client_SetError("СБОЙ ОТКРЫТИЯ ФАЙЛА (err=%i)\n", rc);
      AppendSshError();
    }
    *code = CLIENT_E_REQUEST;
  }
  return nullptr;
}

// The result matters after writing, when the uploads turn a failure into an error; the downloads
// ignore it, since they already have their data.
int ClientSsh::CloseRemote(LIBSSH2_SFTP_HANDLE* h) {
  int rc;
  while ((rc = libssh2_sftp_close_handle(h)) == LIBSSH2_ERROR_EAGAIN)
    if (WaitBlocked(rc) != 0) break;
  return rc;
}

// Bytes read (0 at the end) or a negative code with the text set.
long long ClientSsh::ReadRemote(LIBSSH2_SFTP_HANDLE* h, char* buffer, size_t size) {
  // One successful read may bring fewer bytes than size, so callers loop until 0.
  for (;;) {
    ssize_t n = libssh2_sftp_read(h, buffer, size);
    if (n >= 0) return n;
    if (n != LIBSSH2_ERROR_EAGAIN || WaitBlocked(static_cast<int>(n)) != 0) {
      char keep[256];
      snprintf(keep, sizeof keep, "%s", n == LIBSSH2_ERROR_EAGAIN ? Client_GetLastError() : "");
      Client_SetError("СБОЙ ЧТЕНИЯ ИЗ ФАЙЛА (err=%i)\n%s", static_cast<int>(n), keep);
      if (n != LIBSSH2_ERROR_EAGAIN) AppendSshError();
      return CLIENT_E_RECEIVE;
    }
  }
}

int ClientSsh::WriteRemote(LIBSSH2_SFTP_HANDLE* h, const char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    // Sends at most kSshBlock per call and advances by what libssh2 accepted. After EAGAIN done
    // has not moved, so the same bytes are offered again, as libssh2 requires.
    ssize_t n = libssh2_sftp_write(h, data + done, std::min(length - done, kSshBlock));
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == LIBSSH2_ERROR_EAGAIN && WaitBlocked(static_cast<int>(n)) == 0) continue;
    // Reached on an error, a failed wait or a result of 0; counting 0 as a failure keeps the loop
    // from spinning without progress.
    char keep[256];
    snprintf(keep, sizeof keep, "%s", n == LIBSSH2_ERROR_EAGAIN ? Client_GetLastError() : "");
    Client_SetError("СБОЙ ЗАПИСИ В ФАЙЛ (err=%i)\n%s", static_cast<int>(n), keep);
    if (n != LIBSSH2_ERROR_EAGAIN) AppendSshError();
    return CLIENT_E_SEND;
  }
  return 0;
}

long long ClientSsh::DownloadToMem(ClientUi* ui, const char* remote, void* buffer, size_t size) {
  // CheckOpen tests strings, so a usable buffer is passed as the non-empty "x" and a null or
  // zero-sized one as null.
  int r = CheckOpen("НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ЗАГРУЗКИ ФАЙЛА", remote, buffer && size ? "x" : nullptr);
  if (r) return r;
  char text[1200];
  snprintf(text, sizeof text, "ЗАГРУЗКА ФАЙЛА:\n%s", remote);
  Box(ui, kBoxTitle, text);
  int code = 0;
  LIBSSH2_SFTP_HANDLE* h = OpenRemote(RemotePath(remote), false, &code);
  if (!h) return code;
  char* p = static_cast<char*>(buffer);
  size_t got = 0;
  long long res = 0;
  // Stops at the end of the file or when the buffer is full. A 5000-byte file and a 4096-byte
  // buffer give 4096 without an error, so a result equal to size may mean there is more. No
  // terminator is added.
  while (got < size) {
    long long n = ReadRemote(h, p + got, std::min(size - got, kSshBlock));
    if (n < 0) {
      res = n;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  CloseRemote(h);
  return res < 0 ? res : static_cast<long long>(got);
}

long long ClientSsh::Download(ClientUi* ui, const char* remote, const char* localPath) {
  int r = CheckOpen("НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ЗАГРУЗКИ ФАЙЛА", remote, localPath);
  if (r) return r;
  char text[1200];
  snprintf(text, sizeof text, "ЗАГРУЗКА ФАЙЛА:\n%s", remote);
  Box(ui, kBoxTitle, text);
  int code = 0;
  // The remote file is opened first, so a missing one is reported before anything is created on
  // the local disk.
  LIBSSH2_SFTP_HANDLE* h = OpenRemote(RemotePath(remote), false, &code);
  if (!h) return code;
  // the old local file stays until the new one is complete
  ClientFileSink sink;
  if (!sink.Open(localPath)) {
    CloseRemote(h);
    Client_SetError("ОШИБКА ОТКРЫТИЯ ФАЙЛА\n%s", localPath);
    return CLIENT_E_LOCAL_OPEN;
  }
  std::string block(kSshBlock, '\0');
  long long res = 0;
  uint64_t start = kkt_now_ms(), lastBox = start;
  for (;;) {
    long long n = ReadRemote(h, &block[0], block.size());
    if (n < 0) {
      res = n;
      break;
    }
    if (n == 0) break;
    if (!sink.Write(block.data(), static_cast<size_t>(n))) {
      Client_SetError("ОШИБКА ЗАПИСИ В ФАЙЛ\n%s", localPath);
      res = CLIENT_E_LOCAL_WRITE;
      break;
    }
    uint64_t now = kkt_now_ms();
    // Redraws at most about once a second, as a box for each block would slow the transfer.
    if (ui && now - lastBox > 1000) {
      snprintf(text, sizeof text, "%s\n\nЗАГРУЖЕНО:\n%llu\nБАЙТ", remote, sink.Written());
      ui->Box("ЗАГРУЗКА", text, kBoxFlags);
      lastBox = now;
    }
  }
  CloseRemote(h);
  if (res < 0) {
    sink.Abort();
    return res;
  }
  unsigned long long got = sink.Written();
  // The target name changes here and not earlier; until then a failure leaves any previous local
  // file as it was.
  if (!sink.Commit()) {
    Client_SetError("ОШИБКА ЗАПИСИ В ФАЙЛ\n%s", localPath);
    return CLIENT_E_LOCAL_WRITE;
  }
  return static_cast<long long>(got);
}

int ClientSsh::UploadFromMem(ClientUi* ui, const char* remote, const void* data, size_t length) {
  int r = CheckOpen("НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ВЫГРУЗКИ ФАЙЛА", remote, data && length ? "x" : nullptr);
  if (r) return r;
  char text[1200];
  snprintf(text, sizeof text, "ВЫГРУЗКА ФАЙЛА:\n%s", remote);
  Box(ui, kBoxTitle, text);
  int code = 0;
  LIBSSH2_SFTP_HANDLE* h = OpenRemote(RemotePath(remote), true, &code);
  if (!h) return code;
  int res = WriteRemote(h, static_cast<const char*>(data), length);
  int rc = CloseRemote(h);
  // A close error is reported only when the writing went well, so that it does not cover the first
  // cause.
  if (res == 0 && rc != 0) {
    Client_SetError("СБОЙ ЗАКРЫТИЯ ФАЙЛА (err=%i)\n", rc);
    AppendSshError();
    return CLIENT_E_REMOTE_CLOSE;
  }
  return res;
}

int ClientSsh::Upload(ClientUi* ui, const char* remote, const char* localPath) {
  int r = CheckOpen("НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ВЫГРУЗКИ ФАЙЛА", remote, localPath);
  if (r) return r;
  struct stat st;
  // An empty or missing local file is refused before the remote one is opened, because that
  // opening would truncate it.
  if (stat(localPath, &st) != 0 || st.st_size < 1) {
    Client_SetError("НЕ НАЙДЕН ФАЙЛ ИЛИ ФАЙЛ ПУСТОЙ\n%s", localPath);
    return CLIENT_E_LOCAL_EMPTY;
  }
  // Opened before the remote file for the same reason: an unreadable source must not cost the
  // server its copy.
  int fd = open(localPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Client_SetError("ОШИБКА ОТКРЫТИЯ ФАЙЛА\n%s", localPath);
    return CLIENT_E_LOCAL_OPEN;
  }
  char text[1200];
  snprintf(text, sizeof text, "ВЫГРУЗКА ФАЙЛА:\n%s", remote);
  Box(ui, kBoxTitle, text);
  int code = 0;
  LIBSSH2_SFTP_HANDLE* h = OpenRemote(RemotePath(remote), true, &code);
  if (!h) {
    close(fd);
    return code;
  }
  std::string block(kSshBlock, '\0');
  long long left = st.st_size;
  uint64_t lastBox = kkt_now_ms();
  int res = 0;
  // Copies to the end of the file and not to the size seen by stat, which feeds the progress
  // display alone. If the file grows meanwhile, left goes below zero and is shown as 0.
  for (;;) {
    ssize_t n = read(fd, &block[0], block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Client_SetError("СБОЙ ЧТЕНИЯ ФАЙЛА (err=%i)\n", errno);
      res = CLIENT_E_LOCAL_READ;
      break;
    }
    if (n == 0) break;
    // WriteRemote sends the whole block or fails with its text set, so a short count needs no
    // handling here.
    res = WriteRemote(h, block.data(), static_cast<size_t>(n));
    if (res != 0) break;
    left -= n;
    uint64_t now = kkt_now_ms();
    if (ui && now - lastBox > 1000) {
      snprintf(text, sizeof text, "ОСТАЛОСЬ ВЫГРУЗИТЬ:\n%lli\nБАЙТ", left > 0 ? left : 0);
      ui->Box("ВЫГРУЗКА", text, kBoxFlags);
      lastBox = now;
    }
  }
  close(fd);
  int rc = CloseRemote(h);
  if (res == 0 && rc != 0) {
    Client_SetError("СБОЙ ЗАКРЫТИЯ ФАЙЛА (err=%i)\n", rc);
    AppendSshError();
    return CLIENT_E_REMOTE_CLOSE;
  }
  return res;
}

// The client base, the factory, the shared error state and the small shared
// routines.
#include "client_proto.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "client_ftp.h"
#include "client_http.h"
#include "client_ssh.h"

namespace {

// One buffer per process holds the text of the latest failure. Client_GetLastError hands out its
// address, so a caller that wants to keep the text must copy it before the next set or clear.
char g_last_error[256];
int g_last_status;

// Cuts s to at most max bytes without splitting a UTF-8 character.
void CutUtf8(char* s, size_t max) {
  size_t n = strlen(s);
  if (n <= max) return;
  // Steps back while the first byte to be dropped is a UTF-8 continuation byte. With 128 two-byte
  // letters and max 255, s[255] is the second half of the last letter, so n falls to 254 and 127
  // whole letters stay.
  n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s[n] = '\0';
}

}  // namespace

const char* Client_GetLastError() { return g_last_error; }
int Client_GetLastStatus() { return g_last_status; }
void Client_ClearError() { g_last_error[0] = '\0'; }
void Client_SetLastStatus(int status) { g_last_status = status; }

// Formats into a local buffer first, so an argument may point into g_last_error itself; at most
// 255 bytes and the terminator are then kept.
void Client_SetError(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  CutUtf8(buf, sizeof g_last_error - 1);
  memcpy(g_last_error, buf, strlen(buf) + 1);
}

ClientProto::ClientProto() { Client_ClearError(); }

ClientProto::~ClientProto() { FreeUri(); }

void ClientProto::SetCancelSem(sem_t* sem) { cancel_ = sem; }

int32_t ClientProto::GetProto() const { return kind_; }

// Reports a posted semaphore once: taking it drops the pointer, so later calls return 0 until
// SetCancelSem supplies another. EAGAIN means nothing has been posted yet.
int ClientProto::IsCancelled() {
  if (!cancel_) return 0;
  if (sem_trywait(cancel_) != 0 && errno == EAGAIN) return 0;
  cancel_ = nullptr;
  return 1;
}

// A null name stores an empty path, which ClientSsh::Open reads as "no key file given"; a null
// directory stores the name alone.
void ClientProto::StorePath(const char* directory, const char* name, char (&path)[1024]) {
  char tmp[1024];
  const char* j = Client_JoinPath(directory, name, tmp, sizeof tmp);
  snprintf(path, sizeof path, "%s", j ? j : "");
}

// Both resets come before the url check, so a refused open cannot show the status or text of an
// earlier call.
int ClientProto::BeginOpen(const char* url, const char* noUrlText, uint32_t timeoutMs) {
  Client_SetLastStatus(0);
  Client_ClearError();
  timeout_ms_ = timeoutMs;
  if (url) return 0;
  Client_SetError("%s", noUrlText);
  return CLIENT_E_ARGS;
}

void ClientProto::FreeUri() {
  free(uri_.scheme);
  free(uri_.host);
  free(uri_.userinfo);
  free(uri_.path);
  free(uri_.query);
  free(uri_.fragment);
  // Clearing the pointers lets a second call, such as the destructor's after a failed open, free
  // nulls instead of the same blocks again.
  uri_ = ClientUri{};
}

namespace {

// A new client of type C opened on the URL, or null with the reason set
// (memoryText when it cannot be made).
template <class C>
ClientProto* OpenClient(const char* memoryText, ClientUi* ui, const char* url, const char* login,
                        const char* password, const char* directory, const char* caFile, const char* clientCert,
                        const char* clientKey, sem_t* cancelSem, uint32_t timeoutMs) {
  C* c = new (std::nothrow) C();
  if (!c) {
    Client_SetError("%s", memoryText);
    return nullptr;
  }
  c->SetCancelSem(cancelSem);
  if (c->Open(ui, url, login, password, directory, caFile, clientCert, clientKey, timeoutMs) != 0) {
    // The reason lives in the shared buffer, not in the client, so the caller can still read it
    // after the delete.
    delete c;
    return nullptr;
  }
  return c;
}

}  // namespace

ClientProto* ClientProto_Create(ClientUi* ui, const char* url, const char* login, const char* password,
                                const char* directory, const char* caFile, const char* clientCert,
                                const char* clientKey, sem_t* cancelSem, uint32_t timeoutMs) {
  static const char kUnsupported[] = "ПРОТОКОЛ НЕ ПОДДЕРЖИВАЕТСЯ ПРИЛОЖЕНИЕМ";
  if (!url) {
    Client_SetError("%s", kUnsupported);
    return nullptr;
  }
  // Prefixes are compared with case: "https" also lands here and "ftps" in the next branch. "sftp"
  // does not begin with "ftp", so the order of the tests does not matter.
  if (strncmp(url, "http", 4) == 0)
    return OpenClient<ClientHttp>("СБОЙ ПАМЯТИ ПРИ СОЗДАНИИ HTTP СОЕДИНЕНИЯ", ui, url, login, password, directory, caFile,
                                  clientCert, clientKey, cancelSem, timeoutMs);
  if (strncmp(url, "ftp", 3) == 0)
    return OpenClient<ClientFtp>("СБОЙ ПАМЯТИ ПРИ СОЗДАНИИ FTP СОЕДИНЕНИЯ", ui, url, login, password, directory, caFile,
                                 clientCert, clientKey, cancelSem, timeoutMs);
  if (strncmp(url, "sftp", 4) == 0)
    return OpenClient<ClientSsh>("СБОЙ ПАМЯТИ ПРИ СОЗДАНИИ SSH СОЕДИНЕНИЯ", ui, url, login, password, directory, caFile,
                                 clientCert, clientKey, cancelSem, timeoutMs);
  Client_SetError("%s", kUnsupported);
  return nullptr;
}

ClientProto* Client_Open(ClientUi* ui, const char* url, const char* login, const char* password,
                         const char* directory, const char* caFile, const char* clientCert,
                         const char* clientKey, uint32_t timeoutMs) {
  return ClientProto_Create(ui, url, login, password, directory, caFile, clientCert, clientKey, nullptr,
                            timeoutMs);
}

// Adds no slash: "/cfg/" and "ca.pem" give "/cfg/ca.pem", but "/cfg" gives "/cfgca.pem". With a
// null part or no buffer the result is name itself and the buffer stays untouched, so use the
// returned pointer.
const char* Client_JoinPath(const char* directory, const char* name, char* buffer, size_t size) {
  if (!directory || !name) return name;
  if (!buffer || size == 0) return name;
  snprintf(buffer, size, "%s%s", directory, name);
  return buffer;
}

const char* Client_BaseName(const char* path) {
  if (!path) return "";
  const char* s = strrchr(path, '/');
  return s ? s + 1 : path;
}

bool Client_HasControlBytes(const char* name) {
  if (!name) return false;
  // Read as unsigned so that the bytes of UTF-8 letters, 0x80 and up, are not taken for negative
  // values below 0x20.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    if (*p < 0x20 || *p == 0x7F) return true;
  return false;
}

// ---- downloads beside their target ---------------------------------------

ClientFileSink::~ClientFileSink() { Abort(); }

bool ClientFileSink::Open(const char* targetPath) {
  // Reopening drops an unfinished temporary file first, so one sink holds at most one descriptor
  // and one temporary name.
  Abort();
  if (!targetPath || !*targetPath) {
    errno = EINVAL;
    return false;
  }
  const char* base = Client_BaseName(targetPath);
  size_t dirLen = static_cast<size_t>(base - targetPath);
  // The temporary name sits in the target's folder because rename cannot cross file systems:
  // "/a/b.txt" has dirLen 3 and gives "/a/.b.txt.part.XXXXXX". A name that does not fit is
  // refused, since a cut one would point elsewhere.
  if (strlen(targetPath) >= sizeof target_ ||
      snprintf(temp_, sizeof temp_, "%.*s.%s.part.XXXXXX", static_cast<int>(dirLen), targetPath, base) >=
          static_cast<int>(sizeof temp_)) {
    errno = ENAMETOOLONG;
    temp_[0] = '\0';
    return false;
  }
  snprintf(target_, sizeof target_, "%s", targetPath);
  fd_ = mkstemp(temp_);
  if (fd_ < 0) {
    temp_[0] = '\0';
    return false;
  }
  // mkstemp creates the file readable by its owner alone; this gives the final file the usual read
  // rights.
  fchmod(fd_, 0644);
  written_ = 0;
  return true;
}

bool ClientFileSink::Write(const void* data, size_t length) {
  if (fd_ < 0) return false;
  const char* p = static_cast<const char*>(data);
  // write may take fewer bytes than asked, so the loop moves on by what was taken; a signal before
  // any byte went out just repeats the call.
  while (length > 0) {
    ssize_t n = write(fd_, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
    written_ += static_cast<unsigned long long>(n);
  }
  return true;
}

bool ClientFileSink::Commit() {
  if (fd_ < 0) return false;
  // The data is flushed before the rename, so the target name does not come to stand for content
  // that is not yet on disk. close runs even when fsync failed, to release the descriptor.
  bool ok = fsync(fd_) == 0;
  ok = (close(fd_) == 0) && ok;
  fd_ = -1;
  if (!ok || rename(temp_, target_) != 0) {
    int e = errno;
    unlink(temp_);
    temp_[0] = '\0';
    errno = e;
    return false;
  }
  // An empty temp_ tells Abort, and so the destructor, that there is nothing left to unlink.
  temp_[0] = '\0';
  // the folder's entry too
  const char* base = Client_BaseName(target_);
  char dir[4096];
  snprintf(dir, sizeof dir, "%.*s", static_cast<int>(base - target_), target_);
  // A target without a slash has an empty folder part and lives in the current directory. The
  // outcome of this flush does not change the result, as the file is already in place.
  int dfd = open(dir[0] ? dir : ".", O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

void ClientFileSink::Abort() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (temp_[0]) unlink(temp_);
  temp_[0] = '\0';
}

// ---- PKCS#7 bundles ---------------------------------------------------------

int Client_Pkcs7ToPem(const char* p7bPath, const char* pemPath, char* errorText) {
  auto fail = [&](const char* fmt, const char* arg) {
    if (errorText) snprintf(errorText, 256, fmt, arg);
    return -1;
  };
  // errorText may be null, otherwise it must hold 256 bytes. Some failures, such as a bundle
  // without certificates, return -1 and leave it empty.
  if (errorText) errorText[0] = '\0';
  if (!p7bPath || !pemPath) return -1;
  BIO* in = BIO_new_file(p7bPath, "rb");
  if (!in) return fail("НЕ МОГУ ОТКРЫТЬ ФАЙЛ '%s'", Client_BaseName(p7bPath));
  PKCS7* p7 = PEM_read_bio_PKCS7(in, nullptr, nullptr, nullptr);
  if (!p7) {
    // The PEM attempt has consumed the input, so it is rewound before the same file is tried as
    // DER.
    BIO_reset(in);
    p7 = d2i_PKCS7_bio(in, nullptr);
  }
  BIO_free(in);
  if (!p7) return fail("СБОЙ КОНВЕРТАЦИИ PKCS7 '%s'", Client_BaseName(p7bPath));
  int nid = OBJ_obj2nid(p7->type);
  STACK_OF(X509)* certs = nullptr;
  if (nid == NID_pkcs7_signed) {
    certs = p7->d.sign ? p7->d.sign->cert : nullptr;
  } else if (nid == NID_pkcs7_signedAndEnveloped) {
    certs = p7->d.signed_and_enveloped ? p7->d.signed_and_enveloped->cert : nullptr;
  } else {
    if (errorText) snprintf(errorText, 256, "PKCS7 СОДЕРЖИМОЕ (код %i) НЕ ПОДДЕРЖИВАЕТСЯ", nid);
    PKCS7_free(p7);
    return -1;
  }
  if (!certs || sk_X509_num(certs) == 0) {
    PKCS7_free(p7);
    return -1;
  }
  BIO* mem = BIO_new(BIO_s_mem());
  bool ok = mem != nullptr;
  // certs belongs to p7, so the certificates are written out before p7 is freed. The loop stops at
  // the first one that fails.
  for (int i = 0; ok && i < sk_X509_num(certs); ++i) ok = PEM_write_bio_X509(mem, sk_X509_value(certs, i)) == 1;
  PKCS7_free(p7);
  char* data = nullptr;
  long len = mem ? BIO_get_mem_data(mem, &data) : 0;
  ClientFileSink sink;
  if (!sink.Open(pemPath)) {
    BIO_free(mem);
    return fail("НЕ МОГУ ОТКРЫТЬ ФАЙЛ '%s'", Client_BaseName(pemPath));
  }
  // data points into mem, which therefore stays alive until the sink has written it. On failure
  // the sink's destructor removes the temporary file and an existing PEM file is kept.
  if (!ok || len <= 0 || !sink.Write(data, static_cast<size_t>(len)) || !sink.Commit()) {
    BIO_free(mem);
    return fail("СБОЙ СОХРАНЕНИЯ В ФАЙЛ '%s'", Client_BaseName(pemPath));
  }
  BIO_free(mem);
  return 0;
}

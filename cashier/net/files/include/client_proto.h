// File-exchange client interface: one abstract client for every server named
// by a URL, the factory choosing the client by the URL's scheme, the shared
// last-error text and HTTP status, the cancel semaphore, and the small
// routines the clients share (certificate paths, PKCS#7 bundles, downloads
// written beside their target and renamed when complete).
#pragma once

#include <semaphore.h>
#include <stddef.h>
#include <stdint.h>

// Progress port of the exchanges: the cashier binds its message box here
// (title "СОЕДИНЕНИЕ", flags 4, then a CPU yield); a null port shows nothing.
class ClientUi {
 public:
  virtual ~ClientUi() = default;
  virtual void Box(const char* title, const char* text, int flags) = 0;
};

// Result codes of every client operation and of the open operations.
enum ClientResult : int {
  CLIENT_OK = 0,
  CLIENT_E_MEMORY = -4,
  CLIENT_E_ARGS = -1,
  CLIENT_E_LOCAL_OPEN = -50,
  CLIENT_E_LOCAL_WRITE = -51,
  CLIENT_E_LOCAL_READ = -52,
  CLIENT_E_LOCAL_EMPTY = -53,
  CLIENT_E_REMOTE_CLOSE = -54,
  CLIENT_E_CANCELLED = -60,
  CLIENT_E_NOT_OPEN = -100,
  CLIENT_E_URL = -101,
  CLIENT_E_CONNECT = -102,
  CLIENT_E_REQUEST = -103,
  CLIENT_E_TRANSPORT = -104,
  CLIENT_E_REFUSED = -105,
  CLIENT_E_RECEIVE = -106,
  CLIENT_E_SEND = -107,
  CLIENT_E_CA = -110,
  CLIENT_E_CERT = -111,
  CLIENT_E_KEY = -112,
};

// Protocol kinds.
enum ClientKind : int32_t { CLIENT_KIND_NONE = -1, CLIENT_KIND_HTTP = 0, CLIENT_KIND_FTP = 1, CLIENT_KIND_SFTP = 2 };

// The seven fields of a parsed URL, owned by the client (neon's ne_uri).
struct ClientUri {
  char* scheme = nullptr;
  char* host = nullptr;
  char* userinfo = nullptr;
  unsigned int port = 0;
  char* path = nullptr;
  char* query = nullptr;
  char* fragment = nullptr;
};

class ClientProto {
 public:
  ClientProto();
  virtual void SetCancelSem(sem_t* sem);
  virtual ~ClientProto();
  virtual int32_t GetProto() const;
  virtual int IsCancelled();
  // Bytes received (0 or more) or a negative code.
  virtual long long Download(ClientUi* ui, const char* remote, const char* localPath) = 0;
  virtual long long DownloadToMem(ClientUi* ui, const char* remote, void* buffer, size_t size) = 0;
  virtual int Upload(ClientUi* ui, const char* remote, const char* localPath) = 0;
  virtual int UploadFromMem(ClientUi* ui, const char* remote, const void* data, size_t length) = 0;
  virtual int Remove(ClientUi* ui, const char* remote) = 0;
  // Size of the remote file (0 or more) or a negative code.
  virtual long long Check(ClientUi* ui, const char* remote) = 0;
  virtual int Move(ClientUi* ui, const char* oldRemote, const char* newRemote) = 0;

  ClientProto(const ClientProto&) = delete;
  ClientProto& operator=(const ClientProto&) = delete;

 protected:
  // Frees the parsed URL's fields (the destructor and a failed open).
  void FreeUri();
  // A certificate or key file of an open: directory + name into path (empty
  // when name is null).
  static void StorePath(const char* directory, const char* name, char (&path)[1024]);
  // The start of every open: the last status and error text cleared, the
  // time-out kept; CLIENT_E_ARGS with noUrlText as the error when url is null.
  int BeginOpen(const char* url, const char* noUrlText, uint32_t timeoutMs);

  int32_t kind_ = CLIENT_KIND_NONE;
  ClientUri uri_{};
  sem_t* cancel_ = nullptr;
  uint32_t timeout_ms_ = 0;
};

// The factory: a connected client for the URL's scheme ("http"/"https": HTTP,
// "ftp"/"ftps": FTP, "sftp": SFTP; compared case-sensitively), or null with
// the reason in Client_GetLastError().  The caller deletes the client.
ClientProto* ClientProto_Create(ClientUi* ui, const char* url, const char* login, const char* password,
                                const char* directory, const char* caFile, const char* clientCert,
                                const char* clientKey, sem_t* cancelSem, uint32_t timeoutMs);
// The factory without a cancel semaphore: the entry every user calls.
ClientProto* Client_Open(ClientUi* ui, const char* url, const char* login, const char* password,
                         const char* directory, const char* caFile, const char* clientCert,
                         const char* clientKey, uint32_t timeoutMs);

// The text of the last failure of any client (at most 255 bytes, UTF-8 in the
// source, whole characters only).
const char* Client_GetLastError();
// The status code of the last HTTP answer (0 after an open).
int Client_GetLastStatus();
// Clears the last-error text; sets it (printf form; cut to 255 bytes).
void Client_ClearError();
void Client_SetError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Client_SetLastStatus(int status);

// directory + name into buffer (bounded by size); name unchanged when either is null.
const char* Client_JoinPath(const char* directory, const char* name, char* buffer, size_t size);

// Converts a PKCS#7 bundle (PEM or DER) into a PEM file of its certificates in
// order; the PEM is written under a temporary name and renamed over the old
// one.  0, or -1 with a text in errorText (at least 256 bytes; may be null).
int Client_Pkcs7ToPem(const char* p7bPath, const char* pemPath, char* errorText);

// The file name after the last '/' of a path (the whole path without one).
const char* Client_BaseName(const char* path);

// A download's local file: the data go to a temporary file beside the target,
// which takes the target's place only when Commit() is called (fsync, rename,
// folder fsync); a sink destroyed without Commit() removes its temporary file
// and leaves the target as it was.
class ClientFileSink {
 public:
  ClientFileSink() = default;
  ~ClientFileSink();
  ClientFileSink(const ClientFileSink&) = delete;
  ClientFileSink& operator=(const ClientFileSink&) = delete;
  // Creates the temporary file (mode 0644); false with errno set on failure.
  bool Open(const char* targetPath);
  // Writes every byte; false on a failed write.
  bool Write(const void* data, size_t length);
  // Puts the file in the target's place; false (temporary removed) on failure.
  bool Commit();
  // Removes the temporary file.
  void Abort();
  unsigned long long Written() const { return written_; }

 private:
  int fd_ = -1;
  char target_[4096] = {};
  char temp_[4096] = {};
  unsigned long long written_ = 0;
};

// True when a remote name holds a control byte (refused with -1).
bool Client_HasControlBytes(const char* name);

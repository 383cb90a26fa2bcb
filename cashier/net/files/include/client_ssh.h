// The SFTP client on libssh2 in non-blocking mode: its own TCP connect, the
// server's host key checked against the known-hosts file of the data folder
// before any authentication, login by key pair (the password as the key's
// pass phrase) or by password, and the file operations over one SFTP
// session.  Every place where libssh2 would block waits on the socket,
// bounded by the client's time-out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "client_proto.h"

typedef struct _LIBSSH2_SESSION LIBSSH2_SESSION;
typedef struct _LIBSSH2_SFTP LIBSSH2_SFTP;
typedef struct _LIBSSH2_SFTP_HANDLE LIBSSH2_SFTP_HANDLE;

// The known-hosts store: this file in the data folder (the open's
// directory), OpenSSH format, "[host]:port" entries for ports other than 22.
constexpr char kSshKnownHostsFile[] = "known_hosts";
// Bytes moved by one read or write call (libssh2 keeps several requests of
// a large buffer in flight).
constexpr size_t kSshBlock = 1024 * 1024;

class ClientSsh : public ClientProto {
 public:
  ClientSsh();
  ~ClientSsh() override;

  long long Download(ClientUi* ui, const char* remote, const char* localPath) override;
  long long DownloadToMem(ClientUi* ui, const char* remote, void* buffer, size_t size) override;
  int Upload(ClientUi* ui, const char* remote, const char* localPath) override;
  int UploadFromMem(ClientUi* ui, const char* remote, const void* data, size_t length) override;
  int Remove(ClientUi* ui, const char* remote) override;
  long long Check(ClientUi* ui, const char* remote) override;
  // A name that exists is replaced (libssh2 1.10 has no posix-rename, and
  // the version-3 rename of OpenSSH's server refuses an existing target).
  int Move(ClientUi* ui, const char* oldRemote, const char* newRemote) override;

  virtual void AppendSshError();
  // 0 after waiting in the direction libssh2 is blocked on; -1 none or a
  // time-out; other results of libssh2 are returned as they are.
  virtual int WaitBlocked(int rc);
  virtual int WaitSocket(int socket, int forWrite, uint32_t timeoutMs);
  virtual void CloseSocket();
  virtual int ConnectSocket(const char* host, unsigned port);
  virtual int Open(ClientUi* ui, const char* url, const char* login, const char* password,
                   const char* directory, const char* caFile, const char* publicKey, const char* privateKey,
                   uint32_t timeoutMs);

 private:
  int CheckOpen(const char* argsText, const char* a, const char* b = "x");
  std::string RemotePath(const char* name) const;
  int CheckHostKey(const char* directory);
  LIBSSH2_SFTP_HANDLE* OpenRemote(const std::string& path, bool write, int* code);
  int CloseRemote(LIBSSH2_SFTP_HANDLE* h);
  long long ReadRemote(LIBSSH2_SFTP_HANDLE* h, char* buffer, size_t size);
  int WriteRemote(LIBSSH2_SFTP_HANDLE* h, const char* data, size_t length);
  void Shutdown();

  char ca_path_[1024] = {};
  char pub_path_[1024] = {};
  char priv_path_[1024] = {};
  int socket_ = -1;
  LIBSSH2_SESSION* session_ = nullptr;
  LIBSSH2_SFTP* sftp_ = nullptr;
};

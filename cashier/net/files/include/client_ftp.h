// The FTP and implicit-TLS FTPS client: its own protocol on non-blocking
// sockets, one control connection per client, a passive data connection per
// transfer (always to the control connection's server address), TLS through
// OpenSSL with the data connections resuming the control connection's
// session.  Every wait is bounded by the client's time-out, waits on the
// socket and checks the cancel semaphore.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include "client_proto.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_store_ctx_st X509_STORE_CTX;

// The longest single wait of a step: control replies and sends, and the
// data receive / connect (the cancel semaphore is looked at in between).
constexpr uint32_t kFtpReplyStepMs = 50;
constexpr uint32_t kFtpDataStepMs = 100;
// Data blocks moved at once.
constexpr size_t kFtpBlock = 64 * 1024;

class ClientFtp : public ClientProto {
 public:
  ClientFtp();
  ~ClientFtp() override;

  long long Download(ClientUi* ui, const char* remote, const char* localPath) override;
  long long DownloadToMem(ClientUi* ui, const char* remote, void* buffer, size_t size) override;
  int Upload(ClientUi* ui, const char* remote, const char* localPath) override;
  int UploadFromMem(ClientUi* ui, const char* remote, const void* data, size_t length) override;
  int Remove(ClientUi* ui, const char* remote) override;
  long long Check(ClientUi* ui, const char* remote) override;
  int Move(ClientUi* ui, const char* oldRemote, const char* newRemote) override;

  // 0 ready; -1 poll failure or nothing within a non-zero time-out (text
  // set); -2 the socket has an error or was hung up (text set).
  virtual int WaitSocket(int socket, int forWrite, uint32_t timeoutMs);
  // Shuts the TLS layer down (close_notify), frees it, closes the socket.
  virtual void CloseData(int socket, SSL* tls);
  // TCP connect (bound to the active link's address) and, for FTPS, the TLS
  // handshake; the control connection when socket is &ctrl_.  0 or -1.
  virtual int ConnectSocket(int* socket, SSL** tls, const char* host, unsigned port);
  // The length, or -1 (text set).
  virtual long long SendAll(int socket, SSL* tls, const void* data, size_t length, uint32_t timeoutMs);
  virtual void AppendSslErrors();
  virtual int SetupTls(const char* clientCert, const char* clientKey, const char* caFile);
  virtual int SendCommand(const char* text, size_t length, uint32_t timeoutMs);
  // One reply (RFC 959: "xyz-" opens a reply that ends at the line "xyz ");
  // its code (100..599), 1 for a line without a code or too long, 0 when the
  // server closed the connection, -1 on a failure.  The reply's last line is
  // left in buffer.
  virtual int ReadReply(char* buffer, size_t size, uint32_t timeoutMs);
  // 0, or -1 when the reply holds fewer than six numbers.
  virtual int ParsePasv(const char* reply, in_addr* address, unsigned* port);
  virtual int Login(const char* scheme, const char* host, unsigned port, const char* path, const char* login,
                    const char* password);
  virtual long long ReceiveToFile(ClientUi* ui, int socket, SSL* tls, const char* path, uint32_t timeoutMs);
  virtual long long ReceiveToMem(ClientUi* ui, int socket, SSL* tls, void* buffer, size_t size,
                                 uint32_t timeoutMs);
  virtual int SendFile(ClientUi* ui, int socket, SSL* tls, const char* path, uint32_t timeoutMs);
  // OpenSSL's verification decision: the chain and the host name were
  // checked by OpenSSL itself; this keeps its verdict.
  virtual int VerifyPeer(int preverified, X509_STORE_CTX* ctx);
  virtual int Open(ClientUi* ui, const char* url, const char* login, const char* password,
                   const char* directory, const char* caFile, const char* clientCert, const char* clientKey,
                   uint32_t timeoutMs);
  // The directory listing (LIST) into a local file; bytes received.
  virtual long long List(ClientUi* ui, const char* localPath);

  // True when the last data connection resumed the control connection's
  // TLS session (tests and diagnostics).
  bool LastDataResumed() const { return last_resumed_; }

 private:
  enum class Xfer { kRetr, kStor, kList };
  int CheckOpen(const char* argsText, const char* a, const char* b = "x");
  int Command(const char* verb, const char* arg, int lo, int hi, char* reply, size_t size);
  int Failure(int code, const char* prefix);
  long long Transfer(ClientUi* ui, Xfer kind, const char* remote, const char* localPath, void* buffer,
                     size_t size, const void* data, size_t length);
  int OpenData(const char* verb, const char* remote, int* dataSock, SSL** dataTls, bool upload);
  int FinalReply();
  void CloseControl();
  void AbortData(int socket, SSL* tls);
  int Handshake(int* socket, SSL** tls, const char* host, bool control);
  long long Receive(ClientUi* ui, int socket, SSL* tls, char* buffer, size_t size, uint32_t timeoutMs,
                    const char* path);

  char ca_path_[1024] = {};
  char cert_path_[1024] = {};
  char key_path_[1024] = {};
  int ctrl_ = -1;
  SSL* ctrl_tls_ = nullptr;
  int tls_mode_ = 0;
  SSL_CTX* ctx_ = nullptr;
  uint8_t ca_loaded_ = 0;
  sockaddr_in server_{};
  bool last_resumed_ = false;
  bool cancelled_ = false;  // the running operation saw the cancel
  ClientFileSink sink_;     // the download's local file until it is complete
};

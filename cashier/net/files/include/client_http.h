// The HTTP and HTTPS client on neon: one session per client, one request per
// operation; server verification, a client certificate, accepted statuses.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "client_proto.h"

typedef struct ne_session_s ne_session;
typedef struct ne_request_s ne_request;
typedef struct ne_ssl_certificate_s ne_ssl_certificate;

// Called with a request after it is created and before it is sent (the
// payment clients add their headers here).
using ClientHttpHeaderHook = void (*)(ne_request* req, void* ctx);

// The most of an answer Post or GetToMem collects; more is -106.
constexpr size_t kClientHttpAnswerMax = 1u << 20;

class ClientHttp : public ClientProto {
 public:
  ClientHttp();
  ~ClientHttp() override;

  long long Download(ClientUi* ui, const char* remote, const char* localPath) override;
  long long DownloadToMem(ClientUi* ui, const char* remote, void* buffer, size_t size) override;
  int Upload(ClientUi* ui, const char* remote, const char* localPath) override;
  int UploadFromMem(ClientUi* ui, const char* remote, const void* data, size_t length) override;
  int Remove(ClientUi* ui, const char* remote) override;
  long long Check(ClientUi* ui, const char* remote) override;
  int Move(ClientUi* ui, const char* oldRemote, const char* newRemote) override;

  // neon's body provider of the file upload: length 0 rewinds.
  virtual long ProvideBody(ClientUi* ui, char* buffer, size_t length);
  // neon's credentials callback: offers the login on the first challenge only.
  virtual int SupplyCredentials(const char* realm, int attempt, char* username, char* password);
  // neon's server-verification callback: 0 accepts.
  virtual int VerifyPeer(int failures, const ne_ssl_certificate* cert);
  // Opens the session (the factory calls it); 0 or a negative code.
  virtual int Open(ClientUi* ui, const char* url, const char* login, const char* password,
                   const char* directory, const char* caFile, const char* clientCert,
                   const char* clientKey, uint32_t timeoutMs);
  // POSTs body to the URL path + path; the answer (NUL-terminated, delete[] by
  // the caller) is handed back in *answer even when the status is refused.
  virtual int Post(ClientUi* ui, const char* path, const char* body, char** answer,
                   ClientHttpHeaderHook headerHook = nullptr, void* hookCtx = nullptr);
  virtual int GetToMem(ClientUi* ui, const char* path, char** answer,
                       ClientHttpHeaderHook headerHook = nullptr, void* hookCtx = nullptr);
  // Seconds; 0: the open's time-out.  No effect without a session.
  virtual void SetTimeout(unsigned seconds);
  virtual void SetTolerances(int expired, int untrusted, int notYetValid);
  virtual void AcceptStatus(int status, int flag);
  // A client certificate as PKCS#12 (set before the open; the data are kept by the caller).
  virtual void SetClientPkcs12(const unsigned char* data, size_t length, const char* password);

  ne_session* Session() const { return session_; }

 private:
  struct Target;
  bool Accepted(int status) const;
  int CheckSession(const char* argsText, const char* a, const char* b);
  int Simple(ClientUi* ui, const char* method, const char* boxText, const char* opName,
             const char* remote, const char* destination, const void* body, size_t bodyLen,
             bool fileBody, long long* contentLength);
  int Collect(ClientUi* ui, const char* method, const char* target, const char* body, char** answer,
              ClientHttpHeaderHook hook, void* ctx);
  int LoadCa(const char* path);
  int PresentClientCert();
  void CloseSession();

  char ca_path_[1024] = {};
  char cert_path_[1024] = {};
  char key_path_[1024] = {};
  char url_[1024] = {};
  char login_[256] = {};
  char password_[256] = {};
  ne_session* session_ = nullptr;
  uint32_t no_ca_ = 0;
  // upload state
  int up_fd_ = -1;
  const char* up_name_ = nullptr;
  long long up_size_ = 0;
  long long up_sent_ = 0;
  uint64_t up_last_box_ = 0;
  ClientUi* up_ui_ = nullptr;
  unsigned char accepted_[1000] = {};
  const unsigned char* p12_ = nullptr;
  size_t p12_len_ = 0;
  const char* p12_pass_ = nullptr;
  int32_t tol_expired_ = 0;
  int32_t tol_not_yet_valid_ = 0;
  int32_t tol_untrusted_ = 0;
};

// The FTP client against vsftpd started by the test (the test user, anonymous
// with write rights, a free loopback port and passive range, everything in a
// temporary folder).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include <openssl/ssl.h>

#include "client_ftp.h"
#include "ftp_kit.h"

using namespace files_test;

namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// A null result means the open failed, with the reason in Client_GetLastError. The defaults, no
// login and the password "kkt@", fit the anonymous login of the kit's vsftpd.
std::unique_ptr<ClientProto> OpenFtp(const std::string& url, ClientUi* ui = nullptr, uint32_t timeoutMs = 10000,
                                     const char* login = nullptr, const char* pass = "kkt@",
                                     const char* dir = nullptr, const char* ca = nullptr, sem_t* cancel = nullptr) {
  return std::unique_ptr<ClientProto>(
      ClientProto_Create(ui, url.c_str(), login, pass, dir, ca, nullptr, nullptr, cancel, timeoutMs));
}

// Every operation with its data checked on the server's side.
void RunOperations(ClientProto* c, const std::string& dir, const std::string& localDir, RecordingUi* ui) {
  const std::string small = "hello, register\n";
  // 3 MiB of random bytes next to a 16-byte text: the large one cannot pass in a single read, and
  // with newlines in both any text-mode conversion would show up as a difference.
  const std::string big = RandomBytes(3u << 20, 11);
  for (const std::string* data : {&small, &big}) {
    std::string src = localDir + "/src.bin", dst = localDir + "/dst.bin";
    WriteFile(src, *data);
    // An ASSERT in a helper returns from the helper alone; the calling test carries on with its
    // own checks.
    ASSERT_EQ(c->Upload(ui, "up.bin", src.c_str()), 0) << Client_GetLastError();
    EXPECT_TRUE(ReadFile(dir + "/up.bin") == *data);
    EXPECT_EQ(c->Check(nullptr, "up.bin"), static_cast<long long>(data->size())) << Client_GetLastError();
    EXPECT_EQ(c->Download(ui, "up.bin", dst.c_str()), static_cast<long long>(data->size())) << Client_GetLastError();
    EXPECT_TRUE(ReadFile(dst) == *data);
    struct stat st;
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    // Checked apart from the contents, because a file created through mkstemp would carry mode
    // 0600 instead.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(c->Move(nullptr, "up.bin", "moved.bin"), 0) << Client_GetLastError();
    EXPECT_FALSE(Exists(dir + "/up.bin"));
    EXPECT_TRUE(ReadFile(dir + "/moved.bin") == *data);
    // Removing the moved file leaves both names free for the second round.
    ASSERT_EQ(c->Remove(nullptr, "moved.bin"), 0) << Client_GetLastError();
    EXPECT_FALSE(Exists(dir + "/moved.bin"));
  }
  ASSERT_EQ(c->UploadFromMem(nullptr, "mem.txt", small.data(), small.size()), 0) << Client_GetLastError();
  EXPECT_EQ(ReadFile(dir + "/mem.txt"), small);
  char buf[64];
  EXPECT_EQ(c->DownloadToMem(nullptr, "mem.txt", buf, sizeof buf), static_cast<long long>(small.size()));
  EXPECT_EQ(std::string(buf, small.size()), small);
  // a buffer cut short: its bytes, and the session goes on in step
  EXPECT_EQ(c->DownloadToMem(nullptr, "mem.txt", buf, 5), 5) << Client_GetLastError();
  EXPECT_EQ(std::string(buf, 5), "hello");
  // If the reply that closes the shortened transfer were left unread, this call would take it for
  // its own answer, so the right size proves that commands and replies still pair up.
  EXPECT_EQ(c->Check(nullptr, "mem.txt"), static_cast<long long>(small.size())) << Client_GetLastError();
}

}  // namespace

TEST(Ftp, OperationsByteForByteBehindABannerADirectoryMessageAndAForeignPasvAddress) {
  // vsftpd's banner file gives a multi-line 220, the folder's .message a
  // multi-line 250 on CWD, and pasv_address an address that is not the
  // server's: the client still logs in, stays in step and reaches the data
  struct Row {
    // The options are filled by position: tls, cert, key, banner, pasvAddress, with the rest at
    // their defaults. A member added in front of these would shift the values.
    const char* name;
    VsftpdOptions opt;
    const char* path;
  } rows[] = {
      {"plain", {}, ""},
      {"banner, message, pasv_address", {false, "", "", "Welcome\nto the\ntest server\n", "10.0.0.5"}, "/sub"},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    Vsftpd srv;
    ASSERT_TRUE(srv.Start(r.opt)) << srv.Log();
    // The folder can be made only after Start, which creates root(), and has to exist before the
    // client opens the URL that names it.
    mkdir((srv.root() + "/sub").c_str(), 0755);
    WriteFile(srv.root() + "/sub/.message", "Folder of the\nregister's\nreports\n");
    TempDir local;
    RecordingUi ui;
    auto c = OpenFtp(srv.Url(r.path), &ui);
    ASSERT_TRUE(c) << Client_GetLastError() << srv.Log();
    EXPECT_EQ(c->GetProto(), CLIENT_KIND_FTP);
    RunOperations(c.get(), srv.root() + r.path, local.path(), &ui);
    // These two names come from RunOperations itself, so any third entry would be a temporary file
    // the client left.
    EXPECT_EQ(ListDir(local.path()), (std::vector<std::string>{"dst.bin", "src.bin"})) << "no temporary left";
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes[0], "СОЕДИНЕНИЕ|ИНИЦИАЛИЗАЦИЯ FTP СОЕДИНЕНИЯ|4");
    bool shown = false;
    // The boxes of all operations are in one list, so the one for the upload is searched for
    // instead of expected at an index.
    for (auto& b : ui.boxes) shown = shown || b == "СОЕДИНЕНИЕ|ЗАГРУЗКА ФАЙЛА:\nup.bin|4";
    EXPECT_TRUE(shown);
  }
}

TEST(Ftp, RefusalsAndTheirCodes) {
  Vsftpd srv;
  ASSERT_TRUE(srv.Start()) << srv.Log();
  WriteFile(srv.root() + "/size.bin", std::string(12345, 'x'));
  // This one session goes through a chain of refusals, so a reply left unread by one call would
  // spoil the result of the next.
  auto c = OpenFtp(srv.Url());
  ASSERT_TRUE(c) << Client_GetLastError();
  EXPECT_EQ(c->Check(nullptr, "size.bin"), 12345);
  TempDir listDir;
  EXPECT_GT(static_cast<ClientFtp*>(c.get())->List(nullptr, (listDir / "list.txt").c_str()), 0)
      << Client_GetLastError();
  EXPECT_NE(ReadFile(listDir / "list.txt").find("size.bin"), std::string::npos);
  EXPECT_EQ(c->Check(nullptr, "missing.bin"), CLIENT_E_REFUSED);
  // rfind with position 0 is a starts-with test: the client's own heading, a line break, then the
  // server's reply beginning with 550.
  EXPECT_EQ(std::string(Client_GetLastError()).rfind("ОШИБКА ПРИ ПОЛУЧЕНИИ РАЗМЕРА ФАЙЛА\n550", 0), 0u)
      << Client_GetLastError();
  TempDir local;
  const std::string keep = local / "keep.bin";
  WriteFile(keep, "old contents");
  EXPECT_EQ(c->Download(nullptr, "missing.bin", keep.c_str()), CLIENT_E_REFUSED);
  EXPECT_EQ(ReadFile(keep), "old contents") << "a failed download keeps the old file";
  // The listing also shows that the refused download left no temporary file beside the old one.
  EXPECT_EQ(ListDir(local.path()), std::vector<std::string>{"keep.bin"});
  EXPECT_EQ(c->Remove(nullptr, "missing.bin"), CLIENT_E_REFUSED);
  EXPECT_EQ(std::string(Client_GetLastError()).rfind("ОШИБКА ПРИ УДАЛЕНИИ ФАЙЛА\n550", 0), 0u);
  EXPECT_EQ(c->Move(nullptr, "missing.bin", "x.bin"), CLIENT_E_REFUSED);
  // a missing or empty local file never reaches the server
  WriteFile(srv.root() + "/there.bin", "server copy");
  WriteFile(local / "empty.bin", "");
  EXPECT_EQ(c->Upload(nullptr, "there.bin", (local / "empty.bin").c_str()), CLIENT_E_LOCAL_EMPTY);
  EXPECT_EQ(c->Upload(nullptr, "there.bin", (local / "none.bin").c_str()), CLIENT_E_LOCAL_EMPTY);
  // A STOR would have replaced this file, so its old contents show that neither upload got that
  // far.
  EXPECT_EQ(ReadFile(srv.root() + "/there.bin"), "server copy");
  // a value that would end its command early is refused before it is sent
  for (const char* bad : {"a\r\nDELE there.bin", "a\nDELE there.bin", "a\rb"}) {
    SCOPED_TRACE(bad);
    // Sent as it is, the first string would become two commands, the second of which deletes
    // there.bin. The file is checked after the loop for that reason.
    EXPECT_EQ(c->Remove(nullptr, bad), CLIENT_E_ARGS);
    EXPECT_EQ(c->Check(nullptr, bad), CLIENT_E_ARGS);
    EXPECT_EQ(c->Move(nullptr, "there.bin", bad), CLIENT_E_ARGS);
    EXPECT_EQ(c->Download(nullptr, bad, keep.c_str()), CLIENT_E_ARGS);
    EXPECT_EQ(c->UploadFromMem(nullptr, bad, "x", 1), CLIENT_E_ARGS);
    // The same strings as login and as password, then a line break percent-encoded in the URL:
    // %0d%0a becomes CR LF on decoding, so a check of the raw URL would not see it.
    EXPECT_EQ(OpenFtp(srv.Url(), nullptr, 10000, bad), nullptr);
    EXPECT_EQ(OpenFtp(srv.Url(), nullptr, 10000, nullptr, bad), nullptr);
    EXPECT_EQ(OpenFtp(srv.Url("/a%0d%0aDELE%20there.bin")), nullptr);
  }
  EXPECT_EQ(ReadFile(srv.root() + "/there.bin"), "server copy");
  // 11 is the length of "server copy".
  EXPECT_EQ(c->Check(nullptr, "there.bin"), 11) << "still in step";
  for (const char* none : {"", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(c->Remove(nullptr, none), CLIENT_E_ARGS);
    EXPECT_STREQ(Client_GetLastError(), "НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ УДАЛЕНИЯ ФАЙЛА");
  }
  // a login the server refuses: -102 from the open, no password in the text
  EXPECT_EQ(OpenFtp(srv.Url(), nullptr, 10000, "kkt", "s3cr3t-pass"), nullptr);
  // The kit's configuration has local_enable=NO, so vsftpd turns this named login away with 530.
  // The error text has to carry that code without repeating the password.
  EXPECT_EQ(std::string(Client_GetLastError()).find("s3cr3t-pass"), std::string::npos);
  EXPECT_NE(std::string(Client_GetLastError()).find("530"), std::string::npos) << Client_GetLastError();
  // OpenFtp reduces a failure to a null pointer, so the code itself is read from a ClientFtp
  // opened directly. The same object then has to report that it holds no session.
  ClientFtp raw;
  EXPECT_EQ(raw.Open(nullptr, srv.Url().c_str(), "kkt", "s3cr3t-pass", nullptr, nullptr, nullptr, nullptr, 5000),
            CLIENT_E_CONNECT);
  EXPECT_EQ(raw.Check(nullptr, "size.bin"), CLIENT_E_NOT_OPEN);
  EXPECT_STREQ(Client_GetLastError(), "СЕССИЯ FTP НЕ ОТКРЫТА");
  // no server at all
  int port = FreePort();
  EXPECT_EQ(OpenFtp("ftp://127.0.0.1:" + std::to_string(port) + "/"), nullptr);
  // 111 is ECONNREFUSED on Linux: nothing listens on the port FreePort has just given back.
  EXPECT_STREQ(Client_GetLastError(), "ОШИБКА СОЕДИНЕНИЯ С СЕРВЕРОМ (err 111)");
}

TEST(Ftp, PasvReplyParsing) {
  ClientFtp c;
  in_addr a{};
  unsigned port = 0;
  EXPECT_EQ(c.ParsePasv("227 Entering Passive Mode (10,0,0,5,195,80).", &a, &port), 0);
  // The last two numbers are the high and low byte of the port: 195 * 256 + 80 = 50000.
  EXPECT_EQ(port, 50000u);
  EXPECT_EQ(c.ParsePasv("227 =127,0,0,1,4,1", &a, &port), 0) << "no bracket: from the start";
  // Five numbers instead of six: the low byte of the port is missing, so the reply is refused.
  EXPECT_EQ(c.ParsePasv("227 (10,0,0,5,195)", &a, &port), -1);
  EXPECT_EQ(c.ParsePasv("227 Entering Passive Mode", &a, &port), -1);
}

namespace {

// A download that the server stops answering mid-way, then a cancel.
void StallAndCancel(bool tls) {
  TempDir certs;
  TestCa ca;
  VsftpdOptions o;
  // At 400000 bytes a second the 8 MiB file takes about 21 seconds, so both the pause after 400 ms
  // and the cancel after 300 ms fall well inside a transfer.
  o.maxRate = 400000;
  if (tls) {
    ASSERT_TRUE(ca.Make(certs.path()));
    o.tls = true;
    o.cert = ca.srvPem;
    o.key = ca.srvKey;
  }
  Vsftpd srv;
  ASSERT_TRUE(srv.Start(o)) << srv.Log();
  WriteFile(srv.root() + "/big.bin", RandomBytes(8u << 20, 3));
  TempDir local;
  const std::string dst = local / "big.bin";
  // An older file under the target name, to show that neither the timeout nor the cancel touches
  // it.
  WriteFile(dst, "the old copy");
  sem_t sem;
  // Starts at 0, meaning no cancel is pending; both sessions below are given this same semaphore.
  sem_init(&sem, 0, 0);
  auto c = OpenFtp(srv.Url(), nullptr, 1000, nullptr, "kkt@", nullptr, tls ? ca.caPem.c_str() : nullptr, &sem);
  ASSERT_TRUE(c) << Client_GetLastError() << srv.Log();
  // the server stopped by its pids while the data flow
  std::thread pause([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    srv.Pause();
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(c->Download(nullptr, "big.bin", dst.c_str()), CLIENT_E_RECEIVE);
  auto took = std::chrono::steady_clock::now() - t0;
  // Joined before any check that could return, since destroying a thread that is still joinable
  // ends the program.
  pause.join();
  EXPECT_NE(std::string(Client_GetLastError()).find("ПРЕВЫШЕН ТАЙМАУТ ОЖИДАНИЯ ДАННЫХ СЕРВЕРА"), std::string::npos)
      << Client_GetLastError();
  // The data stop after about 0.4 s and the client's limit is 1 s, so roughly 1.4 s is expected; 5
  // s leaves room for a slow machine.
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(ReadFile(dst), "the old copy");
  EXPECT_EQ(ListDir(local.path()), std::vector<std::string>{"big.bin"}) << "no partial file";
  // The processes have to run again before the session is closed and the next one opened, as a
  // stopped listener would not answer a login.
  srv.Resume();
  c.reset();
  // a cancel posted during a transfer stops that one operation only
  c = OpenFtp(srv.Url(), nullptr, 5000, nullptr, "kkt@", nullptr, tls ? ca.caPem.c_str() : nullptr, &sem);
  ASSERT_TRUE(c) << Client_GetLastError();
  std::thread cancel([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sem_post(&sem);
  });
  // The timeout of this session is 5 s and the server keeps sending, so the post after 300 ms is
  // what ends the transfer.
  EXPECT_EQ(c->Download(nullptr, "big.bin", dst.c_str()), CLIENT_E_CANCELLED);
  cancel.join();
  EXPECT_NE(std::string(Client_GetLastError()).find("ОБМЕН ПРЕРВАН"), std::string::npos) << Client_GetLastError();
  EXPECT_EQ(ReadFile(dst), "the old copy");
  // Works on the same session with nothing reset in between: a cancel still pending in the
  // semaphore would stop this call as well, and unread data or replies would give a wrong size.
  EXPECT_EQ(c->Check(nullptr, "big.bin"), 8 << 20) << Client_GetLastError();
  EXPECT_EQ(c->UploadFromMem(nullptr, "after.txt", "after", 5), 0) << Client_GetLastError();
  EXPECT_EQ(ReadFile(srv.root() + "/after.txt"), "after");
  // The client was given a pointer to the semaphore, so it has to go first.
  c.reset();
  sem_destroy(&sem);
}

}  // namespace

TEST(Ftp, AStalledDataConnectionTimesOutAndACancelStopsOneOperation) { StallAndCancel(false); }

TEST(Ftps, ImplicitTlsBothWaysWithTheDataConnectionsResumingTheControlSession) {
  TempDir certs;
  TestCa ca;
  ASSERT_TRUE(ca.Make(certs.path()));
  Vsftpd srv;
  VsftpdOptions o;
  o.tls = true;
  o.cert = ca.srvPem;
  o.key = ca.srvKey;
  ASSERT_TRUE(srv.Start(o)) << srv.Log();
  mkdir((srv.root() + "/sub").c_str(), 0755);
  TempDir local;
  RecordingUi ui;
  // the CA as a PKCS#7 bundle from the data folder, as the settings name it
  WriteFile(local / "ca.p7b", ReadFile(ca.p7bDer));
  // c owns the object; raw is a second pointer to it for Open and LastDataResumed, and must not be
  // used after c.reset().
  ClientFtp* raw = new ClientFtp();
  std::unique_ptr<ClientProto> c(raw);
  ASSERT_EQ(raw->Open(&ui, srv.Url("/sub").c_str(), nullptr, "kkt@", (local.path() + "/").c_str(), "ca.p7b", nullptr,
                      nullptr, 10000),
            0)
      << Client_GetLastError() << srv.Log();
  // Both names are removed once the session is open, so the data connections below have to work
  // without any CA file on disk. It does no harm if one of them does not exist: unlink just fails.
  // RunOperations then has the folder to itself.
  unlink((local / "ca.p7b").c_str());
  unlink((local / "ca.pem").c_str());
  RunOperations(c.get(), srv.root() + "/sub", local.path(), &ui);
  // The kit sets require_ssl_reuse=YES, so vsftpd itself turns down a data connection with a fresh
  // TLS session; this line checks that the client also reports the resumption.
  EXPECT_TRUE(raw->LastDataResumed());
  c.reset();
  // a certificate for another host name: the open fails
  Vsftpd other;
  // Signed by the same CA as before, so the chain is valid and the host name is the one thing left
  // to fail.
  o.cert = ca.otherPem;
  o.key = ca.otherKey;
  ASSERT_TRUE(other.Start(o)) << other.Log();
  EXPECT_EQ(OpenFtp(other.Url(), nullptr, 5000, nullptr, "kkt@", nullptr, ca.caPem.c_str()), nullptr);
  EXPECT_NE(std::string(Client_GetLastError()).find("СБОЙ SSL_connect"), std::string::npos) << Client_GetLastError();
  // Opened without the factory, to see the error code behind the null pointer.
  ClientFtp refused;
  EXPECT_EQ(refused.Open(nullptr, other.Url().c_str(), nullptr, "kkt@", nullptr, ca.caPem.c_str(), nullptr, nullptr,
                         5000),
            CLIENT_E_CONNECT);
  // and a server the CA does not know
  EXPECT_EQ(OpenFtp(srv.Url(), nullptr, 5000, nullptr, "kkt@", nullptr, nullptr), nullptr);
}

// The same scenario over TLS, where the timeout and the cancel have to take effect while an
// encrypted data connection is being read.
TEST(Ftps, AStalledDataConnectionTimesOutAndACancelStopsOneOperation) { StallAndCancel(true); }

namespace {

// A scripted control connection on loopback: each command line the client
// sends is answered by the next reply of the script (its bytes as given).
class ScriptedServer {
 public:
  // certPem/keyPem given: implicit TLS from the first byte.
  ScriptedServer(std::string greeting, std::vector<std::pair<std::string, std::string>> script,
                 const std::string& certPem = {}, const std::string& keyPem = {})
      : greeting_(std::move(greeting)), script_(std::move(script)) {
    // The context is made before the thread starts, because Serve looks at it to choose between
    // TLS and plain text.
    if (!certPem.empty()) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate_file(ctx_, certPem.c_str(), SSL_FILETYPE_PEM);
      SSL_CTX_use_PrivateKey_file(ctx_, keyPem.c_str(), SSL_FILETYPE_PEM);
    }
    ls_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(ls_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(ls_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(ls_, 1);
    // Started last, when the socket already listens and port_ is set: a client may connect as soon
    // as the constructor returns.
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() { Join(); }
  // Waits for the client's end of the connection.
  void Join() {
    // A test calls this itself and the destructor calls it again; the second call finds nothing to
    // join. It blocks until the client has connected and closed its end, so the client has to be
    // destroyed first.
    if (!thread_.joinable()) return;
    thread_.join();
    close(ls_);
    if (ctx_) SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  int port() const { return port_; }
  // Filled by the server thread without a lock, so it may be read only after Join.
  std::vector<std::string> commands;

 private:
  void Serve() {
    int c = accept(ls_, nullptr, nullptr);
    if (c < 0) return;
    SSL* ssl = nullptr;
    if (ctx_) {
      ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      // After a failed handshake no greeting is sent and commands stays empty.
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        close(c);
        return;
      }
    }
    // MSG_NOSIGNAL turns a write to a connection the client has closed into an error; without it
    // SIGPIPE would end the whole test program.
    auto put = [&](const std::string& t) {
      if (ssl)
        SSL_write(ssl, t.data(), static_cast<int>(t.size()));
      else
        send(c, t.data(), t.size(), MSG_NOSIGNAL);
    };
    put(greeting_);
    std::string line;
    size_t next = 0;
    char ch;
    // Reads byte by byte until the client closes, so a command is taken up exactly at its line
    // feed however the bytes arrive.
    while (ssl ? SSL_read(ssl, &ch, 1) == 1 : recv(c, &ch, 1, 0) == 1) {
      line += ch;
      if (ch != '\n') continue;
      // Cuts the CR LF: "USER kkt" and its two line-end bytes are stored as "USER kkt".
      commands.push_back(line.substr(0, line.size() - 2));
      std::string reply = "500 unexpected\r\n";
      // The script is followed strictly in order, and an entry matches by the start of the line,
      // so "USER " answers "USER kkt". A command out of turn gets 500 and does not advance the
      // script, yet it is recorded, so the final comparison of commands shows it.
      if (next < script_.size() && line.rfind(script_[next].first, 0) == 0) reply = script_[next++].second;
      put(reply);
      line.clear();
    }
    if (ssl) SSL_free(ssl);
    close(c);
  }
  std::string greeting_;
  std::vector<std::pair<std::string, std::string>> script_;
  SSL_CTX* ctx_ = nullptr;
  int ls_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace

TEST(FtpReplies, MultiLineRepliesEndOnlyAtTheirOwnCodeAndASpace) {
  // a 120 before the 220; inner lines that look like replies ("220 " after a
  // space, another code with a space) belong to the reply they are in
  ScriptedServer srv("120 ready in a moment\r\n220-Welcome\r\n 220 not the end\r\n220 ready\r\n",
                     {{"USER ", "331-Password\r\n123 still inside\r\n331 please\r\n"},
                      {"PASS ", "230-Logged\r\n230-in\r\n230 ok\r\n"},
                      {"CWD reports", "250-Folder message\r\n250 changed\r\n"},
                      {"TYPE I", "200 binary\r\n"},
                      {"SIZE a.bin", "213 12345\r\n"},
                      {"TYPE I", "200 binary\r\n"},
                      {"SIZE b.bin", "550-No\r\n550 such file\r\n"},
                      {"RNFR a.bin", "350 ready\r\n"},
                      {"RNTO c.bin", "250 renamed\r\n"},
                      {"QUIT", "221 bye\r\n"}});
  // The path of the URL is what produces the "CWD reports" of the script, sent after the login.
  // Had the reply to USER been ended at "123 still inside", the leftover "331 please" would be
  // read as the answer to PASS and the open would fail.
  auto c = OpenFtp("ftp://127.0.0.1:" + std::to_string(srv.port()) + "/reports", nullptr, 5000, "kkt", "pw");
  ASSERT_TRUE(c) << Client_GetLastError();
  EXPECT_EQ(c->Check(nullptr, "a.bin"), 12345) << Client_GetLastError();
  EXPECT_EQ(c->Check(nullptr, "b.bin"), CLIENT_E_REFUSED);
  // Of the two-line refusal, the text keeps the closing line and not "550-No".
  EXPECT_STREQ(Client_GetLastError(), "ОШИБКА ПРИ ПОЛУЧЕНИИ РАЗМЕРА ФАЙЛА\n550 such file");
  EXPECT_EQ(c->Move(nullptr, "a.bin", "c.bin"), 0) << Client_GetLastError();
  // Closing the client sends QUIT and ends the connection, which lets Join return; the recorded
  // commands are complete from then on.
  c.reset();
  srv.Join();
  EXPECT_EQ(srv.commands, (std::vector<std::string>{"USER kkt", "PASS pw", "CWD reports", "TYPE I", "SIZE a.bin",
                                                    "TYPE I", "SIZE b.bin", "RNFR a.bin", "RNTO c.bin", "QUIT"}));
}

TEST(FtpReplies, PbszRefusedWith501IsAskedAgainWithZero) {
  TempDir certs;
  TestCa ca;
  ASSERT_TRUE(ca.Make(certs.path()));
  // The order of the TLS commands is part of the check: PBSZ 4096 is refused with 501, PBSZ 0 is
  // accepted, and PROT P, which protects the data connections, follows PBSZ. A client that gave up
  // at the 501 would never reach SIZE.
  ScriptedServer srv("220 tls\r\n",
                     {{"USER ", "331 password\r\n"},
                      {"PASS ", "230 ok\r\n"},
                      {"PBSZ 4096", "501 only 0\r\n"},
                      {"PBSZ 0", "200 PBSZ=0\r\n"},
                      {"PROT P", "200 protected\r\n"},
                      {"TYPE I", "200 binary\r\n"},
                      {"SIZE a.bin", "213 7\r\n"},
                      {"QUIT", "221 bye\r\n"}},
                     ca.srvPem, ca.srvKey);
  auto c = OpenFtp("ftps://127.0.0.1:" + std::to_string(srv.port()) + "/", nullptr, 5000, "kkt", "pw", nullptr,
                   ca.caPem.c_str());
  ASSERT_TRUE(c) << Client_GetLastError();
  EXPECT_EQ(c->Check(nullptr, "a.bin"), 7) << Client_GetLastError();
  c.reset();
  srv.Join();
  // The whole list is compared, so a repeated PBSZ 4096 or a command skipped after the refusal
  // would show up here.
  EXPECT_EQ(srv.commands, (std::vector<std::string>{"USER kkt", "PASS pw", "PBSZ 4096", "PBSZ 0", "PROT P", "TYPE I",
                                                    "SIZE a.bin", "QUIT"}));
}

// The client base: the factory by scheme, the shared error state, the cancel
// semaphore, certificate paths and PKCS#7 bundles (made by the openssl
// program), downloads written beside their target.
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/stat.h>

#include <memory>

#include "client_http.h"
#include "client_proto.h"
#include "nginx_kit.h"

using namespace files_test;

namespace {
// Exercises the parts of the client that can be tested without a running server: choosing a client
// by URL, the error text, cancelling, joining paths and writing local files. The error text is
// shared state outside the clients, so it can still be read after a failed open has returned null,
// and the tests read it right after the call they check. The file tests keep to one rule: a target
// gets new content only when the work has succeeded, and otherwise keeps what it had.
const char kUnsupported[] = "ПРОТОКОЛ НЕ ПОДДЕРЖИВАЕТСЯ ПРИЛОЖЕНИЕМ";
}

TEST(Factory, ChoosesTheClientByTheUrlsFirstCharacters) {
  struct Row {
    const char* url;
    int kind;          // -1: null
    const char* text;  // the last error of a null
  } rows[] = {
      {"http://127.0.0.1:1/", CLIENT_KIND_HTTP, ""},
      {"https://127.0.0.1:1/", CLIENT_KIND_HTTP, ""},
      // an FTP client that finds no server there
      {"ftp://127.0.0.1:1/", -1, "ОШИБКА СОЕДИНЕНИЯ С СЕРВЕРОМ (err 111)"},
      {"ftps://127.0.0.1:1/", -1, "ОШИБКА СОЕДИНЕНИЯ С СЕРВЕРОМ (err 111)"},
      {"sftp://127.0.0.1:1/", -1, "ОШИБКА СОЕДИНЕНИЯ С СЕРВЕРОМ (err=111)"},
      {"HTTP://127.0.0.1:1/", -1, kUnsupported},
      {"scp://127.0.0.1:1/", -1, kUnsupported},
      {nullptr, -1, kUnsupported},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url ? r.url : "(null)");
    std::unique_ptr<ClientProto> c(Client_Open(nullptr, r.url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1000));
    if (r.kind < 0) {
      EXPECT_EQ(c, nullptr);
      EXPECT_STREQ(Client_GetLastError(), r.text);
    } else {
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->GetProto(), r.kind);
      // This checks the real type behind the kind number; code that casts a factory result to
      // ClientHttp without a check depends on it.
      EXPECT_NE(dynamic_cast<ClientHttp*>(c.get()), nullptr);
      EXPECT_STREQ(Client_GetLastError(), "");
    }
  }
}

TEST(Factory, AFailedOpenLeavesItsReason) {
  EXPECT_EQ(Client_Open(nullptr, "http://", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1000), nullptr);
  EXPECT_STREQ(Client_GetLastError(), "НЕ УДАЛОСЬ РАЗОБРАТЬ URL:\nhttp://");
  // The URL has a login but no host, so it cannot be used. The text shows it with "kkt:secret@"
  // taken out.
  EXPECT_EQ(Client_Open(nullptr, "http://kkt:secret@/x", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1000),
            nullptr);
  EXPECT_STREQ(Client_GetLastError(), "НЕ УДАЛОСЬ РАЗОБРАТЬ URL:\nhttp:///x") << "no login in a text";
  TempDir t;
  // The CA file is loaded at open, so a missing one fails there, before any server is needed.
  EXPECT_EQ(Client_Open(nullptr, "https://127.0.0.1:1/", nullptr, nullptr, (t.path() + "/").c_str(), "none.pem",
                        nullptr, nullptr, 1000),
            nullptr);
  EXPECT_NE(std::string(Client_GetLastError()).find("none.pem"), std::string::npos) << Client_GetLastError();
}

TEST(ClientBase, LastErrorIsCutAtWholeCharacters) {
  // The text keeps at most 255 bytes, so 300 letters are cut to 255. With two-byte letters 127
  // whole ones make 254, and half a letter is not put into the last byte.
  std::string longText(300, 'x');
  Client_SetError("%s", longText.c_str());
  EXPECT_EQ(strlen(Client_GetLastError()), 255u);
  std::string cyr;
  for (int i = 0; i < 200; ++i) cyr += "Ж";  // two bytes each
  Client_SetError("%s", cyr.c_str());
  EXPECT_EQ(strlen(Client_GetLastError()), 254u);
  Client_ClearError();
  EXPECT_STREQ(Client_GetLastError(), "");
}

TEST(ClientBase, ACancelIsReportedOnce) {
  ClientHttp c;
  EXPECT_EQ(c.IsCancelled(), 0);
  sem_t sem;
  // The count starts at 0, so the poll after SetCancelSem finds nothing to take; only a post makes
  // IsCancelled give 1.
  sem_init(&sem, 0, 0);
  c.SetCancelSem(&sem);
  EXPECT_EQ(c.IsCancelled(), 0);
  sem_post(&sem);
  EXPECT_EQ(c.IsCancelled(), 1);
  // The second post goes unseen, so a caller has to act on the first 1: later calls give 0 again.
  sem_post(&sem);
  EXPECT_EQ(c.IsCancelled(), 0) << "the semaphore is not looked at after a cancel";
  sem_destroy(&sem);
}

TEST(ClientBase, JoinPath) {
  // Room for 15 characters and the closing zero. "/data/ca.pem" has 12 and fits; "/data/certs/"
  // alone has 12, so only "cli" of the name follows.
  char buf[16];
  const char* name = "ca.pem";
  // Without a folder the name pointer itself comes back, so a caller has to use the result and not
  // assume that it is buf.
  EXPECT_EQ(Client_JoinPath(nullptr, name, buf, sizeof buf), name);
  EXPECT_EQ(Client_JoinPath("/d/", nullptr, buf, sizeof buf), nullptr);
  EXPECT_STREQ(Client_JoinPath("/data/", "ca.pem", buf, sizeof buf), "/data/ca.pem");
  EXPECT_STREQ(Client_JoinPath("/data/certs/", "client.pem", buf, sizeof buf), "/data/certs/cli");
}

TEST(Pkcs7, PemAndDerBundlesGiveTheirCertificatesInOrder) {
  TempDir t;
  TestCa ca;
  ASSERT_TRUE(ca.Make(t.path()));
  std::string want = ReadFile(ca.caPem) + ReadFile(ca.srvPem) + ReadFile(ca.cliPem);
  for (const std::string& p7 : {ca.p7bPem, ca.p7bDer}) {
    SCOPED_TRACE(p7);
    std::string out = t / "out.pem";
    // The old content shows that a successful conversion replaces the file instead of adding to
    // it.
    WriteFile(out, "old");
    char err[256] = "x";
    ASSERT_EQ(Client_Pkcs7ToPem(p7.c_str(), out.c_str(), err), 0) << err;
    EXPECT_EQ(ReadFile(out), want);
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
  char err[256];
  EXPECT_EQ(Client_Pkcs7ToPem((t / "missing.p7b").c_str(), (t / "o.pem").c_str(), err), -1);
  // The messages carry only the last part of the path, not the folder.
  EXPECT_STREQ(err, "НЕ МОГУ ОТКРЫТЬ ФАЙЛ 'missing.p7b'");
  WriteFile(t / "junk.p7b", "not a bundle");
  WriteFile(t / "keep.pem", "old");
  EXPECT_EQ(Client_Pkcs7ToPem((t / "junk.p7b").c_str(), (t / "keep.pem").c_str(), err), -1);
  EXPECT_STREQ(err, "СБОЙ КОНВЕРТАЦИИ PKCS7 'junk.p7b'");
  EXPECT_EQ(ReadFile(t / "keep.pem"), "old") << "a failed conversion keeps the old PEM";
  // a PEM to a folder that does not exist: the old file is not touched, the reason names it
  EXPECT_EQ(Client_Pkcs7ToPem(ca.p7bPem.c_str(), (t / "no/such.pem").c_str(), err), -1);
  EXPECT_STREQ(err, "НЕ МОГУ ОТКРЫТЬ ФАЙЛ 'such.pem'");
}

TEST(FileSink, TheTargetChangesOnlyOnCommit) {
  TempDir t;
  std::string target = t / "pkg.bin";
  WriteFile(target, "old");
  {
    // This sink goes out of scope without a Commit, which has to drop the written data together
    // with its temporary file.
    ClientFileSink s;
    ASSERT_TRUE(s.Open(target.c_str()));
    ASSERT_TRUE(s.Write("new data", 8));
    // The 8 bytes are written, but not to the target: a reader sees the old content until Commit.
    EXPECT_EQ(ReadFile(target), "old");
  }
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(ListDir(t.path()), std::vector<std::string>{"pkg.bin"}) << "no temporary file is left";
  ClientFileSink s;
  ASSERT_TRUE(s.Open(target.c_str()));
  ASSERT_TRUE(s.Write("new data", 8));
  // Commit puts the finished file in the target's place, so afterwards the folder again holds a
  // single file.
  ASSERT_TRUE(s.Commit());
  EXPECT_EQ(ReadFile(target), "new data");
  EXPECT_EQ(ListDir(t.path()), std::vector<std::string>{"pkg.bin"});
}

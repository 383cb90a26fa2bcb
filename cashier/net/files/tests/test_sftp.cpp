// The SFTP client against sshd started by the test (the test user, its own
// host key, configuration and authorized_keys, key login), and against a
// small password-checking SFTP server on python3-asyncssh.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "client_ssh.h"
#include "ssh_kit.h"

using namespace files_test;

namespace {

// Any stat failure reads as absent, a folder that may not be searched as well as a missing name.
bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

class SftpTest : public ::testing::Test {
 protected:
  // Every test gets its own keys, its own sshd and a fresh data folder. A failed ASSERT here makes
  // gtest skip the test body, so the tests need not check the set-up again. The known_hosts line
  // carries the server's port and can therefore be written only after Start.
  void SetUp() override {
    ASSERT_TRUE(keys.Make(keyDir.path()));
    ASSERT_TRUE(srv.Start(keys)) << srv.Log();
    // the data folder: the key pair and the known hosts
    data = local.path() + "/";
    WriteFile(data + "id.pub", ReadFile(keys.clientPub));
    WriteFile(data + "id", ReadFile(keys.clientKey));
    chmod((data + "id").c_str(), 0600);
    WriteFile(data + "known_hosts", KnownHostsLine(srv.port(), keys.hostPub));
  }
  // A null pass stands for the fixture's pass phrase, so a test names only what differs from a
  // good login. The unique_ptr owns the client; a failed open gives null, with the reason in
  // Client_GetLastError.
  std::unique_ptr<ClientProto> Open(ClientUi* ui = nullptr, const char* pub = "id.pub", const char* key = "id",
                                    const char* pass = nullptr) {
    return std::unique_ptr<ClientProto>(Client_Open(ui, srv.Url().c_str(), Sshd::User().c_str(),
                                                    pass ? pass : keys.passphrase.c_str(), data.c_str(), nullptr, pub,
                                                    key, 10000));
  }
  // Members are destroyed in reverse order: the server goes before the keys, and both go before
  // the folders that hold their files.
  TempDir keyDir, local;
  SshKeys keys;
  Sshd srv;
  std::string data;
};

}  // namespace

TEST_F(SftpTest, KeyPairLoginAndTheFileOperations) {
  RecordingUi ui;
  auto c = Open(&ui);
  ASSERT_TRUE(c) << Client_GetLastError() << srv.Log();
  EXPECT_EQ(c->GetProto(), CLIENT_KIND_SFTP);
  const std::string dir = srv.root();
  // 5u << 20 is 5 * 1048576 = 5242880 bytes. Contents of this size are compared inside
  // EXPECT_TRUE, since EXPECT_EQ would print megabytes of binary on a mismatch.
  const std::string big = RandomBytes(5u << 20, 5);
  const std::string src = local / "src.bin", dst = local / "dst.bin";
  WriteFile(src, big);
  ASSERT_EQ(c->Upload(&ui, "big.bin", src.c_str()), 0) << Client_GetLastError();
  EXPECT_TRUE(ReadFile(dir + "/big.bin") == big);
  EXPECT_EQ(c->Check(nullptr, "big.bin"), static_cast<long long>(big.size()));
  // The destination exists beforehand, so the download has to replace a file and not merely create
  // one; the mode is checked on the result.
  WriteFile(dst, "old copy");
  EXPECT_EQ(c->Download(&ui, "big.bin", dst.c_str()), static_cast<long long>(big.size())) << Client_GetLastError();
  EXPECT_TRUE(ReadFile(dst) == big);
  struct stat st;
  ASSERT_EQ(stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Move onto an existing name replaces it
  WriteFile(dir + "/target.bin", "older target");
  ASSERT_EQ(c->Move(nullptr, "big.bin", "target.bin"), 0) << Client_GetLastError();
  EXPECT_FALSE(Exists(dir + "/big.bin"));
  EXPECT_TRUE(ReadFile(dir + "/target.bin") == big);
  // a missing source leaves the target alone
  EXPECT_LT(c->Move(nullptr, "none.bin", "target.bin"), 0);
  EXPECT_TRUE(ReadFile(dir + "/target.bin") == big);
  ASSERT_EQ(c->Remove(nullptr, "target.bin"), 0) << Client_GetLastError();
  EXPECT_FALSE(Exists(dir + "/target.bin"));
  // Remove and Check of a missing file: the SFTP status (2, no such file)
  EXPECT_EQ(c->Remove(nullptr, "target.bin"), CLIENT_E_REFUSED);
  // The text holds the server's status on its first line and the file name on the second.
  EXPECT_EQ(std::string(Client_GetLastError()), "НЕВЕРНЫЙ СТАТУС УДАЛЕНИЯ ФАЙЛА 2\ntarget.bin");
  EXPECT_EQ(c->Check(nullptr, "target.bin"), CLIENT_E_REFUSED);
  // a failed download keeps the old local file and leaves nothing beside it
  WriteFile(dst, "old copy");
  EXPECT_EQ(c->Download(nullptr, "target.bin", dst.c_str()), CLIENT_E_REFUSED);
  EXPECT_EQ(ReadFile(dst), "old copy");
  ASSERT_EQ(c->UploadFromMem(nullptr, "mem.txt", "in memory", 9), 0) << Client_GetLastError();
  char buf[32];
  // The result is the byte count, 9 for "in memory" without its NUL. The text is built from that
  // count, so no terminator is expected in the buffer.
  EXPECT_EQ(c->DownloadToMem(nullptr, "mem.txt", buf, sizeof buf), 9);
  EXPECT_EQ(std::string(buf, 9), "in memory");
  // A buffer that is too small is no error: 2 of the 9 bytes are asked for and 2 is returned.
  EXPECT_EQ(c->DownloadToMem(nullptr, "mem.txt", buf, 2), 2);
  WriteFile(local / "empty.bin", "");
  // An empty local file is refused, and the remote file of that name must keep its contents, as
  // the next check shows.
  EXPECT_EQ(c->Upload(nullptr, "mem.txt", (local / "empty.bin").c_str()), CLIENT_E_LOCAL_EMPTY);
  EXPECT_EQ(ReadFile(dir + "/mem.txt"), "in memory");
  EXPECT_EQ(c->Remove(nullptr, ""), CLIENT_E_ARGS);
  EXPECT_STREQ(Client_GetLastError(), "НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ УДАЛЕНИЯ ФАЙЛА");
  // at(0) throws when no box was recorded, so the test fails cleanly instead of reading past the
  // end.
  EXPECT_EQ(ui.boxes.at(0), "СОЕДИНЕНИЕ|ИНИЦИАЛИЗАЦИЯ SFTP СОЕДИНЕНИЯ|4");
  // Three files come from the fixture and three from this test. A temporary or partial file left
  // by the transfers would appear as an extra name.
  EXPECT_EQ(ListDir(local.path()), (std::vector<std::string>{"dst.bin", "empty.bin", "id", "id.pub", "known_hosts",
                                                             "src.bin"}));
}

TEST_F(SftpTest, AnUnknownOrChangedHostIsRefusedBeforeAnyLogin) {
  struct Row {
    const char* name;
    std::string knownHosts;
    const char* text;
  } rows[] = {
      {"another key", KnownHostsLine(srv.port(), keys.otherPub), "КЛЮЧ СЕРВЕРА НЕ СОВПАДАЕТ С СОХРАНЕННЫМ\n[127.0.0.1]:"},
      {"the key under another port", KnownHostsLine(srv.port() + 1, keys.hostPub),
       "СЕРВЕР НЕ НАЙДЕН В СПИСКЕ ИЗВЕСТНЫХ СЕРВЕРОВ\n[127.0.0.1]:"},
      {"an empty store", "", "СЕРВЕР НЕ НАЙДЕН В СПИСКЕ ИЗВЕСТНЫХ СЕРВЕРОВ\n[127.0.0.1]:"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    WriteFile(data + "known_hosts", r.knownHosts);
    EXPECT_EQ(Open(), nullptr);
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(std::string(Client_GetLastError()).rfind(r.text, 0), 0u) << Client_GetLastError();
  }
  unlink((data + "known_hosts").c_str());
  EXPECT_EQ(Open(), nullptr);
  EXPECT_NE(std::string(Client_GetLastError()).find("known_hosts"), std::string::npos) << Client_GetLastError();
  // sshd saw no login attempt of any kind
  EXPECT_EQ(srv.Log().find("Accepted"), std::string::npos) << srv.Log();
  // The fixture's sshd is new to this test, so up to here its log covers just the four refused
  // opens. Both log checks have to stay ahead of the pass phrase case, which does try to log in.
  EXPECT_EQ(srv.Log().find("Failed"), std::string::npos) << srv.Log();
  // a wrong pass phrase: the login fails, -102, no pass phrase in the text
  WriteFile(data + "known_hosts", KnownHostsLine(srv.port(), keys.hostPub));
  // The object is made directly because Client_Open gives only null on failure, while this case
  // needs the error code and then the object itself after the failed Open.
  ClientSsh c;
  EXPECT_EQ(c.Open(nullptr, srv.Url().c_str(), Sshd::User().c_str(), "wrong-phrase", data.c_str(), nullptr, "id.pub",
                   "id", 10000),
            CLIENT_E_CONNECT);
  EXPECT_EQ(std::string(Client_GetLastError()).rfind("АУТЕНТИФИКАЦИЯ НА СЕРВЕРЕ НЕ УДАЛАСЬ", 0), 0u)
      << Client_GetLastError();
  EXPECT_EQ(std::string(Client_GetLastError()).find("wrong-phrase"), std::string::npos);
  EXPECT_EQ(c.Check(nullptr, "x"), CLIENT_E_NOT_OPEN);
  EXPECT_STREQ(Client_GetLastError(), "СЕССИЯ SFTP НЕ ОТКРЫТА");
}

TEST(SftpPassword, PasswordLoginAgainstAServerThatChecksOne) {
  TempDir keyDir, local;
  SshKeys keys;
  ASSERT_TRUE(keys.Make(keyDir.path()));
  PasswordSftp srv;
  ASSERT_TRUE(srv.Start(keys)) << srv.Log();
  const std::string data = local.path() + "/";
  WriteFile(data + "known_hosts", KnownHostsLine(srv.port(), keys.hostPub));
  // no key pair named: the login is by password
  std::unique_ptr<ClientProto> c(
      Client_Open(nullptr, srv.Url("/").c_str(), "kkt", "secret", data.c_str(), nullptr, nullptr, nullptr, 10000));
  ASSERT_TRUE(c) << Client_GetLastError() << srv.Log();
  ASSERT_EQ(c->UploadFromMem(nullptr, "report.xml", "<r/>", 4), 0) << Client_GetLastError();
  EXPECT_EQ(ReadFile(srv.root() + "/report.xml"), "<r/>");
  EXPECT_EQ(c->Check(nullptr, "report.xml"), 4);
  // The old client is closed first. Without this, the reset below would run Client_Open while the
  // old session was still open, since the argument is evaluated before the old pointer is deleted.
  c.reset();
  // only one of the key files: still the password
  c.reset(Client_Open(nullptr, srv.Url("/").c_str(), "kkt", "secret", data.c_str(), nullptr, "id.pub", nullptr,
                      10000));
  // The data folder holds no id.pub at all, so this login cannot have rested on a key.
  EXPECT_TRUE(c) << Client_GetLastError();
  c.reset();
  EXPECT_EQ(Client_Open(nullptr, srv.Url("/").c_str(), "kkt", "wrong", data.c_str(), nullptr, nullptr, nullptr, 10000),
            nullptr);
  EXPECT_EQ(std::string(Client_GetLastError()).rfind("АУТЕНТИФИКАЦИЯ НА СЕРВЕРЕ НЕ УДАЛАСЬ", 0), 0u)
      << Client_GetLastError();
  EXPECT_EQ(std::string(Client_GetLastError()).find("wrong"), std::string::npos);
}

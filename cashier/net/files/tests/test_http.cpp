// The HTTP client against nginx started by the test (the test user, a free
// loopback port, everything in a temporary folder; http_dav for PUT, DELETE
// and MOVE, auth_basic under /private/).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "client_http.h"
#include "nginx_kit.h"

using namespace files_test;

namespace {

// Runs ClientHttp over real sockets against an nginx started anew for each fixture test, and
// compares its results, last error and last status with the bytes found in the server's www folder
// and a local temporary folder. SetUp starts the server before the test body, so Open can build
// its URL from it. Successful transfers and checks give sizes, failures give CLIENT_E_ codes, and
// several tests use a session again after a failure to show that it still works. The cut-off test
// does without the fixture because it needs a rate-limited server that it kills itself.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(srv.Start()) << srv.ErrorLog(); }
  // The unchecked cast holds only because these URLs are all http, for which the factory makes a
  // ClientHttp. A failed open is recorded and gives an empty pointer, so a test has to check it
  // before use. The client lives in the test body and so is destroyed before the fixture's server.
  std::unique_ptr<ClientHttp> Open(const std::string& path, const char* login = nullptr, const char* pass = nullptr) {
    ClientProto* c = Client_Open(&ui, srv.Url(path).c_str(), login, pass, nullptr, nullptr, nullptr, nullptr, 10000);
    EXPECT_NE(c, nullptr) << Client_GetLastError();
    return std::unique_ptr<ClientHttp>(static_cast<ClientHttp*>(c));
  }
  Nginx srv;
  TempDir local;
  RecordingUi ui;
  // The Post hook sets this to 1 through its context pointer, so it shows that the hook ran, not
  // how often.
  int hookCalls = 0;
};

}  // namespace

TEST_F(HttpTest, FileOperationsByteForByteWithAndWithoutAPath) {
  const std::string small = "hello, register\n";
  const std::string big = RandomBytes(50u << 20, 7);
  // The empty base gives a URL without a path, the other one a path without a trailing slash. In
  // both cases the client has to put exactly one '/' before the name for the file to land in dir.
  for (const char* base : {"", "/dav/sub"}) {
    SCOPED_TRACE(base);
    auto c = Open(base);
    ASSERT_TRUE(c);
    std::string dir = srv.www() + base;
    for (const std::string* data : {&small, &big}) {
      std::string src = local / "src.bin", dst = local / "dst.bin";
      WriteFile(src, *data);
      ASSERT_EQ(c->Upload(&ui, "up.bin", src.c_str()), 0) << Client_GetLastError();
      // 201 is the answer to a PUT that creates a file. It comes in each round because the move
      // and the removal below leave no up.bin or moved.bin behind.
      EXPECT_EQ(Client_GetLastStatus(), 201);
      EXPECT_EQ(ReadFile(dir + "/up.bin"), *data);
      // Check sends a HEAD request and gives the announced length: 16 for the small text, 52428800
      // for the big one.
      EXPECT_EQ(c->Check(nullptr, "up.bin"), static_cast<long long>(data->size()));
      EXPECT_EQ(c->Download(&ui, "up.bin", dst.c_str()), static_cast<long long>(data->size())) << Client_GetLastError();
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing both strings, the larger of
      // which is 50 MiB.
      EXPECT_TRUE(ReadFile(dst) == *data);
      struct stat st;
      ASSERT_EQ(stat(dst.c_str(), &st), 0);
      // The mask drops the file type bits of st_mode. The mode matters because the data is first
      // written beside the target, and that file then takes its place.
      EXPECT_EQ(st.st_mode & 0777, 0644u);
      ASSERT_EQ(c->Move(nullptr, "up.bin", "moved.bin"), 0) << Client_GetLastError();
      EXPECT_FALSE(std::ifstream(dir + "/up.bin").good());
      EXPECT_TRUE(ReadFile(dir + "/moved.bin") == *data);
      ASSERT_EQ(c->Remove(nullptr, "moved.bin"), 0) << Client_GetLastError();
      EXPECT_FALSE(std::ifstream(dir + "/moved.bin").good());
    }
    ASSERT_EQ(c->UploadFromMem(nullptr, "mem.txt", small.data(), small.size()), 0) << Client_GetLastError();
    char buf[8];
    // The buffer takes 8 of the file's 16 bytes, and the result is the number stored, not the size
    // of the file. All 8 are data with no closing zero, so the string below is built with an
    // explicit length.
    EXPECT_EQ(c->DownloadToMem(nullptr, "mem.txt", buf, sizeof buf), 8);
    EXPECT_EQ(std::string(buf, 8), small.substr(0, 8));
    // the session goes on after a buffer cut short
    EXPECT_EQ(c->Check(nullptr, "mem.txt"), static_cast<long long>(small.size())) << Client_GetLastError();
    // Just the two files named by the test remain, so no download left a temporary file behind.
    EXPECT_EQ(ListDir(local.path()), (std::vector<std::string>{"dst.bin", "src.bin"}));
  }
  bool shown = false;
  // The box is searched for among all of them because each call given the ui may add its own. The
  // text names the remote file, not the local one.
  for (auto& b : ui.boxes) shown = shown || b == "СОЕДИНЕНИЕ|ЗАГРУЗКА ФАЙЛА:\nup.bin|4";
  EXPECT_TRUE(shown);
}

TEST_F(HttpTest, NamesAreEscapedAndControlBytesRefused) {
  auto c = Open("/dav");
  ASSERT_TRUE(c);
  // Sent raw, the space would end the path in the request line and the percent sign would start a
  // broken escape. Finding the file under its plain name shows that the server decoded exactly the
  // name given.
  ASSERT_EQ(c->UploadFromMem(nullptr, "a b%.txt", "x", 1), 0) << Client_GetLastError();
  EXPECT_EQ(ReadFile(srv.www() + "/dav/a b%.txt"), "x");
  // Move has to escape both names: a raw '?' in the new one would begin a query string.
  ASSERT_EQ(c->Move(nullptr, "a b%.txt", "c d?.txt"), 0) << Client_GetLastError();
  EXPECT_EQ(ReadFile(srv.www() + "/dav/c d?.txt"), "x");
  // A line break in a name would split the request into extra header lines, so the name is refused
  // as a bad argument. The new name of a move and other control bytes, such as 0x01, get the same
  // answer.
  EXPECT_EQ(c->UploadFromMem(nullptr, "x\r\nHost: evil", "x", 1), CLIENT_E_ARGS);
  EXPECT_EQ(c->Move(nullptr, "c d?.txt", "y\nz"), CLIENT_E_ARGS);
  EXPECT_EQ(c->Download(nullptr, "q\x01", (local / "q").c_str()), CLIENT_E_ARGS);
  // an empty name downloads and checks the URL's own path, shown by its last part
  auto f = Open("/dav/c%20d%3F.txt");
  // The URL's path is already escaped and has to be sent as it stands: escaped again, %20 would
  // become %2520 and miss the file.
  EXPECT_EQ(f->Check(nullptr, ""), 1) << Client_GetLastError();
  EXPECT_EQ(f->Download(&ui, "", (local / "whole.txt").c_str()), 1) << Client_GetLastError();
  EXPECT_EQ(ReadFile(local / "whole.txt"), "x");
  EXPECT_EQ(ui.boxes.back(), "СОЕДИНЕНИЕ|ЗАГРУЗКА ФАЙЛА:\nc%20d%3F.txt|4");
}

TEST_F(HttpTest, StatusRules) {
  auto c = Open("/dav");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Check(nullptr, "missing.bin"), CLIENT_E_REFUSED);
  EXPECT_EQ(Client_GetLastStatus(), 404);
  EXPECT_STREQ(Client_GetLastError(), "НЕВЕРНЫЙ СТАТУС ВЫПОЛНЕНИЯ ЗАПРОСА HEAD 404: Not Found\nmissing.bin");
  // 404 passes as a success until the call with 0 takes that back, which the refused download
  // below depends on. The length is whatever the 404 answer carries, so only its sign is checked.
  c->AcceptStatus(404, 1);
  EXPECT_GE(c->Check(nullptr, "missing.bin"), 0);
  c->AcceptStatus(404, 0);
  // a refused download creates no local file and keeps an old one
  std::string dst = local / "keep.bin";
  WriteFile(dst, "old");
  EXPECT_EQ(c->Download(nullptr, "missing.bin", dst.c_str()), CLIENT_E_REFUSED);
  EXPECT_EQ(ReadFile(dst), "old");
  EXPECT_EQ(ListDir(local.path()), std::vector<std::string>{"keep.bin"});
  // local files: a missing or empty file to send, a target folder that does not exist
  WriteFile(local / "empty.bin", "");
  EXPECT_EQ(c->Upload(nullptr, "e.bin", (local / "empty.bin").c_str()), CLIENT_E_LOCAL_EMPTY);
  EXPECT_EQ(c->Upload(nullptr, "e.bin", (local / "none.bin").c_str()), CLIENT_E_LOCAL_EMPTY);
  // Comparing with a std::string compares the contents; two plain char pointers would be compared
  // by address.
  EXPECT_EQ(Client_GetLastError(), "НЕ НАЙДЕН ФАЙЛ ИЛИ ФАЙЛ ПУСТОЙ\n" + (local / "none.bin"));
  unlink((local / "empty.bin").c_str());
  // Nothing is uploaded in this test, so the folder is made by hand. The result is ignored, so an
  // existing folder does no harm.
  mkdir((srv.www() + "/dav").c_str(), 0755);
  WriteFile(srv.www() + "/dav/here.bin", "here");
  // The file exists on the server, so only the missing local folder can make this fail.
  EXPECT_EQ(c->Download(nullptr, "here.bin", (local / "no/such/file").c_str()), CLIENT_E_LOCAL_OPEN);
  EXPECT_EQ(Client_GetLastError(), "ОШИБКА ОТКРЫТИЯ ФАЙЛА\n" + (local / "no/such/file"));
  EXPECT_EQ(c->Download(nullptr, "here.bin", (local / "keep.bin").c_str()), 4) << "the session goes on";
  EXPECT_EQ(ReadFile(local / "keep.bin"), "here");
  // a check without content-length gives 0
  WriteFile(srv.www() + "/ssi/page.html", "some text of a page");
  auto s = Open("/ssi");
  // The page holds 19 bytes, so 0 here means that the length is unknown, not that the file is
  // empty.
  EXPECT_EQ(s->Check(nullptr, "page.html"), 0) << Client_GetLastError();
}

TEST_F(HttpTest, PostAndGetToMemTargetsAndAnswers) {
  // Post and GetToMem hand over an array that the caller frees with delete[]. It has to be freed
  // before the next call overwrites the pointer.
  char* answer = nullptr;
  {
    auto c = Open("/api");
    // The request path is put after the path of the URL. The same "/order/v1/status" gives
    // "api-status" here and "root-status" further down, where the URL has no path.
    ASSERT_EQ(c->Post(nullptr, "/order/v1/status", "{}", &answer), 0) << Client_GetLastError();
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "api-status");
    delete[] answer;
    // A 500 counts as refused, yet the body still comes back, so a caller has to free the answer
    // after this failure too.
    EXPECT_EQ(c->Post(&ui, "/fail", "{}", &answer, [](ne_request*, void* ctx) { *static_cast<int*>(ctx) = 1; },
                      &hookCalls),
              CLIENT_E_REFUSED);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(Client_GetLastStatus(), 500);
    ASSERT_NE(answer, nullptr) << "a refused answer's body is handed back";
    EXPECT_STREQ(answer, "{\"error\":\"broken\"}");
    delete[] answer;
    EXPECT_EQ(c->Post(nullptr, "/x", nullptr, &answer), CLIENT_E_ARGS);
    EXPECT_STREQ(Client_GetLastError(), "НЕ ЗАДАНЫ ПАРАМЕТРЫ ДЛЯ ЗАПРОСА POST");
  }
  {
    auto c = Open("");
    ASSERT_EQ(c->Post(nullptr, "/order/v1/status", "{}", &answer), 0) << Client_GetLastError();
    EXPECT_STREQ(answer, "root-status");
    delete[] answer;
  }
  // GetToMem adds the '/' the URL path lacks; more than 1 MiB is refused
  mkdir((srv.www() + "/api").c_str(), 0755);
  WriteFile(srv.www() + "/api/small.txt", "abc");
  // 1 << 20 is 1048576, so this file of 1048577 bytes is just one byte over the limit.
  WriteFile(srv.www() + "/api/large.bin", RandomBytes((1u << 20) + 1));
  auto c = Open("/api");
  ASSERT_EQ(c->GetToMem(nullptr, "small.txt", &answer), 0) << Client_GetLastError();
  EXPECT_STREQ(answer, "abc");
  delete[] answer;
  // Cleared so that the null check below proves that the refused call handed nothing over; the
  // freed pointer would still hold its old value.
  answer = nullptr;
  EXPECT_EQ(c->GetToMem(nullptr, "large.bin", &answer), CLIENT_E_RECEIVE);
  EXPECT_EQ(answer, nullptr);
  delete[] answer;
  ASSERT_EQ(c->GetToMem(nullptr, "small.txt", &answer), 0) << "the session goes on: " << Client_GetLastError();
  delete[] answer;
}

TEST_F(HttpTest, BasicCredentialsPassAndASecondChallengeFails) {
  WriteFile(srv.www() + "/private/p.txt", "secret data");
  std::string dst = local / "p.txt";
  {
    auto c = Open("/private", "kkt", "secret");
    EXPECT_EQ(c->Download(nullptr, "p.txt", dst.c_str()), 11) << Client_GetLastError();
    EXPECT_EQ(ReadFile(dst), "secret data");
  }
  {
    auto c = Open("/private", "kkt", "wrong");
    auto t0 = std::chrono::steady_clock::now();
    // The wrong password brings a second 401, and the client has to give up there. The five-second
    // bound catches one that keeps answering the challenge.
    EXPECT_EQ(c->Download(nullptr, "p.txt", (local / "q.txt").c_str()), CLIENT_E_REFUSED);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(Client_GetLastStatus(), 401);
    EXPECT_EQ(std::string(Client_GetLastError()).find("wrong"), std::string::npos) << "no password in a text";
  }
  {
    auto c = Open("/private");
    EXPECT_EQ(c->Check(nullptr, "p.txt"), CLIENT_E_REFUSED);
    EXPECT_EQ(Client_GetLastStatus(), 401);
  }
}

// A download cut by the server keeps the old local file and leaves no partial one.
TEST(HttpCut, ServerKilledMidBody) {
  Nginx srv;
  NginxOptions o;
  // At 256 KiB a second the 4 MiB body needs about 16 seconds, so a kill after 600 ms falls in the
  // middle of it.
  o.limitRate = "256k";
  ASSERT_TRUE(srv.Start(o)) << srv.ErrorLog();
  WriteFile(srv.www() + "/big.bin", RandomBytes(4u << 20));
  TempDir local;
  std::string dst = local / "big.bin";
  WriteFile(dst, "the old package");
  std::unique_ptr<ClientProto> c(
      Client_Open(nullptr, srv.Url().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 10000));
  ASSERT_NE(c, nullptr);
  // Download blocks until the transfer ends, so the kill has to come from another thread. That
  // thread uses srv by reference and is joined before srv goes away.
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    srv.Kill();
  });
  long long r = c->Download(nullptr, "big.bin", dst.c_str());
  killer.join();
  EXPECT_EQ(r, CLIENT_E_RECEIVE) << Client_GetLastError();
  EXPECT_EQ(ReadFile(dst), "the old package");
  EXPECT_EQ(ListDir(local.path()), std::vector<std::string>{"big.bin"});
}

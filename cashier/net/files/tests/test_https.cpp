// The HTTPS client against nginx with a test CA made by the openssl program:
// the CA as PEM and as PKCS#7 bundles, the default trust store, a certificate
// for another host, mutual TLS, bad certificate files, tolerances.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "client_http.h"
#include "nginx_kit.h"

using namespace files_test;

namespace {

// Downloads one small file over TLS while varying what the client trusts and presents, to see
// which combinations work, which fail at open and which only at the first request. The CA and its
// folder are made once and shared by the whole suite, while each test has its own server and local
// folder. A test calls Start before Open, because Start chooses the server's certificate and puts
// f.txt in place. Files that tests add to the shared folder, such as junk.pem, stay there for
// later tests, so new names must not clash.
class HttpsTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The folder comes first because the CA is
  // written into it.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    ca_ = new TestCa();
    ASSERT_TRUE(ca_->Make(dir_->path()));
  }
  static void TearDownTestSuite() {
    delete ca_;
    delete dir_;
  }
  // Certificate and key are switched together because they have to match. With mutual set, the
  // server gets the test CA to judge client certificates by.
  bool Start(bool other = false, bool mutual = false) {
    NginxOptions o;
    o.tls = true;
    o.cert = other ? ca_->otherPem : ca_->srvPem;
    o.key = other ? ca_->otherKey : ca_->srvKey;
    if (mutual) o.clientCa = ca_->caPem;
    bool ok = srv.Start(o);
    if (ok) WriteFile(srv.www() + "/f.txt", "over tls");
    return ok;
  }
  // Opens with names joined to the test CA's folder; null when the open fails.
  std::unique_ptr<ClientProto> Open(const char* ca, const char* cert = nullptr, const char* key = nullptr) {
    // The slash belongs to the folder argument, which is joined to each name. A null name stays
    // null, so a left-out certificate or key is not turned into the bare folder.
    std::string d = ca_->dir + "/";
    return std::unique_ptr<ClientProto>(
        Client_Open(nullptr, srv.Url().c_str(), nullptr, nullptr, d.c_str(), ca, cert, key, 10000));
  }
  // A full transfer gives 8, the length of "over tls"; a failure gives a negative code.
  long long Get(ClientProto* c) { return c->Download(nullptr, "f.txt", (local / "f.txt").c_str()); }

  static TempDir* dir_;
  static TestCa* ca_;
  Nginx srv;
  TempDir local;
};
TempDir* HttpsTest::dir_;
TestCa* HttpsTest::ca_;

}  // namespace

TEST_F(HttpsTest, TheCaAsPemAndAsBundles) {
  ASSERT_TRUE(Start()) << srv.ErrorLog();
  // All three files bring the same CA. The bundles also carry the server's and the client's
  // certificates, as the check after the loop shows.
  for (const char* ca : {"ca.pem", "bundle.p7b", "bundle-der.p7b"}) {
    SCOPED_TRACE(ca);
    auto c = Open(ca);
    ASSERT_NE(c, nullptr) << Client_GetLastError();
    EXPECT_EQ(Get(c.get()), 8) << Client_GetLastError();
    EXPECT_EQ(ReadFile(local / "f.txt"), "over tls");
  }
  // the bundles were converted beside themselves
  EXPECT_EQ(ReadFile(ca_->dir + "/bundle.pem"),
            ReadFile(ca_->caPem) + ReadFile(ca_->srvPem) + ReadFile(ca_->cliPem));
}

TEST_F(HttpsTest, WithoutACaTheDefaultTrustStoreDecides) {
  ASSERT_TRUE(Start()) << srv.ErrorLog();
  const char* old = getenv("SSL_CERT_FILE");
  // The value is copied because setenv may invalidate the pointer from getenv. Later, old only
  // tells a variable that was set, even to nothing, from one that was not.
  std::string keep = old ? old : "";
  // OpenSSL reads its default trust file from this variable, so the server is trusted here without
  // a CA argument.
  setenv("SSL_CERT_FILE", ca_->caPem.c_str(), 1);
  {
    auto c = Open(nullptr);
    ASSERT_NE(c, nullptr) << Client_GetLastError();
    EXPECT_EQ(Get(c.get()), 8) << Client_GetLastError();
  }
  // With a file that does not exist, the test CA is no longer trusted. The open still succeeds,
  // and the failure comes with the first request, when the certificate is checked.
  setenv("SSL_CERT_FILE", (ca_->dir + "/none.pem").c_str(), 1);
  {
    auto c = Open(nullptr);
    ASSERT_NE(c, nullptr) << Client_GetLastError();
    EXPECT_EQ(Get(c.get()), CLIENT_E_TRANSPORT) << "a server no trusted CA issued is refused";
    // the untrusted tolerance accepts that failure alone
    static_cast<ClientHttp*>(c.get())->SetTolerances(0, 1, 0);
    EXPECT_EQ(Get(c.get()), 8) << Client_GetLastError();
  }
  // The environment belongs to the whole process, so a value left behind would change what later
  // tests trust.
  if (old)
    setenv("SSL_CERT_FILE", keep.c_str(), 1);
  else
    unsetenv("SSL_CERT_FILE");
}

TEST_F(HttpsTest, ACertificateForAnotherHostIsRefusedEvenWithEveryTolerance) {
  ASSERT_TRUE(Start(true)) << srv.ErrorLog();
  auto c = Open("ca.pem");
  ASSERT_NE(c, nullptr) << Client_GetLastError();
  EXPECT_EQ(Get(c.get()), CLIENT_E_TRANSPORT);
  EXPECT_NE(std::string(Client_GetLastError()).find("ОШИБКА"), std::string::npos) << Client_GetLastError();
  // With all three tolerances on, the result is the same: a wrong host name is not among the
  // failures they forgive.
  static_cast<ClientHttp*>(c.get())->SetTolerances(1, 1, 1);
  EXPECT_EQ(Get(c.get()), CLIENT_E_TRANSPORT);
  // Neither failed download left a file, not even an empty one.
  EXPECT_EQ(ListDir(local.path()), std::vector<std::string>{});
}

TEST_F(HttpsTest, MutualTls) {
  ASSERT_TRUE(Start(false, true)) << srv.ErrorLog();
  {
    auto c = Open("ca.pem", "client.pem", "client.key");
    ASSERT_NE(c, nullptr) << Client_GetLastError();
    EXPECT_EQ(Get(c.get()), 8) << Client_GetLastError();
  }
  {
    // The open cannot tell that the server wants a client certificate, so the refusal shows only
    // at the request. Only the sign is checked, so the test does not depend on which code reports
    // it.
    auto c = Open("ca.pem");
    ASSERT_NE(c, nullptr) << Client_GetLastError();
    EXPECT_LT(Get(c.get()), 0) << "refused without a client certificate";
  }
}

TEST_F(HttpsTest, BadCertificateFilesAtOpen) {
  ASSERT_TRUE(Start()) << srv.ErrorLog();
  WriteFile(ca_->dir + "/junk.pem", "junk");
  WriteFile(ca_->dir + "/junk.p7b", "junk");
  // Each row spoils one argument, so the code tells which one the open blames. A readable
  // certificate that does not fit a readable key counts as a certificate error, not a key error.
  struct Row {
    const char* ca;
    const char* cert;
    const char* key;
    int code;
  } rows[] = {
      {"junk.pem", nullptr, nullptr, CLIENT_E_CA},
      {"junk.p7b", nullptr, nullptr, CLIENT_E_CA},
      {"missing.pem", nullptr, nullptr, CLIENT_E_CA},
      {"ca.pem", "junk.pem", "client.key", CLIENT_E_CERT},
      {"ca.pem", "server.pem", "client.key", CLIENT_E_CERT},  // a certificate of another key
      {"ca.pem", "client.pem", "junk.pem", CLIENT_E_KEY},
      {"ca.pem", "client.pem", "missing.key", CLIENT_E_KEY},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.ca) + " " + (r.cert ? r.cert : "") + " " + (r.key ? r.key : ""));
    std::string d = ca_->dir + "/";
    // The client is opened directly first because the factory gives only null and loses the code.
    // A failed open must leave no session and must leave a reason; the same arguments then go
    // through the factory.
    ClientHttp c;
    EXPECT_EQ(c.Open(nullptr, srv.Url().c_str(), nullptr, nullptr, d.c_str(), r.ca, r.cert, r.key, 5000), r.code);
    EXPECT_EQ(c.Session(), nullptr);
    EXPECT_NE(Client_GetLastError()[0], '\0');
    EXPECT_EQ(Open(r.ca, r.cert, r.key), nullptr);
  }
}

TEST_F(HttpsTest, AClientCertificateAsPkcs12) {
  ASSERT_TRUE(Start(false, true)) << srv.ErrorLog();
  std::string p12 = ca_->dir + "/client.p12";
  // The qualified name is needed: inside a fixture test a bare Run would find the member of
  // testing::Test first.
  ASSERT_EQ(files_test::Run({"/usr/bin/openssl", "pkcs12", "-export", "-in", ca_->cliPem, "-inkey", ca_->cliKey, "-passout",
                 "pass:p12pass", "-out", p12}),
            0);
  std::string data = ReadFile(p12);
  ClientHttp c;
  // This has to come before Open, which uses the bundle in place of the certificate and key
  // arguments, both null here. The length is passed because the data is binary and may contain
  // zero bytes. The string outlives both clients.
  c.SetClientPkcs12(reinterpret_cast<const unsigned char*>(data.data()), data.size(), "p12pass");
  std::string d = ca_->dir + "/";
  ASSERT_EQ(c.Open(nullptr, srv.Url().c_str(), nullptr, nullptr, d.c_str(), "ca.pem", nullptr, nullptr, 5000), 0)
      << Client_GetLastError();
  EXPECT_EQ(Get(&c), 8) << Client_GetLastError();
  // A wrong password shows up only at the open, as a certificate error.
  ClientHttp bad;
  bad.SetClientPkcs12(reinterpret_cast<const unsigned char*>(data.data()), data.size(), "wrong");
  EXPECT_EQ(bad.Open(nullptr, srv.Url().c_str(), nullptr, nullptr, d.c_str(), "ca.pem", nullptr, nullptr, 5000),
            CLIENT_E_CERT);
}

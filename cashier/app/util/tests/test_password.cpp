// Password forms, migration of older entries and the delay after failures.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <stdio.h>

#include <string>

#include "kkt/clock.h"
#include "password.h"

namespace {

// Checks password entries held as XML attributes, the stored text form of a hash, and the waiting
// time after failed attempts. The entry tests build a small tree with entry, compare a login and
// password against it, and rewrite older forms as PBKDF2 before checking them again. The delay
// test replaces the project clock with g_fake_now, so time moves when the test moves it. Failure
// count, delay base and clock source outlive a single call, so that test sets them at its start
// and restores them at its end.
std::string sha1_hex(const std::string& s) {
  unsigned char d[SHA_DIGEST_LENGTH];
  SHA1((const unsigned char*)s.data(), s.size(), d);
  char hex[41];
  for (int i = 0; i < 20; ++i) snprintf(hex + 2 * i, 3, "%02X", d[i]);
  return hex;
}

mxml_node_t* entry(const std::string& attrs) {
  std::string xml = "<u " + attrs + "/>";
  mxml_node_t* top = mxmlLoadString(nullptr, xml.c_str(), MXML_OPAQUE_CALLBACK);
  return top;
}

TEST(Password, EntryFormsTable) {
  const std::string sha = sha1_hex("kassir^1234");
  // An empty pass attribute matches the empty password, but an entry with no pass attribute
  // matches nothing. The type decides which attribute counts: SHA1 with only a pass is refused,
  // and so is a hash of 39 digits. A match on either older form also asks for a rewrite.
  struct {
    std::string attrs;
    const char *login, *pass;
    int match, rewrite;
  } cases[] = {
      {"login=\"kassir\" pass=\"1234\"", "kassir", "1234", 1, 1},
      {"login=\"kassir\" pass=\"1234\"", "kassir", "12345", 0, 0},
      {"login=\"kassir\" pass=\"1234\"", "Kassir", "1234", 0, 0},
      {"login=\"kassir\" pass=\"\"", "kassir", "", 1, 1},
      {"login=\"kassir\" type=\"SHA1\" hash=\"" + sha + "\"", "kassir", "1234", 1, 1},
      {"login=\"kassir\" type=\"SHA1\" hash=\"" + sha + "\"", "kassir", "4321", 0, 0},
      // lower-case digits and trailing characters after the 40 are taken
      {"type=\"SHA1\" hash=\"" + sha1_hex("a^b") + "zz\"", "a", "b", 1, 1},
      {"login=\"kassir\" type=\"SHA1\" hash=\"" + sha.substr(0, 39) + "\"", "kassir", "1234", 0, 0},
      {"login=\"kassir\" type=\"SHA1\" hash=\"" + sha.substr(0, 39) + "G\"", "kassir", "1234", 0, 0},
      {"login=\"kassir\" type=\"MD5\" pass=\"1234\"", "kassir", "1234", 0, 0},
      {"login=\"kassir\" type=\"SHA1\" pass=\"1234\"", "kassir", "1234", 0, 0},
      {"login=\"kassir\"", "kassir", "", 0, 0},
  };
  for (auto& c : cases) {
    mxml_node_t* top = entry(c.attrs);
    ASSERT_NE(top, nullptr) << c.attrs;
    // Starting at -1 proves that the call writes the flag on a mismatch too, where 0 is expected.
    int rewrite = -1;
    EXPECT_EQ(Pass_CheckEntry(top, c.login, c.pass, &rewrite), c.match) << c.attrs;
    EXPECT_EQ(rewrite, c.rewrite) << c.attrs;
    mxmlDelete(top);
  }
}

TEST(Password, OlderEntryRewrittenInTheNewForm) {
  for (std::string attrs : {std::string("login=\"adm\" pass=\"secret\""),
                            "login=\"adm\" type=\"SHA1\" hash=\"" + sha1_hex("adm^secret") + "\""}) {
    mxml_node_t* e = entry(attrs);
    int rewrite = 0;
    ASSERT_EQ(Pass_CheckEntry(e, "adm", "secret", &rewrite), 1);
    ASSERT_EQ(rewrite, 1);
    // The rewrite takes no login, so the one in the entry must survive it: "other" is refused
    // below. The sizes are hex digits, 64 for a 32-byte hash and 32 for a 16-byte salt.
    ASSERT_EQ(Pass_WriteEntry(e, "secret"), 0);
    EXPECT_STREQ(mxmlElementGetAttr(e, "type"), PASS_TYPE_PBKDF2);
    EXPECT_EQ(mxmlElementGetAttr(e, "pass"), nullptr);
    EXPECT_EQ(std::string(mxmlElementGetAttr(e, "hash")).size(), 64u);
    EXPECT_EQ(std::string(mxmlElementGetAttr(e, "salt")).size(), 32u);
    EXPECT_EQ(Pass_EntryForm(e), PASS_FORM_PBKDF2);
    rewrite = -1;
    EXPECT_EQ(Pass_CheckEntry(e, "adm", "secret", &rewrite), 1);
    EXPECT_EQ(rewrite, 0);
    EXPECT_EQ(Pass_CheckEntry(e, "adm", "Secret", nullptr), 0);
    EXPECT_EQ(Pass_CheckEntry(e, "other", "secret", nullptr), 0);
    mxmlDelete(e);
  }
}

TEST(Password, SaltedAndStoredForms) {
  PassHash a, b;
  ASSERT_EQ(Pass_Make("0000", &a), 0);
  ASSERT_EQ(Pass_Make("0000", &b), 0);
  EXPECT_STRNE(a.salt, b.salt);
  EXPECT_STRNE(a.hash, b.hash);
  EXPECT_EQ(Pass_Verify(&a, "0000"), 1);
  EXPECT_EQ(Pass_Verify(&a, "0001"), 0);
  char text[160];
  ASSERT_GT(Pass_Format(&a, text, sizeof text), 0);
  PassHash c;
  ASSERT_EQ(Pass_Parse(text, &c), 0);
  int plain = -1;
  EXPECT_EQ(Pass_MatchStored(text, "0000", &plain), 1);
  EXPECT_EQ(plain, 0);
  EXPECT_EQ(Pass_MatchStored(text, "000", &plain), 0);
  // Text without the PBKDF2 form is compared as a plain password and sets plain to 1.
  EXPECT_EQ(Pass_MatchStored("0000", "0000", &plain), 1);
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(Pass_MatchStored("0000", "00000", &plain), 0);
  // a stored count out of bounds (a file asking for endless work) never matches
  PassHash huge = a;
  huge.iterations = 4000000000u;
  EXPECT_EQ(Pass_Verify(&huge, "0000"), 0);
  EXPECT_EQ(Pass_Parse("pbkdf2-sha256$20000$00$11", &c), -1);
  // Stored text and password are identical here, yet they must not match: a damaged PBKDF2 text
  // does not fall back to plain comparison.
  EXPECT_EQ(Pass_MatchStored("pbkdf2-sha256$x", "pbkdf2-sha256$x", nullptr), 0);
}

uint64_t g_fake_now = 0;
uint64_t fake_clock() { return g_fake_now; }

TEST(Password, DelayGrowsWithFailuresOnTheProjectClock) {
  kkt_set_clock_source(fake_clock);
  g_fake_now = 1000000;
  Pass_SetDelayBase(1000);
  Pass_ResetFailures();
  EXPECT_EQ(Pass_DelayRemainingMs(), 0u);
  Pass_NoteResult(0);
  EXPECT_EQ(Pass_DelayRemainingMs(), 1000u);
  g_fake_now += 400;
  EXPECT_EQ(Pass_DelayRemainingMs(), 600u);
  g_fake_now += 600;
  EXPECT_EQ(Pass_DelayRemainingMs(), 0u);
  Pass_NoteResult(0);
  // The delay doubles from the base with each failure: 1000, 2000, 4000. Ten failures would give
  // 1000 * 2^9 = 512000, so the 30000 expected below is the ceiling.
  EXPECT_EQ(Pass_DelayRemainingMs(), 2000u);
  Pass_NoteResult(0);
  EXPECT_EQ(Pass_DelayRemainingMs(), 4000u);
  EXPECT_EQ(Pass_DelayForFailures(10), 30000u);
  Pass_NoteResult(1);
  EXPECT_EQ(Pass_DelayRemainingMs(), 0u);
  kkt_set_clock_source(nullptr);

  // Pass_Wait sleeps the delay out in real time
  Pass_SetDelayBase(50);
  Pass_NoteResult(0);
  uint64_t t0 = kkt_monotonic_ms();
  Pass_Wait();
  // The limit is 40 for a delay of 50, which leaves room for the time between the failure and t0.
  EXPECT_GE(kkt_monotonic_ms() - t0, 40u);
  Pass_ResetFailures();
  Pass_SetDelayBase(1000);
}

}  // namespace

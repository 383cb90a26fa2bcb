// The scriptable terminal: modem, PPP, Wi-Fi, USSD and interfaces driven by
// the control file, and the log of every call.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include "kkt/clock.h"
#include "kkt_test.h"
#include "libpos.h"

using kkt::test::DeviceRoot;

namespace {

// The terminal keeps state in the process, so it is reset before and after each test. Members are
// built before the constructor body and destroyed after the destructor body, so both resets run
// with the root and the fake clock in place. Time moves only when a test advances the clock.
struct Terminal : ::testing::Test {
  DeviceRoot root;
  kkt::test::FakeClock clock{1000000};
  Terminal() { pos_reset_terminal(); }
  ~Terminal() override { pos_reset_terminal(); }
  void script(const std::string& text) { root.write_file("/etc/terminal.ctl", text); }
  std::string log() { return root.read_file("/var/pos/events.log"); }
  // "up" and the address of an interface as the link code reads them
  std::string address(const char* ifname) {
    ifreq req{};
    if (netif_get_flags(ifname, &req) != 0) return "no interface";
    // Both flags are needed; an interface with only one of them counts as down.
    if ((req.ifr_flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING)) return "down";
    // A second request, because flags and address share one union inside ifreq.
    ifreq a{};
    if (netif_get_ipaddr(ifname, &a) != 0) return "no address";
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&a.ifr_addr)->sin_addr, buf, sizeof buf);
    return buf;
  }
  std::string channel() {
    char info[POS_MODINFO_SIZE];
    // EXPECT, not ASSERT: ASSERT returns without a value and can't be used in a function that
    // returns a string.
    EXPECT_EQ(wnet_getmodinfo(info), 0);
    return info + POS_MODINFO_CHANNEL;
  }
};

TEST_F(Terminal, WithoutAControlFileNoModuleAnswers) {
  EXPECT_NE(wnet_power_on(), 0);
  EXPECT_LT(wifi_power_control(1), 0);
  EXPECT_EQ(address("eth0"), "no interface");
  EXPECT_EQ(address("ppp0"), "no interface");
  // A call that fails is logged too, with its result.
  EXPECT_NE(log().find("wnet_power_on -> -1"), std::string::npos);
}

TEST_F(Terminal, SequencesByCallAndByTime) {
  // Attaching fails for the first 2000 ms after power-on; ppp_check reports connecting twice and
  // then succeeds.
  script("power_on=0\nattach=-1~2000,0\nppp0=127.0.0.3\nppp_check=1032*2,0\n");
  ASSERT_EQ(wnet_power_on(), 0);
  ASSERT_EQ(wnet_init("/var/mux0"), 0);
  EXPECT_EQ(wnet_set_attached(1), -1);
  clock.advance(1999);
  EXPECT_EQ(wnet_set_attached(1), -1);
  // Reaches exactly 2000 ms, the first moment at which the second item applies.
  clock.advance(1);
  EXPECT_EQ(wnet_set_attached(1), 0);
  EXPECT_EQ(wnet_select_sim(0), 0);
  EXPECT_EQ(wnet_checksim(), 0);
  std::string ch = channel();
  EXPECT_EQ(ch, "/dev/mux1");
  // The ppp0 key makes the interface exist, but it stays down until ppp_check has reported
  // success.
  EXPECT_EQ(address("ppp0"), "down");
  EXPECT_EQ(ppp_open(ch.c_str(), "chat", "mts", "secret-pw", 0x408, 45), POS_PPP_CONNECTING);
  EXPECT_EQ(ppp_check(ch.c_str()), POS_PPP_CONNECTING);
  EXPECT_EQ(ppp_check(ch.c_str()), POS_PPP_CONNECTING);
  EXPECT_EQ(address("ppp0"), "down");
  EXPECT_EQ(ppp_check(ch.c_str()), 0);
  EXPECT_EQ(ppp_set_dns(1), 0);
  EXPECT_EQ(address("ppp0"), "127.0.0.3");
  ppp_close(ch.c_str());
  EXPECT_EQ(address("ppp0"), "down");

  // power cycling starts the modem's sequences again
  wnet_power_down();
  EXPECT_EQ(wnet_set_attached(1), -1);  // not powered
  ASSERT_EQ(wnet_power_on(), 0);
  ASSERT_EQ(wnet_init("/var/mux0"), 0);
  // More than 2000 ms have passed since the first power-on, so -1 here proves that the sequence
  // was started afresh.
  EXPECT_EQ(wnet_set_attached(1), -1);

  std::string l = log();
  // The log gives only the length of the password, 9 for "secret-pw"; the next check makes sure
  // the text itself is absent.
  EXPECT_NE(l.find("password=<9 chars>"), std::string::npos);
  EXPECT_EQ(l.find("secret-pw"), std::string::npos);
  EXPECT_NE(l.find("ppp_open \"/dev/mux1\" chat=\"chat\" user=\"mts\""), std::string::npos);
  EXPECT_NE(l.find("wnet_set_attached 1 -> 0"), std::string::npos);
}

TEST_F(Terminal, TheControlFileIsReadAtEveryCall) {
  script("power_on=-5\n");
  EXPECT_EQ(wnet_power_on(), -5);
  script("power_on=0\nselect_sim=-2\nchecksim=-4010\n");
  EXPECT_EQ(wnet_power_on(), 0);
  EXPECT_EQ(wnet_init("/var/mux0"), 0);
  EXPECT_EQ(wnet_select_sim(1), -2);
  EXPECT_EQ(wnet_checksim(), POS_WNET_NO_SIM);
  // The modem is still powered and initialised from the calls above; only the script changes.
  script("power_on=0\nppp_open=0\nchannel=/dev/gsm7\nppp0=127.0.0.9\nppp0_delay=2000\n");
  EXPECT_EQ(channel(), "/dev/gsm7");
  EXPECT_EQ(ppp_open("/dev/other", "", "", "", 0x408, 20), -1);  // not the modem's channel
  EXPECT_EQ(ppp_open("/dev/gsm7", "", "", "", 0x408, 20), 0);
  EXPECT_EQ(address("ppp0"), "down");  // no address before the delay
  // The delay counts from the successful ppp_open, with no ppp_check needed in between.
  clock.advance(2000);
  EXPECT_EQ(address("ppp0"), "127.0.0.9");
}

TEST_F(Terminal, EthernetAsScripted) {
  script("eth0=127.0.0.2\n");
  EXPECT_EQ(address("eth0"), "127.0.0.2");
  script("eth0=127.0.0.2\neth0_up=0~3000,1\n");
  // This first look starts the eth0_up sequence, so the 3000 ms run from here.
  EXPECT_EQ(address("eth0"), "down");
  clock.advance(3000);
  EXPECT_EQ(address("eth0"), "127.0.0.2");
  // The changed value starts a new sequence, and the interface drops again without the clock
  // moving.
  script("eth0=127.0.0.2\neth0_up=0\n");
  EXPECT_EQ(address("eth0"), "down");
  ifreq a{};
  EXPECT_EQ(netif_get_ipaddr("eth0", &a), -1);
  EXPECT_EQ(errno, EADDRNOTAVAIL);
  // names the terminal does not have are the host's own
  EXPECT_EQ(address("lo"), "127.0.0.1");
}

TEST_F(Terminal, WifiScanJoinAndStatus) {
  script("wifi_power=0\nwifi_scan=Office:3,Guest:0\nwlan0=127.0.0.4\nwifi_join=1\nwifi_status=0*2,1\n");
  ASSERT_EQ(wifi_power_control(1), 0);
  EXPECT_EQ(wifi_power_control_force(1), 0);
  std::vector<char> list(POS_WIFI_SCAN_MAX * POS_WIFI_SCAN_ENTRY);
  // In and out: the capacity of the list before the call, the number of networks found after it.
  int count = POS_WIFI_SCAN_MAX;
  ASSERT_EQ(wifi_scan_ssid(list.data(), &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(list.data(), "Office");
  int32_t mode = 0;
  // Each entry has a fixed size, with the name at its start and a 32-bit mode at
  // POS_WIFI_SCAN_NAME. memcpy avoids relying on alignment within the char buffer.
  memcpy(&mode, list.data() + POS_WIFI_SCAN_NAME, 4);
  EXPECT_EQ(mode, 3);
  EXPECT_STREQ(list.data() + POS_WIFI_SCAN_ENTRY, "Guest");

  pos_wifi_block b{};
  strcpy(b.ap, "Office");
  strcpy(b.key, "wifi-key-123");
  b.security = 3;
  b.kind = 2;
  EXPECT_EQ(wifi_connect_ssid(&b), 1);
  // Joining alone does not bring the link up: wifi_status=0*2,1 gives 0 twice, and only the third
  // query, returning 1, does.
  EXPECT_EQ(address("wlan0"), "down");
  EXPECT_EQ(wifi_get_status(), 0);
  EXPECT_EQ(wifi_get_status(), 0);
  EXPECT_EQ(wifi_get_status(), 1);
  EXPECT_EQ(address("wlan0"), "127.0.0.4");
  wifi_disconnect();
  EXPECT_EQ(address("wlan0"), "down");
  wifi_power_control(0);
  EXPECT_EQ(wifi_connect_ssid(&b), -1);  // powered off

  script("wifi_power=0\nwifi_scan_result=-3\n");
  ASSERT_EQ(wifi_power_control(1), 0);
  count = POS_WIFI_SCAN_MAX;
  EXPECT_EQ(wifi_scan_ssid(list.data(), &count), -3);
  // On failure the count carries the error code as well, so it must be set again before another
  // scan.
  EXPECT_EQ(count, -3);

  std::string l = log();
  EXPECT_NE(l.find("wifi_connect_ssid ap=\"Office\" security=3 kind=2 key=<12 chars>"), std::string::npos);
  EXPECT_EQ(l.find("wifi-key-123"), std::string::npos);
}

TEST_F(Terminal, UssdAnswers) {
  // The plain ussd key answers any request without an entry of its own; "ussd *102#" takes
  // precedence for that one code.
  script("power_on=0\nussd=04110430043B0430043D0441\nussd *102#=0031\n");
  int status = -1, coding = -1;
  char answer[2048];
  EXPECT_EQ(wnet_ussd_cmd(1, "*100#", 15, &status, answer, &coding), -1);  // modem off
  ASSERT_EQ(wnet_power_on(), 0);
  ASSERT_EQ(wnet_init("/var/mux0"), 0);
  EXPECT_EQ(wnet_ussd_cmd(1, "*100#", 15, &status, answer, &coding), 0);
  EXPECT_STREQ(answer, "04110430043B0430043D0441");
  EXPECT_EQ(wnet_ussd_cmd(1, "*102#", 15, &status, answer, &coding), 0);
  EXPECT_STREQ(answer, "0031");
}

TEST_F(Terminal, ClockOffsetFollowsSetTime) {
  time_t now = time(nullptr);
  time_t ahead = now + 3600;
  struct tm t{};
  // Local time, because sys_set_time converts the fields back with mktime.
  localtime_r(&ahead, &t);
  ASSERT_EQ(sys_set_time(&t), 0);
  long diff = static_cast<long>(pos_time() - now);
  // The bounds leave room for seconds that tick over between the calls.
  EXPECT_GE(diff, 3599);
  EXPECT_LE(diff, 3602);
}

}  // namespace

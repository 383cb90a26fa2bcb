// Modem, PPP and Wi-Fi of the platform stand-in.
//
// This terminal has no modem and no Wi-Fi module yet: every call answers the
// failure a terminal without the module gives.  Network interfaces are the
// host's own, read with the ordinary ioctls.
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "libpos.h"

namespace {
constexpr int kNoModule = -1;

int if_ioctl(const char* ifname, struct ifreq* req, unsigned long what) {
  if (ifname == nullptr || req == nullptr || strlen(ifname) >= IFNAMSIZ) return -1;
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  strncpy(req->ifr_name, ifname, IFNAMSIZ - 1);
  req->ifr_name[IFNAMSIZ - 1] = '\0';
  int r = ioctl(s, what, req);
  int e = errno;
  close(s);
  errno = e;
  return r == 0 ? 0 : -1;
}
}  // namespace

extern "C" {

int wnet_init(const char*) { return kNoModule; }
int wnet_power_on(void) { return kNoModule; }
int wnet_power_down(void) { return 0; }
int wnet_select_sim(int) { return kNoModule; }
int wnet_checksim(void) { return POS_WNET_NO_SIM; }
int wnet_getmodinfo(void* info) {
  if (info != nullptr) memset(info, 0, POS_MODINFO_SIZE);
  return kNoModule;
}
int wnet_set_attached(int) { return kNoModule; }
int wnet_ussd_cmd(int, const char*, int, int* status, char* answer, int* coding) {
  if (status != nullptr) *status = 0;
  if (answer != nullptr) answer[0] = '\0';
  if (coding != nullptr) *coding = 0;
  return kNoModule;
}

int ppp_open(const char*, const char*, const char*, const char*, int, int) { return kNoModule; }
int ppp_check(const char*) { return kNoModule; }
int ppp_set_dns(int) { return kNoModule; }
int ppp_close(const char*) { return 0; }

int netif_get_flags(const char* ifname, struct ifreq* req) { return if_ioctl(ifname, req, SIOCGIFFLAGS); }
int netif_get_ipaddr(const char* ifname, struct ifreq* req) { return if_ioctl(ifname, req, SIOCGIFADDR); }

int wifi_power_control(int on) { return on ? kNoModule : 0; }
int wifi_power_control_force(int) { return kNoModule; }
int wifi_scan_ssid(void*, int* count) {
  if (count != nullptr) *count = 0;
  return kNoModule;
}
int wifi_connect_ssid(const void*) { return kNoModule; }
int wifi_get_status(void) { return kNoModule; }
int wifi_disconnect(void) { return 0; }

}  // extern "C"

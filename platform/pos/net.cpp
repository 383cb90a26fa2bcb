// Modem, PPP, Wi-Fi, USSD and network interfaces of the platform stand-in: a
// scriptable terminal.
//
// The control file /etc/terminal.ctl under the device root is read again at
// every call, so a test (or a person at scripts/run) can change what the
// "hardware" does while a program runs.  Each result key holds a sequence
// (see script.h); the interfaces eth0, ppp0 and wlan0 are mapped onto
// loopback addresses named there and report an address only while they are
// up.  Every call goes to /var/pos/events.log with its arguments and result;
// passwords and keys are written by their length only.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "conf.h"
#include "kkt/clock.h"
#include "libpos.h"
#include "script.h"

namespace {

// Result of a call whose module is not in the needed state. It is also the fallback for power_on
// and wifi_power, so a control file without those keys acts as a terminal with neither modem nor
// Wi-Fi.
constexpr int kNoModule = -1;
constexpr const char* kControl = "/etc/terminal.ctl";
constexpr const char* kDefaultChannel = "/dev/mux1";

// Guards term() and the sequences in it. The exported calls take it; the helpers below rely on it
// being held and take no lock themselves. It is not recursive, so one exported call must not call
// another while holding it.
std::mutex g_mutex;

// What the terminal's modules are doing now (one process's view).
struct Terminal {
  bool modem_on = false;     // wnet_power_on succeeded
  bool modem_ready = false;  // wnet_init succeeded
  // Set only while ppp_open is set too: ppp_open alone means still connecting, both mean the link
  // is up.
  bool ppp_up = false;
  uint64_t ppp_up_ms = 0;
  bool ppp_open = false;     // ppp_open called, not closed
  bool wifi_on = false;
  bool wifi_joined = false;
  // A join is pending; wifi_get_status settles it.
  bool wifi_joining = false;
  uint64_t wifi_joined_ms = 0;
  uint64_t eth_seen_ms = 0;  // first interface call: the reference of eth0_up
  bool eth_seen = false;
  std::string joined_ap;
  pos::Sequences seq;
};

Terminal& term() {
  static Terminal t;
  return t;
}

using Conf = std::map<std::string, std::string>;

// Each call takes one snapshot and hands it down, so all lookups within that call agree even if
// the file is edited meanwhile.
Conf control() { return pos::read_conf(kControl); }

// The fallback stands in only for an absent key. A key that is present with nothing after the "="
// gives an empty string.
std::string text_of(const Conf& c, const std::string& key, const std::string& fallback = "") {
  auto it = c.find(key);
  return it == c.end() ? fallback : it->second;
}

// The next result of a key's sequence, or fallback when the key is absent.
int next(const Conf& c, const std::string& key, int fallback) {
  auto it = c.find(key);
  return term().seq.next(key, it == c.end() ? nullptr : it->second.c_str(), fallback);
}

std::string quoted(const char* s) {
  if (s == nullptr) return "(null)";
  std::string out = "\"";
  for (const char* p = s; *p != '\0'; ++p) {
    // Where char is signed, bytes from 0x80 up would be negative and would match the control
    // character test below; as unsigned they pass through unchanged, which keeps UTF-8 text
    // readable. Escaping line ends keeps each event on one line.
    unsigned char ch = static_cast<unsigned char>(*p);
    if (ch == '\n') out += "\\n";
    else if (ch == '\r') out += "\\r";
    else if (ch == '\t') out += "\\t";
    else if (ch == '"' || ch == '\\') { out += '\\'; out += static_cast<char>(ch); }
    else if (ch < 0x20) { char b[8]; snprintf(b, sizeof b, "\\x%02x", ch); out += b; }
    else out += static_cast<char>(ch);
  }
  return out + "\"";
}

// A secret by its length only.
std::string secret(const char* s) {
  return s == nullptr ? "(null)" : "<" + std::to_string(strlen(s)) + " chars>";
}

// Logs a call and passes its result through, so callers can return it directly. record_event can
// change errno even when it succeeds, for example to EEXIST from mkdir on a folder that is already
// there.
int logged(const std::string& call, int result) {
  int e = errno;  // the caller may look at errno after a failure
  pos::record_event(call + " -> " + std::to_string(result));
  errno = e;
  return result;
}

// The loopback address an interface is mapped onto ("" when not mapped).
std::string mapped_address(const Conf& c, const std::string& ifname) { return text_of(c, ifname); }

// True while the interface is up, and how long it has been up.
bool interface_up(const Conf& c, const std::string& ifname, uint64_t* since_ms) {
  Terminal& t = term();
  uint64_t now = kkt_now_ms();
  if (ifname == "ppp0") {
    *since_ms = t.ppp_up ? now - t.ppp_up_ms : 0;
    return t.ppp_up;
  }
  if (ifname == "wlan0") {
    *since_ms = t.wifi_joined ? now - t.wifi_joined_ms : 0;
    return t.wifi_on && t.wifi_joined;
  }
  // Only eth0 gets this far, because the callers let through just the names terminal_interface
  // knows. Its clock starts at the first query that reaches this point, not when the scripted
  // state turns to 1.
  if (!t.eth_seen) {
    t.eth_seen = true;
    t.eth_seen_ms = now;
  }
  *since_ms = now - t.eth_seen_ms;
  // Ethernet as scripted: eth0_up is a sequence of 1 (up) and 0 (down) whose
  // time runs from the first interface call; a mapped address alone means up.
  return next(c, "eth0_up", 1) != 0;
}

// Up, mapped and past its address delay: the interface holds its address.
bool address_present(const Conf& c, const std::string& ifname, std::string* addr) {
  *addr = mapped_address(c, ifname);
  // Tested before interface_up, so a query for an unmapped eth0 uses up no item of eth0_up.
  // Otherwise flag and address queries both step that one sequence: with eth0_up=0*2,1 the first
  // two queries of either kind find it down and the third finds it up.
  if (addr->empty()) return false;
  uint64_t since = 0;
  if (!interface_up(c, ifname, &since)) return false;
  // With ppp0_delay=3000 the address is missing at 2999 ms after the link came up and present at
  // 3000 ms.
  long delay = pos::conf_number(c, (ifname + "_delay").c_str(), 0);
  return delay <= 0 || since >= static_cast<uint64_t>(delay);
}

// Names answered from the control file; other names go to the host's own interfaces through
// host_ioctl.
bool terminal_interface(const char* ifname) {
  return strcmp(ifname, "eth0") == 0 || strcmp(ifname, "ppp0") == 0 || strcmp(ifname, "wlan0") == 0;
}

int host_ioctl(const char* ifname, struct ifreq* req, unsigned long what) {
  // Interface ioctls need some socket as a handle; nothing is sent through it.
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  strncpy(req->ifr_name, ifname, IFNAMSIZ - 1);
  req->ifr_name[IFNAMSIZ - 1] = '\0';
  int r = ioctl(s, what, req);
  // close may overwrite errno, and the caller should see the ioctl's reason.
  int e = errno;
  close(s);
  errno = e;
  return r == 0 ? 0 : -1;
}

// PPP runs over the modem, so it goes down with it, while Wi-Fi and Ethernet stay as they are. The
// modem's sequences are not touched here; they start again at the next power-on.
void modem_down(Terminal& t) {
  t.modem_on = t.modem_ready = false;
  t.ppp_up = t.ppp_open = false;
}

}  // namespace

extern "C" {

// ---- modem -----------------------------------------------------------------

int wnet_power_on(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  Terminal& t = term();
  int r = next(c, "power_on", kNoModule);
  // Only the change from off to on restarts the sequences; a repeated call while the modem is on
  // leaves their progress alone. power_on itself is not restarted, so power_on=-1,0 fails once and
  // then succeeds, also after a later power-down.
  if (r == 0 && !t.modem_on) {
    t.modem_on = true;
    // the modem's own sequences run from its power-on
    for (const char* k : {"init", "attach", "select_sim", "checksim", "ppp_open", "ussd_result"}) t.seq.reset(k);
  }
  return logged("wnet_power_on", r);
}

int wnet_init(const char* device) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  Terminal& t = term();
  // The sequence is consulted only with the modem on, so a call made too early uses up no scripted
  // result. A failing init does not clear a modem_ready set by an earlier success.
  int r = t.modem_on ? next(c, "init", 0) : kNoModule;
  if (r == 0) t.modem_ready = true;
  return logged("wnet_init " + quoted(device), r);
}

int wnet_power_down(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  modem_down(term());
  return logged("wnet_power_down", 0);
}

int wnet_set_attached(int attach) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  // Attaching and detaching step the same sequence; the argument only shows up in the log.
  int r = term().modem_ready ? next(c, "attach", 0) : kNoModule;
  return logged("wnet_set_attached " + std::to_string(attach), r);
}

int wnet_select_sim(int slot) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  int r = term().modem_ready ? next(c, "select_sim", 0) : kNoModule;
  return logged("wnet_select_sim " + std::to_string(slot), r);
}

int wnet_checksim(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  // Without wnet_init this reports a missing SIM, not kNoModule as the neighbouring calls do.
  int r = term().modem_ready ? next(c, "checksim", 0) : POS_WNET_NO_SIM;
  return logged("wnet_checksim", r);
}

int wnet_getmodinfo(void* info) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  if (info == nullptr) return logged("wnet_getmodinfo", -1);
  // The caller's buffer must hold POS_MODINFO_SIZE bytes. It is cleared before the readiness
  // check, so a failed call leaves zeros in it.
  memset(info, 0, POS_MODINFO_SIZE);
  if (!term().modem_ready) return logged("wnet_getmodinfo", kNoModule);
  std::string ch = text_of(c, "channel", kDefaultChannel);
  // One byte is held back so that the zero from memset ends even a channel name that had to be
  // cut.
  size_t room = POS_MODINFO_SIZE - POS_MODINFO_CHANNEL - 1;
  memcpy(static_cast<char*>(info) + POS_MODINFO_CHANNEL, ch.data(), ch.size() < room ? ch.size() : room);
  return logged("wnet_getmodinfo channel=" + quoted(ch.c_str()), 0);
}

int wnet_ussd_cmd(int mode, const char* request, int dcs, int* status, char* answer, int* coding) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  // The outputs get defined values first, so a caller that ignores the result does not read
  // leftovers from an earlier request.
  if (status != nullptr) *status = 0;
  if (answer != nullptr) answer[0] = '\0';
  if (coding != nullptr) *coding = 0;
  std::string call = "wnet_ussd_cmd " + std::to_string(mode) + " " + quoted(request) + " " + std::to_string(dcs);
  if (!term().modem_ready) return logged(call, kNoModule);
  int r = next(c, "ussd_result", 0);
  if (r == 0) {
    std::string key = std::string("ussd ") + (request != nullptr ? request : "");
    // An answer for this exact request wins over the general one: for request *1# the line "ussd
    // *1#=text" is used if present, otherwise the value of "ussd".
    std::string text = c.count(key) != 0 ? c[key] : text_of(c, "ussd");
    if (answer != nullptr) {
      // The interface passes no buffer size: answer must have room for 2048 bytes, 2047 of text
      // and the ending zero.
      size_t n = text.size() < 2047 ? text.size() : 2047;
      memcpy(answer, text.data(), n);
      answer[n] = '\0';
    }
    if (status != nullptr) *status = static_cast<int>(pos::conf_number(c, "ussd_status", 0));
    if (coding != nullptr) *coding = static_cast<int>(pos::conf_number(c, "ussd_coding", 72));
  }
  return logged(call, r);
}

// ---- PPP ---------------------------------------------------------------------

int ppp_open(const char* channel, const char* chat, const char* user, const char* password, int flags,
             int timeout_s) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  Terminal& t = term();
  std::string call = "ppp_open " + quoted(channel) + " chat=" + quoted(chat) + " user=" + quoted(user) +
                     " password=" + secret(password) + " flags=" + std::to_string(flags) +
                     " timeout=" + std::to_string(timeout_s);
  int r = kNoModule;
  // The channel must equal the one wnet_getmodinfo reports. On a mismatch neither the sequence nor
  // the state of an existing link changes.
  if (t.modem_ready && channel != nullptr && text_of(c, "channel", kDefaultChannel) == channel) {
    r = next(c, "ppp_open", POS_PPP_CONNECTING);
    // Every attempt plays ppp_check from its start, with counts and times measured from this call.
    // With neither key in the control file, ppp_open answers POS_PPP_CONNECTING and the first
    // ppp_check brings the link up.
    t.seq.reset("ppp_check");
    t.ppp_open = r == 0 || r == POS_PPP_CONNECTING;
    t.ppp_up = r == 0;
    if (t.ppp_up) t.ppp_up_ms = kkt_now_ms();
  }
  return logged(call, r);
}

int ppp_check(const char* channel) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  Terminal& t = term();
  int r = kNoModule;
  // A link that is up stays up without using the sequence, until ppp_close, a new ppp_open or a
  // modem power-down.
  if (t.ppp_up) {
    r = 0;
  } else if (t.ppp_open && t.modem_ready) {
    r = next(c, "ppp_check", 0);
    if (r == 0) {
      t.ppp_up = true;
      t.ppp_up_ms = kkt_now_ms();
    } else if (r != POS_PPP_CONNECTING) {
      // Later checks then return kNoModule until ppp_open is called again.
      t.ppp_open = false;  // the attempt failed
    }
  }
  return logged("ppp_check " + quoted(channel), r);
}

int ppp_set_dns(int on) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return logged("ppp_set_dns " + std::to_string(on), term().ppp_up ? 0 : kNoModule);
}

int ppp_close(const char* channel) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Terminal& t = term();
  // A null channel or "/var/mux0" leaves the link alone and any other name ends it; the result is
  // 0 either way.
  if (channel != nullptr && strcmp(channel, "/var/mux0") != 0) t.ppp_up = t.ppp_open = false;
  return logged("ppp_close " + quoted(channel), 0);
}

// ---- interfaces --------------------------------------------------------------

int netif_get_flags(const char* ifname, struct ifreq* req) {
  // A name of IFNAMSIZ characters or more would not fit into ifr_name with its ending zero.
  if (ifname == nullptr || req == nullptr || strlen(ifname) >= IFNAMSIZ) return -1;
  if (!terminal_interface(ifname)) return host_ioctl(ifname, req, SIOCGIFFLAGS);
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  memset(req, 0, sizeof *req);
  strncpy(req->ifr_name, ifname, IFNAMSIZ - 1);
  // An unmapped interface fails with ENODEV, as if the device did not exist; a mapped one that is
  // down succeeds with no flags set.
  if (mapped_address(c, ifname).empty()) {
    errno = ENODEV;
    return logged(std::string("netif_get_flags ") + ifname, -1);
  }
  std::string addr;
  // Up here means that the address is present, so an interface still within its delay is reported
  // as down.
  bool up = address_present(c, ifname, &addr);
  req->ifr_flags = static_cast<short>(up ? (IFF_UP | IFF_RUNNING) : 0);
  return logged(std::string("netif_get_flags ") + ifname + (up ? " up" : " down"), 0);
}

int netif_get_ipaddr(const char* ifname, struct ifreq* req) {
  if (ifname == nullptr || req == nullptr || strlen(ifname) >= IFNAMSIZ) return -1;
  if (!terminal_interface(ifname)) return host_ioctl(ifname, req, SIOCGIFADDR);
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  memset(req, 0, sizeof *req);
  strncpy(req->ifr_name, ifname, IFNAMSIZ - 1);
  auto* sin = reinterpret_cast<sockaddr_in*>(&req->ifr_addr);
  sin->sin_family = AF_INET;
  std::string addr;
  if (mapped_address(c, ifname).empty()) {
    errno = ENODEV;
    return logged(std::string("netif_get_ipaddr ") + ifname, -1);
  }
  // Down, still delayed and a mapped address that does not parse all end the same way, with a zero
  // address and EADDRNOTAVAIL. ENODEV above is kept for unmapped names.
  if (!address_present(c, ifname, &addr) || inet_pton(AF_INET, addr.c_str(), &sin->sin_addr) != 1) {
    sin->sin_addr.s_addr = 0;
    errno = EADDRNOTAVAIL;
    return logged(std::string("netif_get_ipaddr ") + ifname + " none", -1);
  }
  return logged(std::string("netif_get_ipaddr ") + ifname + " " + addr, 0);
}

// ---- Wi-Fi -------------------------------------------------------------------

int wifi_power_control(int on) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  Terminal& t = term();
  int r = 0;
  if (on) {
    r = next(c, "wifi_power", kNoModule);
    // Any result from 0 up counts as powered. As with the modem, only the change from off to on
    // restarts the sequences.
    if (r >= 0 && !t.wifi_on) {
      t.wifi_on = true;
      for (const char* k : {"wifi_scan_result", "wifi_join"}) t.seq.reset(k);
    }
  } else {
    t.wifi_on = t.wifi_joined = t.wifi_joining = false;
  }
  return logged("wifi_power_control " + std::to_string(on), r);
}

int wifi_power_control_force(int on) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  // Only the result is scripted: wifi_on does not change, so scanning and joining still depend on
  // wifi_power_control.
  int r = on ? next(c, "wifi_force", 0) : 0;
  return logged("wifi_power_control_force " + std::to_string(on), r);
}

// wifi_scan=name:mode,name:mode  (the access points in range)
int wifi_scan_ssid(void* list, int* count) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  Terminal& t = term();
  // count works both ways: it brings in the number of entries the list can hold and takes back the
  // number found. It is zeroed at once so that early failures report none.
  int capacity = count != nullptr ? *count : 0;
  if (count != nullptr) *count = 0;
  std::string call = "wifi_scan_ssid capacity=" + std::to_string(capacity);
  if (!t.wifi_on || list == nullptr || count == nullptr) return logged(call, kNoModule);
  int r = next(c, "wifi_scan_result", 0);
  // A negative result is returned and also stored in count.
  if (r < 0) {
    *count = r;
    return logged(call, r);
  }
  std::string aps = text_of(c, "wifi_scan");
  int n = 0;
  size_t pos = 0;
  while (pos < aps.size() && n < capacity && n < POS_WIFI_SCAN_MAX) {
    size_t comma = aps.find(',', pos);
    std::string entry = aps.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    pos = comma == std::string::npos ? aps.size() : comma + 1;
    if (entry.empty()) continue;
    // The last colon splits the entry, so a name may contain colons: "a:b:3" is name "a:b" with
    // mode 3, and "cafe" alone gets mode 0.
    size_t colon = entry.rfind(':');
    std::string name = colon == std::string::npos ? entry : entry.substr(0, colon);
    int mode = colon == std::string::npos ? 0 : atoi(entry.c_str() + colon + 1);
    char* e = static_cast<char*>(list) + static_cast<size_t>(n) * POS_WIFI_SCAN_ENTRY;
    memset(e, 0, POS_WIFI_SCAN_ENTRY);
    memcpy(e, name.data(), name.size() < POS_WIFI_SCAN_NAME - 1 ? name.size() : POS_WIFI_SCAN_NAME - 1);
    int32_t m = mode;
    // Entries are packed byte records that may not be aligned for an int32_t, so the mode is
    // copied instead of assigned through a pointer.
    memcpy(e + POS_WIFI_SCAN_NAME, &m, sizeof m);
    ++n;
  }
  *count = n;
  return logged(call + " found=" + std::to_string(n), r);
}

int wifi_connect_ssid(const void* block) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  Terminal& t = term();
  if (block == nullptr) return logged("wifi_connect_ssid (null)", -1);
  pos_wifi_block b;
  // Working on a copy allows the strings to be ended with a zero without writing to the caller's
  // block, which must be at least sizeof(pos_wifi_block) long.
  memcpy(&b, block, sizeof b);
  b.ap[sizeof b.ap - 1] = '\0';
  b.key[sizeof b.key - 1] = '\0';
  std::string call = "wifi_connect_ssid ap=" + quoted(b.ap) + " security=" + std::to_string(b.security) +
                     " kind=" + std::to_string(b.kind) + " key=" + secret(b.key) +
                     " dhcp=" + std::to_string(b.dhcp);
  int r = kNoModule;
  if (t.wifi_on) {
    // 0 joins at once, 1 leaves the join pending for wifi_get_status, and other values fail. An
    // earlier connection is dropped unless the result is 0.
    r = next(c, "wifi_join", 1);
    t.seq.reset("wifi_status");
    t.joined_ap = b.ap;
    t.wifi_joined = r == 0;
    t.wifi_joining = r == 1;
    if (t.wifi_joined) t.wifi_joined_ms = kkt_now_ms();
  }
  return logged(call, r);
}

int wifi_get_status(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Conf c = control();
  Terminal& t = term();
  int r = kNoModule;
  if (t.wifi_on && t.wifi_joined) {
    r = 1;
  } else if (t.wifi_on && t.wifi_joining) {
    // 0 keeps the join pending, 1 completes it and anything else ends it, after which calls return
    // kNoModule. With wifi_status=0*3,1 three calls answer 0 and the fourth answers 1.
    r = next(c, "wifi_status", 1);
    if (r == 1) {
      t.wifi_joined = true;
      t.wifi_joined_ms = kkt_now_ms();
    }
    if (r != 0) t.wifi_joining = false;
  }
  return logged("wifi_get_status", r);
}

int wifi_disconnect(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Terminal& t = term();
  // The radio stays on, so a new join needs no power call.
  t.wifi_joined = t.wifi_joining = false;
  return logged("wifi_disconnect", 0);
}

}  // extern "C"

// Forgets what the modules were doing (tests that reuse a process).
extern "C" void pos_reset_terminal(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // This also drops the sequence positions, so every script begins at its first item. The mutex
  // lives outside Terminal and can stay locked during the replacement.
  term() = Terminal{};
}

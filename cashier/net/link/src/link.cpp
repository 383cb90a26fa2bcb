// Links up and down: choosing a profile, the Wi-Fi, GPRS and Ethernet
// bring-up through libpos, the address wait and the take-down.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "conn_internal.h"
#include "kkt/clock.h"

namespace {

constexpr uint32_t kPollMs = 200;  // every wait polls at this pace
// Limit for the network attach alone; the dial-up and the address wait go by the profile's
// timeout.
constexpr int kAttachMs = 20000;
constexpr const char* kMux = "/var/mux0";
constexpr const char* kParams = "НЕПРАВИЛЬНЫЕ ПАРАМЕТРЫ СОЕДИНЕНИЯ";

int g_mode = 0;
// channel() points into this buffer, so the ppp calls work on whatever wnet_getmodinfo last stored
// here.
char g_modinfo[POS_MODINFO_SIZE];
// Conn_WaitAddress sets this and Conn_GetIfAddress reads it. It keeps its value after a take-down,
// so a direct call to Conn_GetIfAddress looks at the interface last waited for, or at eth0 before
// any wait.
const char* g_ifname = "eth0";
// Guards g_addr apart from the connection mutex, so that Conn_IfAddress and Conn_BindSocket need
// not wait for a long bring-up. Where both are held, the connection mutex is taken first; keep
// that order to avoid a deadlock.
std::mutex g_addr_mutex;
char g_addr[16];

const char* channel() { return g_modinfo + POS_MODINFO_CHANNEL; }

void refresh(ConnNotifier* ui) {
  if (ui != nullptr) ui->Refresh();
}

std::string name_utf8(const ConnRecord* rec) { return Conn_ToUtf8(conn::field(rec->wifi.ap, sizeof rec->wifi.ap)); }

// Accepts digits only, so signs, blanks and an empty text are refused. The upper limit is
// 2147483647, which lets callers cast to int32_t. On false *out is untouched: the caller's default
// survives.
bool parse_uint(const char* s, long* out) {
  if (s == nullptr || *s == '\0') return false;
  for (const char* p = s; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  errno = 0;
  long v = strtol(s, nullptr, 10);
  if (errno != 0 || v > 0x7FFFFFFF) return false;
  *out = v;
  return true;
}

// Fills the record from a profile (steps 6 to 8); 0 or -1 after the box.
int load_profile(ConnNotifier* ui, mxml_node_t* e, ConnRecord* rec) {
  // Cleared as a whole because load_text leaves a field alone when the attribute is absent or too
  // long; otherwise a password of the previous profile could remain in it.
  memset(rec, 0, sizeof *rec);
  rec->wifi.dhcp = 1;
  rec->timeout = 20;
  // the name is cut to 63 characters (the other fields over their limit are ignored)
  if (const char* n = conn::attr(e, "name")) conn::set_field(rec->name, sizeof rec->name, Conn_ToCp1251(n).substr(0, 63));
  const char* type = conn::attr(e, "type");
  if (type != nullptr && strcmp(type, "WIFI") == 0) {
    rec->type = CONN_WIFI;
    conn::load_text(e, "apn", rec->wifi.ap, sizeof rec->wifi.ap, 128);
    conn::load_text(e, "pass", rec->wifi.key, sizeof rec->wifi.key, 64);
    long sec = 7;
    // 7 stands for "unknown" and makes the bring-up look the mode up by a scan. "3" is kept as 3,
    // while "9", "x" and a missing attribute all become 7.
    if (!parse_uint(conn::attr(e, "sec"), &sec) || sec > 7) sec = 7;
    rec->wifi.security = static_cast<int32_t>(sec);
    rec->wifi.kind = 2;
    // A name over the limit ends here too, since load_text did not copy it.
    if (rec->wifi.ap[0] == '\0') {
      conn::error_box(ui, kParams);
      return CONN_ERR_PARAMS;
    }
  } else if (type != nullptr && strcmp(type, "GPRS") == 0) {
    rec->type = CONN_GPRS;
    conn::load_text(e, "apn", rec->gprs.apn, sizeof rec->gprs.apn, 48);
    conn::load_text(e, "login", rec->gprs.login, sizeof rec->gprs.login, 48);
    conn::load_text(e, "pass", rec->gprs.pass, sizeof rec->gprs.pass, 48);
    conn::load_text(e, "pin", rec->gprs.pin, sizeof rec->gprs.pin, 48);
    conn::load_text(e, "number", rec->gprs.number, sizeof rec->gprs.number, 48);
    long slot = 0;
    // Slots count from 0. With two slots "1" is taken, while "2" or an unreadable value leaves
    // slot 0.
    if (Conn_SimSlotCount() > 1 && parse_uint(conn::attr(e, "slot"), &slot) && slot < Conn_SimSlotCount())
      rec->gprs.slot = static_cast<uint8_t>(slot);
    // the APN and the number go inside the chat script's quotes
    if (!Conn_ApnIsSafe(rec->gprs.apn) || !Conn_NumberIsSafe(rec->gprs.number)) {
      conn::error_box(ui, kParams);
      return CONN_ERR_PARAMS;
    }
  } else if (type != nullptr && strcmp(type, "ETH1") == 0) {
    rec->type = CONN_ETH1;
  } else {
    // The type is compared exactly, so "wifi" in small letters lands here. The record's type is
    // still CONN_NONE, and the caller's take-down then touches no hardware.
    conn::error_box(ui, kParams);
    return CONN_ERR_PARAMS;
  }
  long t = 0;
  // a profile without a (readable) timeout keeps the 20 s set above
  if (parse_uint(conn::attr(e, "timeout"), &t)) rec->timeout = static_cast<int32_t>(t);
  long dhcp = 1;
  if (parse_uint(conn::attr(e, "dhcp"), &dhcp)) rec->wifi.dhcp = dhcp != 0 ? 1 : 0;
  conn::load_text(e, "ip", rec->wifi.ip, sizeof rec->wifi.ip, 16);
  conn::load_text(e, "mask", rec->wifi.mask, sizeof rec->wifi.mask, 16);
  conn::load_text(e, "gw", rec->wifi.gw, sizeof rec->wifi.gw, 16);
  conn::load_text(e, "dns", rec->wifi.dns, sizeof rec->wifi.dns, 16);
  return 0;
}

// The menu of profiles; the element or null.
mxml_node_t* choose_menu(ConnNotifier* ui, const std::vector<mxml_node_t*>& list) {
  if (list.empty()) {
    conn::error_box(ui, conn::format("В ФАЙЛЕ НАСТРОЕК НЕ НАЙДЕНО ОПИСАНИЙ СОЕДИНЕНИЙ (РАЗДЕЛ 'conn')\n%s",
                                     conn::settings().file).c_str());
    return nullptr;
  }
  // A single profile is taken without asking, which also makes this path usable without a
  // notifier; the menu below needs one.
  if (list.size() == 1) return list[0];
  std::vector<std::string> items = conn::menu_items(list);
  int sel = 0;
  int state = ui->Menu("ВЫБОР СОЕДИНЕНИЯ", items, &sel);
  // On a time-out the first profile is used, whatever item was marked, so a menu nobody answers
  // still leads to a connection attempt.
  if (state == 10) return list[0];
  if (state == 1 && sel >= 0 && static_cast<size_t>(sel) < list.size()) return list[static_cast<size_t>(sel)];
  return nullptr;
}

// Powers the module in two steps. The first fails only on a negative result, the second on
// anything but 0. The interactive flag changes the wording of the box, not the outcome.
int wifi_power_up(ConnNotifier* ui, bool interactive) {
  int r = wifi_power_control(1);
  if (r < 0) {
    conn::error_box(ui, interactive ? conn::format("WiFi модуль не открыт (не найден)\n(err = %i)\n", r).c_str()
                                    : conn::format("WiFi модуль не открыт (%i)\n\n%s", r, conn::code_text(r).c_str()).c_str());
    return CONN_ERR_NO_WIFI;
  }
  r = wifi_power_control_force(1);
  if (r != 0) {
    conn::error_box(ui, interactive ? conn::format("WiFi модуль не открыт (не найден)\n(err = %i)\n", r).c_str()
                                    : conn::format("WiFi модуль не открыт (%i)\n\n%s", r, conn::code_text(r).c_str()).c_str());
    return CONN_ERR_NO_WIFI;
  }
  return 0;
}

// The name stays in the bytes the scan gave, because it is compared byte for byte with the
// record's CP1251 name; it becomes UTF-8 only for the menu.
struct ScanEntry {
  std::string name;
  int32_t mode;
};

// Returns the library's count, so zero or a negative value reaches the caller as the reason, with
// the list left empty.
int scan(std::vector<ScanEntry>* out) {
  std::vector<char> list(POS_WIFI_SCAN_MAX * POS_WIFI_SCAN_ENTRY, 0);
  // In and out: the room in the list goes in, the number found comes back.
  int count = POS_WIFI_SCAN_MAX;
  wifi_scan_ssid(list.data(), &count);
  // Keeps the loop inside the buffer should more be reported than it can hold.
  if (count > POS_WIFI_SCAN_MAX) count = POS_WIFI_SCAN_MAX;
  for (int i = 0; i < count; ++i) {
    const char* e = list.data() + static_cast<size_t>(i) * POS_WIFI_SCAN_ENTRY;
    ScanEntry s;
    s.name = conn::field(e, POS_WIFI_SCAN_NAME);
    // The mode follows the name at an offset that need not suit an int32_t, hence memcpy and not a
    // cast pointer.
    memcpy(&s.mode, e + POS_WIFI_SCAN_NAME, sizeof s.mode);
    out->push_back(s);
  }
  return count;
}

// Settles the access point and its security mode first, then the key, then joins and waits for the
// address. The scan is skipped when the profile already gives both a name and a known mode.
int wifi_interactive(ConnNotifier* ui, ConnRecord* rec) {
  std::string ap = conn::field(rec->wifi.ap, sizeof rec->wifi.ap);
  if (ap.empty() || rec->wifi.security == 7) {
    std::vector<ScanEntry> list;
    int count = scan(&list);
    if (count <= 0) {
      conn::error_box(ui, conn::format("Не найдены WiFi AP\n(err = %i)", count).c_str());
      return CONN_ERR_NO_AP;
    }
    if (!ap.empty()) {
      bool found = false;
      for (auto& s : list) {
        if (s.name == ap) {
          // The first entry of that name wins, even when several access points share it.
          rec->wifi.security = s.mode;
          rec->wifi.kind = 2;
          found = true;
          break;
        }
      }
      if (!found) {
        conn::error_box(ui, conn::format("Не найдена WiFi AP\n%s", name_utf8(rec).c_str()).c_str());
        return CONN_ERR_AP_MISSING;
      }
    } else {
      if (ui == nullptr) return CONN_ERR_PARAMS;
      std::vector<std::string> items;
      for (auto& s : list) items.push_back(Conn_ToUtf8(s.name));
      int sel = 0;
      // Only OK counts here: a menu time-out is a cancel, unlike in the choice of profiles.
      if (ui->Menu("ВЫБОР WIFI ТОЧКИ", items, &sel) != 1) return CONN_ERR_CANCELLED;
      if (sel < 0 || static_cast<size_t>(sel) >= list.size()) {
        conn::error_box(ui, conn::format("Не найдена WiFi AP\n%s", name_utf8(rec).c_str()).c_str());
        return CONN_ERR_AP_MISSING;
      }
      conn::set_field(rec->wifi.ap, sizeof rec->wifi.ap, list[static_cast<size_t>(sel)].name);
      rec->wifi.security = list[static_cast<size_t>(sel)].mode;
      rec->wifi.kind = 2;
    }
  }
  // An open network (0) needs no key. For the others the form starts with an empty password, and
  // what is typed replaces the key from the profile.
  if (rec->wifi.security != 0) {
    if (ui == nullptr) return CONN_ERR_PARAMS;
    ConnForm f;
    f.values["name"] = name_utf8(rec);
    f.values["pass"] = "";
    int state = ui->Form(conn::form_file("dlg_conn_wifi_pass.xml").c_str(), &f);
    if (state <= 0) return CONN_ERR_CANCELLED;
    std::string key = Conn_ToCp1251(f.values["pass"]);
    // Cut after the conversion, where each character is one byte; cutting the UTF-8 text could
    // split a letter.
    if (key.size() > 63) key.resize(63);
    conn::set_field(rec->wifi.key, sizeof rec->wifi.key, key);
  } else {
    conn::progress_box(ui, conn::format("Cоединение с AP\n%s", name_utf8(rec).c_str()).c_str());
  }
  // The result is not used: Conn_JoinAp has its own boxes, and whether wlan0 gets an address
  // decides the outcome.
  Conn_JoinAp(ui, rec);
  return Conn_WaitAddress(ui, 4, rec);
}

}  // namespace

// ---- Wi-Fi -------------------------------------------------------------------

int Conn_JoinAp(ConnNotifier* ui, ConnRecord* rec) {
  std::string ap = name_utf8(rec);
  int r = wifi_connect_ssid(&rec->wifi);
  if (r == 0) return 0;
  // 0 means joined and 1 means still in progress, which leads on to the polling below. Other
  // values are returned to the caller as they are.
  if (r != 1) {
    conn::error_box(ui, conn::format("Ошибка соединения с AP\n%s\nerror %i", ap.c_str(), r).c_str());
    return r;
  }
  int status = 0;
  if (rec->timeout > 0) {
    // The cast comes before the multiplication, so a large timeout cannot overflow 32 bits. The
    // default of 20 s gives 20000 ms, about 100 polls of 200 ms.
    uint64_t deadline = kkt_now_ms() + static_cast<uint64_t>(rec->timeout) * 1000u;
    for (;;) {
      kkt_sleep_ms(kPollMs);
      refresh(ui);
      status = wifi_get_status();
      if (status == 1) return 0;
      // Tested after the status, so the status is read at least once and a join completed during
      // the last pause still counts.
      if (kkt_now_ms() >= deadline) break;
    }
    if (status != 0) conn::error_box(ui, conn::format("Ошибка соединения с AP\n%s\nerror %i", ap.c_str(), status).c_str());
    return -1;
  }
  if (ui == nullptr) return -1;  // a wait without end needs someone to end it
  std::string msg = conn::format("Cоединение с AP\n%s", ap.c_str());
  int last = 0;
  // The tick turns the Wi-Fi status into the form's answer: 0 redraws with the elapsed
  // milliseconds, 1 closes with OK, anything else closes as failed. The last status is kept
  // outside the tick for the code after the form.
  int state = ui->WaitForm(conn::form_file("dlg_conn_wait.xml").c_str(), &msg,
                           [&](uint64_t elapsed, std::string* m) {  // Conn_WifiWaitTimer
                             last = wifi_get_status();
                             if (last == 0) {
                               *m = conn::format("Cоединение с AP\n%s\n%lu", ap.c_str(),
                                                 static_cast<unsigned long>(elapsed));
                               return 2;
                             }
                             return last == 1 ? 1 : -1;
                           });
  // A join seen by the last tick counts even if the form reports another ending.
  if (state == 1 || last == 1) return 0;
  conn::error_box(ui, conn::format("Ошибка соединения с AP\n%s\nerror %i", ap.c_str(), last).c_str());
  return -1;
}

// A non-zero mode hands over to the interactive variant, which may ask for the access point and
// the key. The plain path asks nothing and works from the profile and, if need be, a scan.
int Conn_ConnectWifi(ConnNotifier* ui, ConnRecord* rec) {
  conn::progress_box(ui, "Инициализация соединения с точкой доступа WIFI");
  if (Conn_GetMode() != 0) {
    int r = wifi_power_up(ui, true);
    return r != 0 ? r : wifi_interactive(ui, rec);
  }
  int r = wifi_power_up(ui, false);
  if (r != 0) return r;
  int result = 0;
  // Modes 0 to 6 are taken from the profile as known; 7 and values out of range are looked up by
  // the access point's name.
  if (rec->wifi.security == 7 || rec->wifi.security < 0 || rec->wifi.security > 7) {
    std::vector<ScanEntry> list;
    int count = scan(&list);
    std::string ap = conn::field(rec->wifi.ap, sizeof rec->wifi.ap);
    if (count <= 0) {
      conn::error_box(ui, conn::format("Не найдены WiFi AP (%i)\n\n%s", count, conn::code_text(count).c_str()).c_str());
      result = CONN_ERR_NO_AP;
    } else if (ap.empty()) {
      conn::error_box(ui, "APN не задано в параметрах соединения");
      result = CONN_ERR_PARAMS;
    } else {
      // Assumed missing until an entry matches; the match clears the code.
      result = CONN_ERR_AP_MISSING;
      for (auto& s : list) {
        if (s.name == ap) {
          rec->wifi.security = s.mode;
          rec->wifi.kind = 2;
          result = 0;
          break;
        }
      }
      if (result != 0) conn::error_box(ui, conn::format("Не найдена WiFi AP\n%s", name_utf8(rec).c_str()).c_str());
    }
  }
  conn::progress_box(ui, conn::format("Соединяемся с AP\n%s", name_utf8(rec).c_str()).c_str());
  Conn_JoinAp(ui, rec);  // tried once whatever the scan gave
  // A failed lookup keeps its own code and skips the address wait, however the join above went.
  if (result != 0) return result;
  return Conn_WaitAddress(ui, 4, rec);
}

// ---- GPRS --------------------------------------------------------------------

int Conn_ModemPowerOn() {
  int r = wnet_power_on();
  if (r != 0) return r;
  // Runs only once the power is on. If it fails the modem stays powered, and the caller has to
  // call Conn_ModemPowerOff, as Conn_ConnectGprs does.
  return wnet_init(kMux);
}

// Undoes the bring-up from the top: the data channel, the multiplexer, then the power. It also
// runs after a partial start, and a second time when take_down_locked follows a failed bring-up,
// so the results are ignored.
void Conn_ModemPowerOff() {
  ppp_close(channel());
  ppp_close(kMux);
  wnet_power_down();
}

// Builds pairs of expected text and reply for the dial-up. The APN and the number are inserted
// unescaped, which is why load_profile checks them first. An APN "internet" and a number "*99#"
// give 'AT+CGDCONT=1,"IP","internet"' and 'ATDT*99#'.
std::string Conn_WriteChatScript(const ConnRecord* rec) {
  std::string s =
      "ABORT 'NO CARRIER'\nABORT 'NO DIALTONE'\nABORT 'ERROR'\nABORT 'NO ANSWER'\nABORT 'BUSY'\n"
      "ABORT 'Invalid Login'\nABORT 'Login incorrect'\n";
  s += conn::format("TIMEOUT '%d' \n", rec->timeout);
  s += "'' 'ATZ' \n";
  s += conn::format("'OK' 'AT+CGDCONT=1,\"IP\",\"%s\"'\n", conn::field(rec->gprs.apn, sizeof rec->gprs.apn).c_str());
  s += conn::format("'OK' 'ATDT%s'\n", conn::field(rec->gprs.number, sizeof rec->gprs.number).c_str());
  s += "'CONNECT' ''\n";
  return s;
}

int Conn_ConnectGprs(ConnNotifier* ui, ConnRecord* rec) {
  // Read once, so a change of mode during the bring-up cannot mix the two variants.
  const bool interactive = Conn_GetMode() != 0;
  conn::progress_box(ui, "Инициализация соединения с оператором связи GPRS/GSM");
  // Cleared before the power-on because the failure path closes channel(), which must not still
  // name the channel of an earlier link.
  memset(g_modinfo, 0, sizeof g_modinfo);
  int r = Conn_ModemPowerOn();
  if (r != 0) {
    Conn_ModemPowerOff();
    conn::error_box(ui, conn::format("GPRS модуль не открыт (%i)\n\n%s", r, conn::code_text(r).c_str()).c_str());
    return CONN_ERR_NO_MODEM;
  }
  // attach: polled at the waits' pace, not in a busy loop
  uint64_t start = kkt_now_ms();
  for (;;) {
    r = wnet_set_attached(1);
    if (r == 0) break;
    // Checked after an attempt, so at least one is made; the total can run over 20 s by a pause
    // and the length of the call.
    if (kkt_now_ms() - start > static_cast<uint64_t>(kAttachMs)) {
      conn::error_box(ui, conn::format("GPRS модуль не открыт (%i)\n\n%s", r, conn::code_text(r).c_str()).c_str());
      // The modem is still on at this point. Under Conn_Connect, take_down_locked powers it off,
      // since the record's type is already CONN_GPRS.
      return CONN_ERR_NOT_ATTACHED;
    }
    kkt_sleep_ms(kPollMs);
    refresh(ui);
  }
  unsigned slot = rec->gprs.slot;
  r = wnet_select_sim(static_cast<int>(slot));
  if (r < 0) {
    // the modem is off now: nothing after this can bring the link up
    Conn_ModemPowerOff();
    // Slots are shown from 1: slot 0 appears as SIM1.
    conn::error_box(ui, conn::format("Ошибка выбора слота SIM%u (%i)\n\n%s", slot + 1, r, conn::code_text(r).c_str()).c_str());
    return interactive ? CONN_ERR_PPP : CONN_ERR_NOT_ATTACHED;
  }
  r = wnet_checksim();
  // Only a missing card stops the bring-up here; any other answer goes on to the dial-up.
  if (r == POS_WNET_NO_SIM) {
    Conn_ModemPowerOff();
    conn::error_box(ui, conn::format("Отсуствует SIM карта в слоте %u (%i)\n\n%s", slot + 1, r, conn::code_text(r).c_str()).c_str());
    return CONN_ERR_NOT_ATTACHED;
  }
  memset(g_modinfo, 0, sizeof g_modinfo);
  wnet_getmodinfo(g_modinfo);
  // Ends the text inside the buffer whatever the library wrote, so that channel() can be used as a
  // C string.
  g_modinfo[sizeof g_modinfo - 1] = '\0';

  conn::progress_box(ui, "Соединяемся с провайдером");
  std::string chat = Conn_WriteChatScript(rec);
  std::string login = conn::field(rec->gprs.login, sizeof rec->gprs.login);
  std::string pass = conn::field(rec->gprs.pass, sizeof rec->gprs.pass);
  r = ppp_open(channel(), chat.c_str(), login.c_str(), pass.c_str(), 0x408, rec->timeout);
  if (r != 0) {
    // The dial-up has not finished yet, so it is polled up to the timeout. A timeout of 0 allows
    // no poll at all, and the result of ppp_open is then reported at once.
    uint64_t deadline = kkt_now_ms() + static_cast<uint64_t>(rec->timeout > 0 ? rec->timeout : 0) * 1000u;
    int last = r;
    bool up = false;
    while (kkt_now_ms() < deadline) {
      kkt_sleep_ms(kPollMs);
      refresh(ui);
      // An error does not end the polling; a later 0 before the deadline still counts as success.
      last = ppp_check(channel());
      if (last == 0) {
        up = true;
        break;
      }
    }
    if (!up) {
      // The "still connecting" state is shown as -1001; the second box of the interactive mode
      // gives the raw value.
      int shown = last == POS_PPP_CONNECTING ? -1001 : last;
      conn::error_box(ui, conn::format("Ошибка соединения с провайдером (%i)\n\n%s", shown, conn::code_text(shown).c_str()).c_str());
      if (interactive) conn::error_box(ui, conn::format("Ошибка соединения с провайдером\nerror %i", last).c_str());
      return CONN_ERR_PPP;
    }
    if (!interactive) ppp_set_dns(1);
  }
  if (interactive && ui != nullptr) {
    std::string msg = "Соединяемся с мобильной сетью";
    // The tick polls the link: 0 sets the DNS and closes with OK, "still connecting" redraws with
    // the elapsed time, anything else closes as failed.
    int state = ui->WaitForm(conn::form_file("dlg_conn_wait.xml").c_str(), &msg,
                             [](uint64_t elapsed, std::string* m) {  // Conn_GprsWaitTimer
                               int c = ppp_check(channel());
                               if (c == 0) {
                                 ppp_set_dns(1);
                                 return 1;
                               }
                               if (c == POS_PPP_CONNECTING) {
                                 *m = conn::format("Соединяемся с мобильной сетью\n%lu", static_cast<unsigned long>(elapsed));
                                 return 2;
                               }
                               return -1;
                             });
    if (state == -1) return CONN_ERR_PPP;  // the link failed: never reported as up
    if (state != 0) return 0;
  }
  return Conn_WaitAddress(ui, 3, rec);
}

// ---- addresses ---------------------------------------------------------------

const char* Conn_IfAddress() {
  // Each thread has its own copy, so the pointer stays valid after the lock is released. The next
  // call in the same thread overwrites the text.
  static thread_local char copy[16];
  std::lock_guard<std::mutex> lock(g_addr_mutex);
  memcpy(copy, g_addr, sizeof copy);
  return copy;
}

// Looks once at the current interface, which must be up and running and have a usable address.
// g_addr is written only on success; a failed look leaves the earlier address in place.
int Conn_GetIfAddress() {
  ifreq req{};
  if (netif_get_flags(g_ifname, &req) != 0) return -1;
  if ((req.ifr_flags & IFF_UP) == 0 || (req.ifr_flags & IFF_RUNNING) == 0) return -1;
  ifreq a{};
  if (netif_get_ipaddr(g_ifname, &a) != 0 && errno != EADDRNOTAVAIL) return -1;
  const auto* sin = reinterpret_cast<const sockaddr_in*>(&a.ifr_addr);
  if (sin->sin_addr.s_addr == htonl(INADDR_ANY) || sin->sin_addr.s_addr == htonl(INADDR_BROADCAST)) return -1;
  char buf[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf) == nullptr) return -1;
  std::lock_guard<std::mutex> lock(g_addr_mutex);
  conn::set_field(g_addr, sizeof g_addr, buf);
  return 0;
}

// Success is decided by the interface having an address, not by the state of the link. The code
// picks the interface and the extra polling that goes with it.
int Conn_WaitAddress(ConnNotifier* ui, int code, ConnRecord* rec) {
  conn::progress_box(ui, "Получение адреса (DHCP)");
  switch (code) {
    case 1: case 2: g_ifname = "eth0"; break;
    case 3: g_ifname = "ppp0"; break;
    case 4: g_ifname = "wlan0"; break;
    default: return CONN_ERR_PARAMS;
  }
  // An address already there ends the wait before any pause or link check.
  if (Conn_GetIfAddress() == 0) return 0;
  // Returns the link's status for the error text only. For PPP it also sets the DNS whenever the
  // link is found up. Ethernet has no status to ask for and gives -1.
  auto poll = [code]() {
    int last = -1;
    if (code == 3) {
      last = ppp_check(channel());
      if (last == 0) ppp_set_dns(1);
    } else if (code == 4) {
      last = wifi_get_status();
    }
    return last;
  };
  if (rec->timeout > 0) {
    uint64_t deadline = kkt_now_ms() + static_cast<uint64_t>(rec->timeout) * 1000u;
    int last = -1;
    for (;;) {
      kkt_sleep_ms(kPollMs);
      last = poll();
      refresh(ui);
      if (Conn_GetIfAddress() == 0) return 0;
      // The address is looked for before the deadline is tested, so one that arrives during the
      // last pause is accepted.
      if (kkt_now_ms() >= deadline) break;
    }
    conn::error_box(ui, conn::format("Ошибка CheckDHCP\nerror %i", last).c_str());
    return CONN_ERR_NO_ADDRESS;
  }
  // With a timeout of 0 only the user can end the wait, so there has to be a notifier.
  if (ui == nullptr) return CONN_ERR_PARAMS;
  std::string msg = "Получение адреса (DHCP)";
  int state = ui->WaitForm(conn::form_file("dlg_conn_wait.xml").c_str(), &msg,
                           [&](uint64_t elapsed, std::string* m) {  // Conn_AddressWaitTimer
                             poll();
                             if (Conn_GetIfAddress() == 0) return 1;
                             *m = conn::format("Получение адреса (DHCP)\n%lu", static_cast<unsigned long>(elapsed));
                             return 2;
                           });
  if (state == 1) return 0;
  // One more look after the form was closed: an address that came meanwhile counts as success and
  // not as a cancel.
  return Conn_GetIfAddress() == 0 ? 0 : CONN_ERR_CANCELLED;
}

int Conn_BindSocket(int sock, int port) {
  (void)port;  // the peer's port: binding it locally fails or, on loopback, meets itself
  std::string addr = Conn_IfAddress();
  // The text is empty until an address has been found, and again after a take-down.
  if (addr.empty()) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = 0;
  if (inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1) return -1;
  return bind(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

// ---- connect and take down -----------------------------------------------------

void conn::take_down_locked() {
  // The caller holds the connection mutex. The type says which hardware to switch off, so it is
  // read before the record is cleared; Ethernet has nothing to switch off. The name of the last
  // profile is kept.
  ConnRecord* rec = Conn_Record();
  if (rec->type == CONN_WIFI) {
    wifi_disconnect();
    wifi_power_control(0);
  } else if (rec->type == CONN_GPRS) {
    Conn_ModemPowerOff();
  }
  memset(rec, 0, sizeof *rec);
  std::lock_guard<std::mutex> lock(g_addr_mutex);
  memset(g_addr, 0, sizeof g_addr);
}

namespace {

// Conn_Connect under the connection mutex.
int connect_locked(ConnNotifier* ui, const char* name) {
  // Finds the profile, replaces a link that is up if it belongs to another one, fills the record
  // and starts the bring-up for its type. It leaves either a working link with the record filled,
  // or no link with the record cleared.
  mxml_node_t* root = conn::tree();
  mxml_node_t* section = root != nullptr ? conn::by_path(root, conn::settings().section) : nullptr;
  std::vector<mxml_node_t*> list = conn::profiles(section);
  ConnRecord* rec = Conn_Record();
  // With a single profile a link that is up can only be that one, so the call succeeds whatever
  // name was asked for.
  if (rec->type != CONN_NONE && list.size() == 1) {
    conn::set_last_name(rec->name);
    return 0;
  }
  if (root == nullptr) {
    conn::error_box(ui, conn::format("ФАЙЛ НАСТРОЕК НЕ НАЙДЕН ИЛИ ИСПОРЧЕН\n%s", conn::settings().file).c_str());
    return CONN_ERR_PARAMS;
  }
  if (section == nullptr) {
    conn::error_box(ui, conn::format("НЕ НАЙДЕН РАЗДЕЛ 'connections' В ФАЙЛЕ НАСТРОЕК\n%s", conn::settings().file).c_str());
    return CONN_ERR_PARAMS;
  }
  mxml_node_t* chosen = nullptr;
  if (name != nullptr) {
    for (mxml_node_t* e : list) {
      const char* n = conn::attr(e, "name");
      // Letter case matters here, and the first profile of that name is taken.
      if (n != nullptr && strcmp(n, name) == 0) {
        chosen = e;
        break;
      }
    }
  }
  // A name that matches nothing is treated like no name: the user chooses, or without a notifier
  // the first profile is used.
  if (chosen == nullptr) {
    if (ui != nullptr) {
      chosen = choose_menu(ui, list);
    } else if (!list.empty()) {
      chosen = list[0];
    }
  }
  if (chosen == nullptr) return CONN_ERR_PARAMS;

  if (rec->type != CONN_NONE) {
    // the profile that is up stays up; another one takes its place
    std::string up = Conn_ToUtf8(rec->name);
    const char* n = conn::attr(chosen, "name");
    if (n != nullptr && up == n) {
      conn::set_last_name(rec->name);
      return 0;
    }
    // Has to come before load_profile, which zeroes the record and with it the type that tells the
    // take-down what to switch off.
    conn::take_down_locked();
  }

  int r = load_profile(ui, chosen, rec);
  if (r == 0) {
    switch (rec->type) {
      case CONN_WIFI: r = Conn_ConnectWifi(ui, rec); break;
      case CONN_GPRS: r = Conn_ConnectGprs(ui, rec); break;
      // Only CONN_ETH1 gets here: there is nothing to dial or join, just the address of eth0 to
      // wait for.
      default: r = Conn_WaitAddress(ui, 2, rec); break;
    }
  }
  if (r == 0) {
    conn::set_last_name(rec->name);
    return 0;
  }
  // Load_profile has set the type before any link was up. Clearing it on failure keeps the rule
  // that a non-zero type means a live link, and powers off a half-started module.
  conn::take_down_locked();
  return r;
}

}  // namespace

int Conn_Connect(ConnNotifier* ui, const char* name) {
  // Held through the whole bring-up, menus and waits included. The mutex is not recursive, so a
  // notifier called from here must not call Conn_Connect, Conn_Disconnect or Conn_OpenOfd.
  std::lock_guard<std::mutex> lock(conn::mutex());
  return connect_locked(ui, name);
}

void Conn_Disconnect() {
  std::lock_guard<std::mutex> lock(conn::mutex());
  conn::take_down_locked();
}

int Conn_OpenOfd(ConnNotifier* ui) {
  // checked and connected under one lock: a link another thread brings up in
  // between is never taken for this caller's own (and taken down by its release)
  std::lock_guard<std::mutex> lock(conn::mutex());
  // 1 tells Conn_Release that the link belongs to someone else and must stay up.
  if (Conn_IsActive()) return 1;
  mxml_node_t* root = conn::tree();
  mxml_node_t* ofd = root != nullptr ? conn::by_path(root, conn::settings().ofd) : nullptr;
  const char* name = ofd != nullptr ? conn::attr(ofd, "name") : nullptr;
  // Copied because the attribute's text belongs to the settings tree; a profile without a name is
  // kept apart as null.
  std::string copy = name != nullptr ? name : "";
  return connect_locked(ui, name != nullptr ? copy.c_str() : nullptr) == 0 ? 0 : -1;
}

void Conn_Release(int open_result) {
  // Only 0 means that the caller brought the link up itself; after 1 or -1 nothing is taken down.
  if (open_result == 0) Conn_Disconnect();
}

namespace {
// Works on CP1251 bytes without the locale. Latin letters and А to Я move up by 32, for example
// 0xC0 to 0xE0. Ё lies outside that range and is mapped on its own, from 0xA8 to 0xB8. Null gives
// an empty text.
std::string lower_cp1251(const char* utf8) {
  std::string s = Conn_ToCp1251(utf8 != nullptr ? utf8 : "");
  for (char& ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    else if (c >= 0xC0 && c <= 0xDF) c = static_cast<unsigned char>(c + 32);
    else if (c == 0xA8) c = 0xB8;
    ch = static_cast<char>(c);
  }
  return s;
}
}  // namespace

int Conn_StartupAttach(ConnNotifier* ui) {
  mxml_node_t* root = conn::tree();
  if (root == nullptr) return 0;
  mxml_node_t* shift = conn::by_path(root, conn::settings().shift_settings);
  const char* init = shift != nullptr ? conn::attr(shift, "initgprs") : nullptr;
  // A missing attribute lets the attach go on. Text that does not start with a number reads as 0
  // and switches it off.
  if (init != nullptr && strtol(init, nullptr, 10) == 0) return 0;
  mxml_node_t* ofd = conn::by_path(root, conn::settings().ofd);
  const char* wanted = ofd != nullptr ? conn::attr(ofd, "name") : nullptr;
  mxml_node_t* section = conn::by_path(root, conn::settings().section);
  mxml_node_t* first = nullptr;
  mxml_node_t* named = nullptr;
  for (mxml_node_t* c = section != nullptr ? mxmlGetFirstChild(section) : nullptr; c != nullptr; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT || lower_cp1251(mxmlGetElement(c)) != "conn") continue;
    const char* n = conn::attr(c, "name");
    const char* t = conn::attr(c, "type");
    // A profile without a name is passed over, since Conn_Connect below finds it by name.
    if (n == nullptr || t == nullptr || lower_cp1251(t) != "gprs") continue;
    if (first == nullptr) first = c;
    // The first profile with the wanted name is kept; later ones of the same name do not replace
    // it.
    if (wanted != nullptr && named == nullptr && lower_cp1251(n) == lower_cp1251(wanted)) named = c;
  }
  mxml_node_t* chosen = named != nullptr ? named : first;
  if (chosen == nullptr) return 0;
  if (ui != nullptr) ui->MessageBox("ПОДОЖДИТЕ", "ИНИЦИАЛИЗАЦИЯ GPRS", 4);
  // the element's own spelling, so the exact match of Conn_Connect finds it
  std::string name = conn::attr(chosen, "name");
  Conn_Connect(nullptr, name.c_str());
  // Takes down whatever link is up at this moment, so the function must run before any other code
  // relies on one.
  Conn_Disconnect();
  return 1;
}

void Conn_SetMode(int mode) { g_mode = mode; }
int Conn_GetMode() { return g_mode; }

void Conn_Reset() {
  std::lock_guard<std::mutex> lock(conn::mutex());
  // Only memory is cleared and no hardware is switched off. Disconnect a live link first, because
  // the type that tells what to power down is lost here.
  memset(Conn_Record(), 0, sizeof(ConnRecord));
  conn::set_last_name("");
  g_mode = 0;
  memset(g_modinfo, 0, sizeof g_modinfo);
  std::lock_guard<std::mutex> l2(g_addr_mutex);
  memset(g_addr, 0, sizeof g_addr);
}

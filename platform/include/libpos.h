// libpos: the terminal's platform library.
//
// On the terminal this is the maker's closed library; here it is the project's
// own stand-in, which behaves as the callers see the real one and keeps what
// the "hardware" did inside the device root (KKT_ROOT) so that tests and people
// can look at it:
//   /dev/printer0          must exist for printer_open to succeed
//   /dev/printer0.ctl      printer control, lines "key=value":
//                            status=0x04       status bits printer_get_status reports
//                            max_write=N       a write takes at most N bytes (0: all)
//                            zero_writes=N     the first N writes of a job take nothing
//                            stuck=1           every write takes nothing
//   /var/printer/job-NNNN.rows   the dot rows of a job, 48 bytes a row
//   /var/printer/job-NNNN.png    the same job as a picture (written at close)
//   /etc/pos.conf          settings "key=value": serial, machine, status_bar_height
//   /etc/terminal.ctl      the modem, PPP, Wi-Fi, USSD and interfaces: each
//                          call's results, read again at every call (README,
//                          "The scriptable terminal")
//   /var/pos/events.log    beeps, back-light, clock, reboot and update requests,
//                          and every modem, PPP, Wi-Fi and interface call with
//                          its arguments and result (passwords and keys by
//                          length only)
//   /var/pos/clock.offset  seconds the terminal clock runs ahead of the host's
//                          (set by sys_set_time, read by pos_time)
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "kkt/widths.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ifreq;

// ---- receipt printer -------------------------------------------------------
#define POS_PRINTER_DOTS 384
#define POS_PRINTER_ROW_BYTES 48

#define PRN_STATUS_BUSY 0x01
#define PRN_STATUS_NOT_READY 0x02
#define PRN_STATUS_PAPER_OUT 0x04
#define PRN_STATUS_FAULT_MASK 0xF8
#define PRN_STATUS_BUSY2 0x100
#define PRN_STATUS_BUSY3 0x200

// Opens the printer device (flags as for open(2)); a descriptor or -1.
int printer_open(const char* device, int flags);
// Fills *status with the printer's status bits; 0, or -1 for a bad descriptor.
int printer_get_status(int fd, int* status);
// Takes dot rows of 48 bytes (384 dots, most significant bit leftmost, 1 black);
// returns the number of bytes taken (0 when the printer took nothing), -1 on a
// bad descriptor.
int printer_write(int fd, const void* rows, int len);
// Ends the job.
int printer_close(int fd);

// ---- system ---------------------------------------------------------------
// Copies the NUL-terminated serial number into buf (at most size bytes); returns buf.
char* sys_get_sn(char* buf, int size);
// Looks up a hardware fact ("machine": the terminal model). value and extra,
// when not NULL, each receive at most POS_HWCONFIG_LEN bytes with the NUL.
#define POS_HWCONFIG_LEN 64
int sys_get_hardware_config(const char* key, char* value, char* extra);
// Height in pixels of the platform's status bar above the UI.
int sys_get_status_bar_height(void);
int sys_backlight_set_time(int value);
int beep(int frequency, int duration_ms);
// Line settings of a serial port: speed, data bits, parity ('n','e','o'),
// stop bits, flow control ('n' none, 'h' hardware, 's' software).
int tty_property_config(int fd, int baud, int databits, char parity, int stopbits, char flow);
// Sets the terminal clock (the stand-in records the request only).
int sys_set_time(const struct tm* tm);
// The terminal's time: the host's time plus the offset sys_set_time keeps.
time_t pos_time(void);
// Restarts the terminal: does not return.
void sys_reboot(void) __attribute__((noreturn));
// Installs an application package; 0 or 0xFF00 on success.
int sys_software_update(const char* package);

// ---- mobile modem (0 is success) ---------------------------------------
#define POS_MODINFO_SIZE 452
#define POS_MODINFO_CHANNEL 193
#define POS_WNET_NO_SIM (-4010)
int wnet_init(const char* device);
int wnet_power_on(void);
int wnet_power_down(void);
int wnet_select_sim(int slot);
int wnet_checksim(void);
int wnet_getmodinfo(void* info);
int wnet_set_attached(int attach);
int wnet_ussd_cmd(int mode, const char* request, int dcs, int* status, char* answer, int* coding);

// ---- PPP and network interfaces -----------------------------------------
#define POS_PPP_CONNECTING 1032
int ppp_open(const char* channel, const char* chat, const char* user, const char* password,
             int flags, int timeout_s);
int ppp_check(const char* channel);
int ppp_set_dns(int on);
int ppp_close(const char* channel);
int netif_get_flags(const char* ifname, struct ifreq* req);
int netif_get_ipaddr(const char* ifname, struct ifreq* req);

// ---- Wi-Fi ----------------------------------------------------------------
#define POS_WIFI_SCAN_ENTRY 128
#define POS_WIFI_SCAN_NAME 124
#define POS_WIFI_SCAN_MAX 20
// The block wifi_connect_ssid reads (the Wi-Fi part of the application's
// connection record); 480 bytes, naturally aligned.
struct pos_wifi_block {
  uint8_t reserved[3];
  int8_t dhcp;       // 1 DHCP, 0 static addresses
  int32_t kind;      // connect kind (2: a named access point)
  int32_t security;  // 0..6, 7 unknown
  char ap[132];      // access point name, NUL-terminated
  char key[256];
  char ip[16];
  char gw[16];
  char mask[16];
  char dns[16];
  uint8_t reserved2[16];
};
#ifdef __cplusplus
static_assert(sizeof(pos_wifi_block) == 480, "Wi-Fi block layout");
#else
_Static_assert(sizeof(struct pos_wifi_block) == 480, "Wi-Fi block layout");
#endif
int wifi_power_control(int on);
int wifi_power_control_force(int on);
int wifi_scan_ssid(void* list, int* count);
int wifi_connect_ssid(const void* block);
int wifi_get_status(void);
int wifi_disconnect(void);

// ---- stand-in only -------------------------------------------------------------
// Powers every module of the stand-in down and forgets its sequences' places
// (the state a terminal has after a restart); for tests in one process.
void pos_reset_terminal(void);

#ifdef __cplusplus
}
#endif

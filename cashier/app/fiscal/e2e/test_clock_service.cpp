// The clocks against the real service: the terminal aligned to the
// controller only beyond 5 minutes, the rights rule of the date/time dialog,
// the controller's one refusal of a far move (main error 8) and the 24-hour
// shift warning.
#include <gtest/gtest.h>

#include "fiscal_e2e.h"

using namespace fre2e;

namespace {

time_t g_offset = 0;
time_t Shifted() { return time(nullptr) + g_offset; }

class ClockThroughService : public FiscalLayer {
 protected:
  void TearDown() override {
    FR_SetWallClockSource(nullptr);
    g_offset = 0;
    FiscalLayer::TearDown();
  }
  // The terminal's clock off the controller's by some seconds, at the start
  // of a minute's first half (both clocks read in the same minute).
  static void TerminalOff(time_t seconds) {
    while (time(nullptr) % 60 > 40) kkt_sleep_ms(500);
    g_offset = seconds;
    FR_SetWallClockSource(Shifted);
  }
  static void Texts(time_t t, char* date, char* hm) {
    struct tm tm;
    localtime_r(&t, &tm);
    char b[32];
    snprintf(b, sizeof b, "%02d%02d%02d%02d%02d", tm.tm_mday % 100, (tm.tm_mon + 1) % 100, tm.tm_year % 100,
             tm.tm_hour % 100, tm.tm_min % 100);
    memcpy(date, b, 6);
    date[6] = 0;
    memcpy(hm, b + 6, 4);
    hm[4] = 0;
  }
};

TEST_F(ClockThroughService, TheTerminalIsSetOnlyBeyondFiveMinutes) {
  frtest::RecordingNotifier ui;
  int dialogs = 0;
  ui.dateTime = [&](FrDateTimeForm*) { return ++dialogs, 0; };
  TerminalOff(-300);
  EXPECT_EQ(FR_SyncTerminalClock(&ui), 5);
  EXPECT_EQ(SetTimeEvents(), 0);
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(ui.Shown().empty());

  TerminalOff(-360);
  EXPECT_EQ(FR_SyncTerminalClock(&ui), 6);
  EXPECT_EQ(SetTimeEvents(), 1);
  EXPECT_EQ(dialogs, 1);
  auto shown = ui.Shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].style, 0);  // the beeping notice
  EXPECT_NE(shown[0].text.find("ВРЕМЯ ТЕРМИНАЛА СИНХРОНИЗИРОВАНО"), std::string::npos);
  // Set to the controller's time (the real clock), seconds 2.
  char date[8], hm[8];
  Texts(time(nullptr), date, hm);
  std::string log = root.read_file("/var/pos/events.log");
  char want[64];
  snprintf(want, sizeof want, "set_time 20%.2s-%.2s-%.2s %.2s:%.2s:02", date + 4, date + 2, date, hm, hm + 2);
  EXPECT_NE(log.find(want), std::string::npos) << log;
}

// A non-administrator may move the clock by 47:59, not by 48:00; the
// controller refuses the far move once (main error 8) and takes it the
// second time; the terminal is set only then.
TEST_F(ClockThroughService, NonAdministratorMoves4759Not4800WithOneRetry) {
  env.rights = 0x0001;
  frtest::RecordingNotifier ui;
  time_t target = 0;
  ui.dateTime = [&](FrDateTimeForm* f) {
    Texts(target, f->date, f->time);
    return 1;
  };
  while (time(nullptr) % 60 > 40) kkt_sleep_ms(500);
  target = time(nullptr) + 48 * 3600;
  FR_SetDateTime(&ui);
  EXPECT_EQ(port.Count(0x42), 0);
  EXPECT_EQ(SetTimeEvents(), 0);
  auto shown = ui.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find("МОЖЕТ ТОЛЬКО АДМИНИСТРАТОР"), std::string::npos) << shown[0].text;

  ui.boxes.clear();
  target = time(nullptr) + 48 * 3600 - 60;
  FR_SetDateTime(&ui);
  EXPECT_EQ(port.Count(0x42), 2) << "one retry after main error 8";
  EXPECT_EQ(SetTimeEvents(), 1);
  EXPECT_TRUE(ui.Shown().empty()) << ui.Shown()[0].text;
}

// A clock the controller refuses leaves the terminal's alone.
TEST_F(ClockThroughService, ARefusedTimeLeavesTheTerminalClock) {
  frtest::RecordingNotifier ui;
  char date[8], hm[8];
  Texts(time(nullptr) - 3 * 86400, date, hm);  // before the last document
  FR_SetClock(&ui, date, hm);
  EXPECT_EQ(SetTimeEvents(), 0);
  auto shown = ui.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text.find("Ошибка выполнения команды 42:"), 0u) << shown[0].text;
}

TEST_F(ClockThroughService, AShiftOf1431MinutesGivesTheWarning) {
  frtest::RecordingNotifier ui;
  FrShiftInfo* s = FR_GetShiftInfo();
  s->dateFlag = 1;
  while (time(nullptr) % 60 > 40) kkt_sleep_ms(500);
  Texts(time(nullptr) - 1430 * 60, s->date, s->time);
  EXPECT_EQ(FR_CheckShiftDuration(&ui), 0);
  EXPECT_TRUE(ui.Shown().empty());
  Texts(time(nullptr) - 1431 * 60, s->date, s->time);
  EXPECT_EQ(FR_CheckShiftDuration(&ui), 1);
  auto shown = ui.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].style, FR_BOX_NOTICE);
  EXPECT_NE(shown[0].text.find("ПРЕВЫСИЛА 24 ЧАСА"), std::string::npos);
}

}  // namespace

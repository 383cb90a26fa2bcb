// The clock arithmetic and the date check.
#include <gtest/gtest.h>

#include "fr_testkit.h"
#include "kkt_test.h"

namespace {

TEST(FrMinutes, EarlierLeapDaysCountAndMonthsAreChecked) {
  // Across the year end after a leap year: 4 minutes, not 1436.
  EXPECT_EQ(MinutesBetween("311224", "2358", "010125", "0002"), 4);
  // One minute to midnight plus the 1440 of 29 February.
  EXPECT_EQ(MinutesBetween("280224", "2359", "010324", "0000"), 1441);  // 29.02.2024 between
  EXPECT_EQ(MinutesBetween("280223", "2359", "010323", "0000"), 1);
  // 2000 is itself a leap year, so its whole length is 366 days.
  EXPECT_EQ(MinutesBetween("010100", "0000", "010101", "0000"), 366 * 1440);
  // The first day already counts as one, so the start of 2000 is 1440 and not 0; the offset
  // cancels out in differences.
  EXPECT_EQ(MinutesSince2000(0, 1, 1, 0, 0), 1440);
  // Months 13 and 00 are refused with -1 rather than rolled into a neighbouring year.
  EXPECT_EQ(MinutesBetween("011300", "0000", "010100", "0000"), -1);
  EXPECT_EQ(MinutesBetween("010000", "0000", "010100", "0000"), -1);
}

TEST(FrDateCheck, RealMonthLengths) {
  EXPECT_FALSE(FR_DateIsValid(31, 4, 2025));
  EXPECT_FALSE(FR_DateIsValid(29, 2, 2023));
  EXPECT_TRUE(FR_DateIsValid(29, 2, 2024));
  EXPECT_FALSE(FR_DateIsValid(30, 2, 2024));
  EXPECT_TRUE(FR_DateIsValid(31, 12, 2025));
  EXPECT_FALSE(FR_DateIsValid(0, 1, 2025));
  EXPECT_FALSE(FR_DateIsValid(1, 13, 2025));
  // Century years are leap only when divisible by 400, so 2000 has a 29 February and 2100 has
  // none.
  EXPECT_TRUE(FR_DateIsValid(29, 2, 2000));
  EXPECT_FALSE(FR_DateIsValid(29, 2, 2100));
}

TEST(FrDateTimeKeys, TerminalAndControllerPairs) {
  FrDateTimeForm f = {};
  // Seven bytes are six digits and the terminator; the times likewise take five for four digits.
  memcpy(f.termDate, "010226", 7);
  memcpy(f.termTime, "1010", 5);
  memcpy(f.ctrlDate, "020226", 7);
  memcpy(f.ctrlTime, "2020", 5);
  // Key 1 copies the terminal's pair into the edited fields and key 2 the controller's, both
  // returning 2; key 3 returns 0.
  EXPECT_EQ(FR_DateTimeKeyHandler(1, &f), 2);
  EXPECT_STREQ(f.date, "010226");
  EXPECT_STREQ(f.time, "1010");
  EXPECT_EQ(FR_DateTimeKeyHandler(2, &f), 2);
  EXPECT_STREQ(f.date, "020226");
  EXPECT_EQ(FR_DateTimeKeyHandler(3, &f), 0);
}

}  // namespace

namespace {

using namespace frtest;

// The date/time dialog on a scripted controller: the date check with real
// month lengths, the rights rule, the administrator's warnings.
TEST(FrDateTimeDialog, ChecksAsATable) {
  // The limit for ordinary rights is 48 hours from the controller clock: 2879 minutes pass and
  // 2880 are refused. The last two rows differ only in beep: the same 17-year jump is dropped with
  // 1 and carried out with 2.
  struct Row {
    const char* ctrl;   // controller date (time 1200)
    const char* date;   // typed
    const char* time;
    unsigned rights;
    int beep;           // 2: MENU accepts a warning
    int sets;           // set-time commands sent
    const char* box;    // the first box's text begins so ("" none)
  } rows[] = {
      {"300425", "310425", "1200", 0x01, 1, 0, "ДАТА 31.04.2025 НЕ КОРРЕКTHА!"},
      {"280223", "290223", "1200", 0x01, 1, 0, "ДАТА 29.02.2023 НЕ КОРРЕКTHА!"},
      {"280224", "290224", "1200", 0x01, 1, 1, ""},
      {"280224", "290224", "2460", 0x01, 1, 0, "ВРЕМЯ 24:60 НЕ КОРРЕКTHО!"},
      {"271226", "291226", "1159", 0x01, 1, 1, ""},                       // 47:59
      {"271226", "291226", "1200", 0x01, 1, 0, "ДАТА 29.12.2026 12:00 отличается"},  // 48:00
      {"271226", "291226", "1200", 0xFFFF, 1, 1, ""},                     // an administrator may
      {"271226", "271243", "1200", 0xFFFF, 1, 0, "ДАТА 27.12.2043 НЕ КОРРЕКТНА!\n(больше чем на 15лет"},
      {"271226", "271243", "1200", 0xFFFF, 2, 1, "ДАТА 27.12.2043 НЕ КОРРЕКТНА!\n(больше чем на 15лет"},
  };
  // Each row gets its own root, port and notifier, so counts, boxes and the event log are judged
  // for that row alone.
  for (auto& row : rows) {
    kkt::test::DeviceRoot root;
    root.activate();
    ScriptedPort port;
    Bound bound(&port);
    bound.env.rights = row.rights;
    ScriptedPort::Reply clock;
    clock.data = {row.ctrl, "1200"};
    port.replies[0x43] = clock;
    ScriptedPort::Reply fn;
    // The sixth data field holds date and time joined, such as "3004251200", and agrees with the
    // clock answer above.
    fn.data = {"", "", "", "", "", std::string(row.ctrl) + "1200"};
    port.replies[0x29] = fn;
    // A default Reply has no transport or main error, so the set-time command is accepted.
    port.replies[0x42] = ScriptedPort::Reply{};
    RecordingNotifier ui;
    ui.beepResult = row.beep;
    int shown = 0;
    ui.dateTime = [&](FrDateTimeForm* f) {
      // A refused entry may bring the dialog up again; returning 0 then ends the call instead of
      // typing the same date for ever.
      if (shown++) return 0;  // the second time: closed
      EXPECT_STREQ(f->date, row.ctrl);
      memcpy(f->date, row.date, 7);
      memcpy(f->time, row.time, 5);
      return 1;
    };
    FR_SetDateTime(&ui);
    int sets = 0;
    for (int c : port.codes) sets += c == 0x42;
    EXPECT_EQ(sets, row.sets) << row.date << " " << row.time;
    auto boxes = ui.Shown();
    if (*row.box) {
      // Stops the test before boxes[0] is read from an empty list.
      ASSERT_FALSE(boxes.empty()) << row.date;
      // Position 0 means the text begins with the expected words; what follows them is left open.
      EXPECT_EQ(boxes[0].text.find(row.box), 0u) << boxes[0].text;
    } else {
      // The streamed text is evaluated only when the expectation fails, that is when a box exists.
      EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    }
    bool set = root.exists("/var/pos/events.log") &&
               root.read_file("/var/pos/events.log").find("set_time") != std::string::npos;
    // The terminal's set_time event must appear exactly when the controller was sent the new time.
    EXPECT_EQ(set, row.sets == 1) << row.date;
  }
}

TEST(FrDateTimeDialog, RefusedWhileTheShiftIsOpen) {
  ScriptedPort port;
  Bound bound(&port);
  // Set after Bound, whose constructor resets the state.
  FR_SetDynStatus(FR_DS_SHIFT_OPEN);
  RecordingNotifier ui;
  FR_SetDateTime(&ui);
  ASSERT_EQ(ui.Shown().size(), 1u);
  EXPECT_EQ(ui.Shown()[0].text, "УСТАНОВКА ДАТЫ/ВРЕМЕНИ ПРОВОДИТСЯ ТОЛЬКО ПРИ ЗАКРЫТОЙ СМЕНЕ!");
  // The refusal comes before any exchange with the controller.
  EXPECT_TRUE(port.codes.empty());
}

// Main error 8 to the first set-time command: exactly one more.
TEST(FrSetClock, MainError8GetsOneRetry) {
  kkt::test::DeviceRoot root;
  root.activate();
  ScriptedPort port;
  Bound bound(&port);
  ScriptedPort::Reply r;
  // The script gives the same answer each time, so the retry meets main error 8 as well.
  r.main = 8;
  port.replies[0x42] = r;
  RecordingNotifier ui;
  FR_SetClock(&ui, "271226", "1200");
  // Comparing the whole list rules out a third attempt and any other command sent through IO.
  EXPECT_EQ(port.codes, std::vector<int>({0x42, 0x42}));
  // Refused twice: the terminal clock is left alone.
  EXPECT_FALSE(root.exists("/var/pos/events.log") &&
               root.read_file("/var/pos/events.log").find("set_time") != std::string::npos);
  // Two refusals bring one box, not one for each attempt.
  ASSERT_EQ(ui.Shown().size(), 1u);
}

}  // namespace

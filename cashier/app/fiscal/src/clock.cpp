// The clocks: the controller's and the terminal's, the date/time dialog, the
// start-up alignment and the 24-hour shift warning.
#include <stdlib.h>
#include <time.h>

#include "fr_internal.h"
#include "libpos.h"

namespace {

// Days before a month in a common year.
const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Gregorian rule: 2000 and 2024 are leap years, 2100 is not. It takes the full year, so callers
// holding two digits add 2000 first.
bool Leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Reads exactly n decimal digits, "07" giving 7. The first other character, the terminator
// included, ends the scan with -1, so an empty or half-filled field is told apart from a real 0.
int Num(const char* s, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

time_t (*g_wall)(void) = nullptr;

// Writes local time as DDMMYY and HHMM; date needs 7 bytes and time 5. The remainders keep each
// number at two digits, so the text fits: tm_year 125 becomes "25".
void NowPair(char* date, char* time) {
  time_t now = g_wall != nullptr ? g_wall() : ::time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  snprintf(date, 7, "%02u%02u%02u", static_cast<unsigned>(t.tm_mday) % 100, static_cast<unsigned>(t.tm_mon + 1) % 100,
           static_cast<unsigned>(t.tm_year) % 100);
  snprintf(time, 5, "%02u%02u", static_cast<unsigned>(t.tm_hour) % 100, static_cast<unsigned>(t.tm_min) % 100);
}

// Indexes the characters directly, so date must hold six and time four. "010325" and "0905" give
// "01.03.25 09:05".
void Pretty(char* out, size_t size, const char* date, const char* time) {
  snprintf(out, size, "%c%c.%c%c.%c%c %c%c:%c%c", date[0], date[1], date[2], date[3], date[4], date[5], time[0],
           time[1], time[2], time[3]);
}

}  // namespace

// A null source brings back time(). The pointer is process-wide and read afresh by each NowPair
// call.
void FR_SetWallClockSource(time_t (*source)(void)) { g_wall = source; }

// Every earlier year counts its own days: 2024's leap day is in 01.01.2025.
long MinutesSince2000(int year, int month, int day, int hour, int minute) {
  // 01.03.2024 traced: 24 earlier years give 8766 days, January and February 59, the leap day 1,
  // the day itself 1, in all 8827. The day is added as it stands, counted from 1; that constant
  // drops out when two results are subtracted, which is how the callers here use them.
  long days = 0;
  for (int y = 0; y < year; ++y) days += Leap(2000 + y) ? 366 : 365;
  if (month >= 1 && month <= 12) days += kDaysBefore[month - 1];
  // The current year's leap day counts only from March on; in January and February it has not
  // passed yet.
  if (month > 2 && Leap(2000 + year)) days += 1;
  days += day;
  return days * 1440L + hour * 60L + minute;
}

// The distance has no sign, so the caller cannot tell which moment is later. "311224" "2350"
// against "010125" "0010" gives 20 across the year's end.
int MinutesBetween(const char* date1, const char* time1, const char* date2, const char* time2) {
  int d1 = Num(date1, 2), m1 = Num(date1 + 2, 2), y1 = Num(date1 + 4, 2);
  int d2 = Num(date2, 2), m2 = Num(date2 + 2, 2), y2 = Num(date2 + 4, 2);
  int h1 = Num(time1, 2), n1 = Num(time1 + 2, 2), h2 = Num(time2, 2), n2 = Num(time2 + 2, 2);
  // A pair still at "000000" ends here, its month being 0. Callers must test for -1 before
  // comparing the result with a limit.
  if (m1 < 1 || m1 > 12 || m2 < 1 || m2 > 12) return -1;
  if (d1 < 0 || y1 < 0 || d2 < 0 || y2 < 0 || h1 < 0 || n1 < 0 || h2 < 0 || n2 < 0) return -1;
  long a = MinutesSince2000(y1, m1, d1, h1, n1), b = MinutesSince2000(y2, m2, d2, h2, n2);
  return static_cast<int>(a > b ? a - b : b - a);
}

bool FR_DateIsValid(unsigned day, unsigned month, unsigned year) {
  static const unsigned len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  // February gets its 29th day only in a leap year: 29.02.2024 passes, 29.02.2025 does not.
  unsigned n = len[month - 1] + ((month == 2 && Leap(static_cast<int>(year))) ? 1 : 0);
  return day <= n;
}

// The compiler fills this in when this source is compiled, so a build that reuses the old object
// keeps the old date.
const char* Info_GetBuildDate() { return __DATE__; }

// Works on the cached pairs without any exchange, so it is only as fresh as the last clock read.
// On a state reset to zero the digits do not parse and it gives -1.
int FR_ClockDrift() {
  const FiscalState* s = FR_State();
  return MinutesBetween(s->termDate, s->termTime, s->ctrlDate, s->ctrlTime);
}

int FR_ReadClock(FrNotifier* ui) {
  FiscalState* s = FR_State();
  // Each round builds a new command. The loop ends on success, on a failed build, for a silent
  // caller, or when the user answers FR_NO.
  for (;;) {
    KxCommand c;
    if (c.CmdGetDateTime() <= 0) {
      char text[96];
      snprintf(text, sizeof text, T("Ошибка %i подготовки команды GetDateTime"), -1);
      fr::Box(ui, FR_BOX_ERROR, fr::TitleError(), text);
      return -1;
    }
    if (FR_RunCommand(ui, c, 5000) == 0) {
      // The terminal's time is taken right after the answer arrives, so the two cached pairs
      // belong to nearly the same moment and can be compared.
      NowPair(s->termDate, s->termTime);
      char d[16] = {}, t[16] = {};
      c.GetFieldValue(5, d, sizeof d);
      c.GetFieldValue(6, t, sizeof t);
      // A date or time of the wrong length is replaced by the terminal's own, which keeps the
      // cached pair well formed. If both are replaced, the measured drift is 0.
      snprintf(s->ctrlDate, sizeof s->ctrlDate, "%.6s", strlen(d) == 6 ? d : s->termDate);
      snprintf(s->ctrlTime, sizeof s->ctrlTime, "%.4s", strlen(t) == 4 ? t : s->termTime);
      return 0;
    }
    // Silent callers cannot be asked: they give up.
    if (ui == nullptr) return -1;
    if (ui->MessageBox(FR_BOX_ERROR_QUESTION, fr::TitleError(),
                       T("ВНИМАНИЕ!\n\nСБОЙ ЧТЕНИЯ ВРЕМЕНИ КОНТРОЛЛЕРА ФН\nПОВТОРИТЕ ПОПЫТКУ!")) == FR_NO)
      return -1;
  }
}

int FR_SetClock(FrNotifier* ui, const char* date, const char* time) {
  KxCommand c;
  if (date == nullptr || time == nullptr || c.CmdSetDateTime(date, time) <= 0) {
    fr::Box(ui, FR_BOX_ERROR, fr::TitleError(), T("Ошибка подготовки команды SetDateTime"));
    return -1;
  }
  const int code = c.GetCmdCode() & 0xFF;
  fr::ShowCommandWait(ui, code, true);
  // The exchange is made directly instead of through FR_RunCommand, so that main error 8 can be
  // answered with one rebuilt command before an error box appears. A second 8 is reported like
  // other errors.
  int r = fr::LockedIO(c, 5000);
  if (r == 0 && c.GetMainError() == 8) {
    if (c.CmdSetDateTime(date, time) > 0) r = fr::LockedIO(c, 5000);
  }
  if (r != 0) {
    fr::ShowTransportError(ui, r, code);
    return -1;
  }
  // An answer with a main error still carries statuses, so they are stored before the error is
  // looked at. A transport failure has returned above and leaves the cache alone.
  fr::StoreStatuses(c);
  StatusLine_UpdateStatus(ui);
  if (c.GetMainError() != 0) {
    // The controller kept its time: the terminal's stays as it is.
    fr::ShowMainError(ui, c, T("Ошибка выполнения команды %02X:\n%s\n\nСТАТУСЫ: %02X %04X"));
    return -1;
  }
  // struct tm counts months from 0 and years from 1900: "010325" becomes tm_mday 1, tm_mon 2,
  // tm_year 125. The terminal is set only after the controller has accepted the same time.
  struct tm t = {};
  t.tm_mday = Num(date, 2);
  t.tm_mon = Num(date + 2, 2) - 1;
  t.tm_year = 100 + Num(date + 4, 2);
  t.tm_hour = Num(time, 2);
  t.tm_min = Num(time + 2, 2);
  t.tm_sec = 1;
  t.tm_isdst = -1;
  sys_set_time(&t);
  return 0;
}

// Returns the difference found before any correction, so a result above 5 means the terminal's
// clock was changed. A failed read passes its negative code on.
int FR_SyncTerminalClock(FrNotifier* ui) {
  int r = FR_ReadClock(ui);
  if (r < 0) return r;
  FiscalState* s = FR_State();
  int diff = MinutesBetween(s->termDate, s->termTime, s->ctrlDate, s->ctrlTime);
  // Five minutes apart is left as it is; six sets the terminal from the controller.
  if (diff >= 0 && diff <= 5) return diff;
  struct tm t = {};
  t.tm_mday = Num(s->ctrlDate, 2);
  t.tm_mon = Num(s->ctrlDate + 2, 2) - 1;
  t.tm_year = 100 + Num(s->ctrlDate + 4, 2);
  t.tm_hour = Num(s->ctrlTime, 2);
  t.tm_min = Num(s->ctrlTime + 2, 2);
  t.tm_sec = 2;
  t.tm_isdst = -1;
  // mktime normalises the fields and settles daylight saving, which tm_isdst -1 left open; the box
  // below prints the fields after that.
  mktime(&t);
  sys_set_time(&t);
  if (ui != nullptr) {
    char text[256];
    snprintf(text, sizeof text,
             T("ВРЕМЯ ТЕРМИНАЛА СИНХРОНИЗИРОВАНО ПО ВРЕМЕНИ КОНТРОЛЛЕРА ФН!\nТекущее время: %02u.%02u.%04u "
               "%02u:%02u\n\nУБЕДИТЕСЬ В КОРРЕКТНОСТИ ВРЕМЕНИ!"),
             static_cast<unsigned>(t.tm_mday) % 100, static_cast<unsigned>(t.tm_mon + 1) % 100,
             static_cast<unsigned>(t.tm_year + 1900) % 10000, static_cast<unsigned>(t.tm_hour) % 100,
             static_cast<unsigned>(t.tm_min) % 100);
    ui->MessageBeep(fr::TitleWarning(), text);
    // The user may correct the time at once. With a shift open, this call shows only its refusal.
    FR_SetDateTime(ui);
  }
  return diff;
}

int FR_CheckShiftDuration(FrNotifier* ui) {
  FiscalState* s = FR_State();
  // Without a reported shift date there is nothing to measure, and the drive is not asked.
  if (!s->shift.dateFlag) return 0;
  // An unreadable clock gives 1, the same result as an overlong shift.
  if (FR_ReadClock(ui) != 0) return 1;
  int m = MinutesBetween(s->shift.date, s->shift.time, s->ctrlDate, s->ctrlTime);
  // 1430 minutes is 23 h 50 min, so the warning comes ten minutes ahead of the limit. A shift
  // dated 08:00 passes at 07:50 next day and warns at 07:51. Dates that cannot be compared (-1)
  // warn too.
  if (m >= 0 && m <= 1430) return 0;
  fr::Box(ui, FR_BOX_NOTICE, fr::TitleWarning(),
          T("ПРОДОЛЖИТЕЛЬНОСТЬ ТЕКУЩЕЙ СМЕНЫ ПРЕВЫСИЛА 24 ЧАСА. НЕОБХОДИМО ЗАКРЫТЬ СМЕНУ И ОТКРЫТЬ НОВУЮ."));
  return 1;
}

int FR_DateTimeKeyHandler(int key, FrDateTimeForm* form) {
  if (form == nullptr) return 0;
  if (key == 1) {
    // The sizes include the terminator, so the input stays a complete string. The caller must
    // redraw on 2 for the new values to show.
    memcpy(form->date, form->termDate, sizeof form->date);
    memcpy(form->time, form->termTime, sizeof form->time);
    return 2;
  }
  if (key == 2) {
    memcpy(form->date, form->ctrlDate, sizeof form->date);
    memcpy(form->time, form->ctrlTime, sizeof form->time);
    return 2;
  }
  return 0;
}

namespace {

// Build date: "Mmm dd yyyy".
void BuildDate(unsigned* day, unsigned* month, unsigned* year) {
  // December is left out on purpose of the search: the month starts at 12 and stays so when none
  // of these match. The day is padded with a space, so "Feb  3 2025" reads as day 3, with the year
  // at offset 7.
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov"};
  const char* b = Info_GetBuildDate();
  *month = 12;
  for (unsigned i = 0; i < 11; ++i)
    if (strncmp(b, names[i], 3) == 0) *month = i + 1;
  *day = (b[4] == ' ' ? 0 : static_cast<unsigned>(b[4] - '0')) * 10 + static_cast<unsigned>(b[5] - '0');
  *year = static_cast<unsigned>(atoi(b + 7));
}

// Administrator's plausibility checks: false when one failed and the user
// did not accept it with MENU.
bool AdminChecks(FrNotifier* ui, unsigned d, unsigned m, unsigned y, const FiscalState* s) {
  // Needs a real Notifier, since it asks through ui directly. Accepting one warning with MENU only
  // moves on to the next check, so one date may raise more than one box.
  unsigned bd, bm, by;
  BuildDate(&bd, &bm, &by);
  char text[320];
  bool before = y < by || (y == by && (m < bm || (m == bm && d < bd)));
  if (before) {
    snprintf(text, sizeof text,
             T("ДАТА %02u.%02u.%04u НЕ КОРРЕКТНА!\n(меньше даты сборки программы)\n\nДЛЯ ВВОДА ЭТОЙ ДАТЫ НАЖМИТЕ "
               "КЛАВИШУ 'MENU'!"),
             d, m, y);
    if (ui->MessageBeep(fr::TitleWarning(), text) <= 1) return false;
  }
  // Only whole years count: with a build of 2025, any date in 2040 passes and 2041 asks.
  if (y > by + 15) {
    snprintf(text, sizeof text,
             T("ДАТА %02u.%02u.%04u НЕ КОРРЕКТНА!\n(больше чем на 15лет года сборки программы)\n\nДЛЯ ВВОДА ЭТОЙ ДАТЫ "
               "НАЖМИТЕ КЛАВИШУ 'MENU'!"),
             d, m, y);
    if (ui->MessageBeep(fr::TitleWarning(), text) <= 1) return false;
  }
  unsigned cd = static_cast<unsigned>(Num(s->ctrlDate, 2)), cm = static_cast<unsigned>(Num(s->ctrlDate + 2, 2));
  unsigned cy = 2000 + static_cast<unsigned>(Num(s->ctrlDate + 4, 2));
  // Compares whole months and ignores the day. From a controller date in 03.2025, 03.2026 is 12
  // months ahead and passes, 04.2026 is 13 and asks. The signed casts let an earlier date give a
  // negative number instead of wrapping round.
  if (static_cast<long>(y * 12 + m) - static_cast<long>(cy * 12 + cm) > 12) {
    snprintf(text, sizeof text,
             T("ДАТА %02u.%02u.%04u НЕ КОРРЕКТНА!\n(больше чем на год текущей даты КФН %02u.%02u.%04u)\n\nДЛЯ ВВОДА "
               "ЭТОЙ ДАТЫ НАЖМИТЕ КЛАВИШУ 'MENU'!"),
             d, m, y, cd % 100, cm % 100, cy % 10000);
    if (ui->MessageBeep(fr::TitleWarning(), text) <= 1) return false;
  }
  return true;
}

}  // namespace

void FR_SetDateTime(FrNotifier* ui) {
  if (ui == nullptr) return;
  FiscalState* s = FR_State();
  // Judged by the cached dynamic status, with no fresh query before the dialog.
  if (s->dynStatus & FR_DS_SHIFT_OPEN) {
    ui->MessageBox(FR_BOX_NOTICE, fr::TitleWarning(), T("УСТАНОВКА ДАТЫ/ВРЕМЕНИ ПРОВОДИТСЯ ТОЛЬКО ПРИ ЗАКРЫТОЙ СМЕНЕ!"));
    return;
  }
  // A rejected entry starts the round again: the clocks are read anew and the dialog opens with
  // fresh values, not with what was typed.
  for (;;) {
    FrDateTimeForm f = {};
    NowPair(s->termDate, s->termTime);
    Pretty(f.term, sizeof f.term, s->termDate, s->termTime);
    // The controller's pair starts as the terminal's, so a field of unexpected length below leaves
    // a usable date or time.
    memcpy(s->ctrlDate, s->termDate, sizeof s->ctrlDate);
    memcpy(s->ctrlTime, s->termTime, sizeof s->ctrlTime);
    KxCommand c;
    if (c.CmdGetDateTime() <= 0 || FR_RunCommand(ui, c, 5000) != 0) return;
    char d[16] = {}, t[16] = {};
    if (c.GetFieldValue(5, d, sizeof d) == 6) memcpy(s->ctrlDate, d, 7);
    if (c.GetFieldValue(6, t, sizeof t) == 4) memcpy(s->ctrlTime, t, 5);
    // Zeros stand in when the drive gives no usable date, and the dialog then shows "00.00.00
    // 00:00".
    memcpy(s->fnDate, "000000", 7);
    memcpy(s->fnTime, "0000", 5);
    if (c.CmdFNGetStatus() <= 0 || FR_RunCommand(ui, c, 5000) != 0) return;
    char fn[32] = {};
    // Ten characters hold date and time together: "0103250905" splits into "010325" and "0905".
    if (c.GetFieldValue(10, fn, sizeof fn) == 10) {
      memcpy(s->fnDate, fn, 6);
      s->fnDate[6] = 0;
      memcpy(s->fnTime, fn + 6, 4);
      s->fnTime[4] = 0;
    }
    // The controller's clock and the drive's each in a field of their own
    // would need a second widget; the drive's is the one shown, as before.
    Pretty(f.fn, sizeof f.fn, s->fnDate, s->fnTime);
    // The inputs open with the controller's time. The two pairs copied after it are what
    // FR_DateTimeKeyHandler puts into the inputs on keys 1 and 2.
    memcpy(f.date, s->ctrlDate, sizeof f.date);
    memcpy(f.time, s->ctrlTime, sizeof f.time);
    memcpy(f.termDate, s->termDate, sizeof f.termDate);
    memcpy(f.termTime, s->termTime, sizeof f.termTime);
    memcpy(f.ctrlDate, s->ctrlDate, sizeof f.ctrlDate);
    memcpy(f.ctrlTime, s->ctrlTime, sizeof f.ctrlTime);
    if (ui->DateTimeDialog(&f) != 1) return;
    // The dialog has written these buffers, so they are terminated before being copied and parsed.
    f.date[6] = 0;
    f.time[4] = 0;
    // Stored before the checks, so the state keeps a refused entry too.
    memcpy(s->enteredDate, f.date, sizeof s->enteredDate);
    memcpy(s->enteredTime, f.time, sizeof s->enteredTime);
    int dd = Num(f.date, 2), mm = Num(f.date + 2, 2), yy = Num(f.date + 4, 2);
    int hh = Num(f.time, 2), mi = Num(f.time + 2, 2);
    // Unreadable parts become 0 for the message only; the test below still looks at the signed
    // values.
    unsigned day = dd < 0 ? 0 : static_cast<unsigned>(dd), month = mm < 0 ? 0 : static_cast<unsigned>(mm);
    unsigned year = 2000 + (yy < 0 ? 0 : static_cast<unsigned>(yy));
    char text[320];
    // Real month lengths: 31.04 and 29.02 of a common year do not exist.
    if (dd < 0 || mm < 0 || yy < 0 || !FR_DateIsValid(day, month, year)) {
      snprintf(text, sizeof text, T("ДАТА %02u.%02u.%04u НЕ КОРРЕКTHА!\n\nПОВТОРИТЕ ВВОД"), day % 100, month % 100,
               year % 10000);
      ui->MessageBox(FR_BOX_ERROR, fr::TitleError(), text);
      continue;
    }
    if (hh < 0 || mi < 0 || hh > 23 || mi > 59) {
      snprintf(text, sizeof text, T("ВРЕМЯ %02u:%02u НЕ КОРРЕКTHО!\n\nПОВТОРИТЕ ВВОД"),
               static_cast<unsigned>(hh < 0 ? 0 : hh) % 100, static_cast<unsigned>(mi < 0 ? 0 : mi) % 100);
      ui->MessageBox(FR_BOX_ERROR, fr::TitleError(), text);
      continue;
    }
    // All eight low rights bits must be set for the administrator's path, where doubtful dates may
    // be confirmed. Other users go on to the distance check, which has no override.
    if ((FR_Env()->UserRights() & 0xFF) == 0xFF) {
      if (!AdminChecks(ui, day, month, year, s)) continue;
      FR_SetClock(ui, f.date, f.time);
      return;
    }
    // Measured from the controller's time as read before the dialog opened, and in both
    // directions.
    long a = MinutesSince2000(Num(s->ctrlDate + 4, 2), Num(s->ctrlDate + 2, 2), Num(s->ctrlDate, 2),
                              Num(s->ctrlTime, 2), Num(s->ctrlTime + 2, 2));
    long b = MinutesSince2000(yy, mm, dd, hh, mi);
    long diff = a > b ? a - b : b - a;
    if (diff >= 2880) {
      snprintf(text, sizeof text,
               T("ДАТА %02u.%02u.%04u %02u:%02u отличается больше чем на сутки от текущей даты КФН %02u.%02u.%04u "
                 "%02u:%02u\n\nСМЕНИТЬ ВРЕМЯ БОЛЕЕ ЧЕМ НА СУТКИ МОЖЕТ ТОЛЬКО АДМИНИСТРАТОР!"),
               day % 100, month % 100, year % 10000, static_cast<unsigned>(hh) % 100, static_cast<unsigned>(mi) % 100,
               static_cast<unsigned>(Num(s->ctrlDate, 2)) % 100, static_cast<unsigned>(Num(s->ctrlDate + 2, 2)) % 100,
               (2000 + static_cast<unsigned>(Num(s->ctrlDate + 4, 2))) % 10000,
               static_cast<unsigned>(Num(s->ctrlTime, 2)) % 100, static_cast<unsigned>(Num(s->ctrlTime + 2, 2)) % 100);
      ui->MessageBox(FR_BOX_ERROR, fr::TitleError(), text);
      // Unlike a mistyped date, this refusal closes the operation instead of asking again.
      return;
    }
    FR_SetClock(ui, f.date, f.time);
    return;
  }
}

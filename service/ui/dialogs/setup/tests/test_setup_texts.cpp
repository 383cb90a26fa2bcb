// The header and tail texts and the date dialog with the real service and
// the drive simulator on the real toolkit: the remembered text previewed
// (cut to its width, a tab removed) and changing on a key, the lines the
// core prints after the write, the core's lines on yes, the text kept in
// the settings file; the date refused when it is no calendar day, a
// warning left with OK, one taken with MENU, main error 8 answered by one
// repeat, the core's clock shown and the terminal's set.
#include "print_reader.h"
#include "setup_screens.h"
#include "svc_scripted.h"
#include "svc_settings.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using namespace setuptest;

class TextsAndClock : public SetupScreens {};

TEST_F(TextsAndClock, HeaderPreviewWriteAndRememberedText) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  const std::string fifty(50, 'B');
  SvcSettings_Set("CmdSetHeader", "Header", ("FIRST LINE\n" + fifty + "\nTAB\tHERE").c_str());
  const std::string title = KX_CP1251("ЗАГОЛОВОК");
  std::vector<std::string> before, after;
  auto lines = [] {
    std::vector<std::string> v;
    for (const char* n : {"line0", "line1", "line2", "line3"}) v.push_back(StaticText(n));
    return v;
  };
  const size_t jobs = layouttest::JobsWithRows(root).size();
  User({Box(KX_CP1251("ПОЛУЧИТЬ ЗАГОЛОВОК ИЗ КФН?"), {kEscape}),
        On(title, {'2'}, [&] { before = lines(); }),
        {[&] { return svcscreen::Header() == title && lines() != before; }, {kEnter}, [&] { after = lines(); }},
        Box(KX_CP1251("ЗАГОЛОВОК УСПЕШНО УСТАНОВЛЕН!"), {kEnter})});
  Dlg_Header(Svc_Notifier(), title.c_str());
  WaitUser();
  EXPECT_EQ(before, (std::vector<std::string>{"FIRST LINE", std::string(38, 'B'), "TABHERE", ""}));
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[2].rfind("TABHERE", 0), 0u) << after[2];  // the key's character after it
  EXPECT_NE(after[2], "TABHERE");
  // the core prints the new header at once, its lines between frame characters
  std::string printed;
  EXPECT_TRUE(kkt::test::wait_until([&] {
    auto all = layouttest::JobsWithRows(root);
    printed.clear();
    for (size_t j = jobs; j < all.size(); ++j)
      for (const std::string& l : layouttest::ReadLines(all[j].rows)) printed += l + "\n";
    return printed.find(std::string(38, 'B')) != std::string::npos;
  }, 15000)) << printed;
  EXPECT_NE(printed.find("FIRST LINE"), std::string::npos) << printed;
  KxCommand get;
  ASSERT_GT(get.CmdGetHeader(), 0);
  ASSERT_EQ(Do(get), 0);
  EXPECT_EQ(Field(get, 6).substr(1, 10), "FIRST LINE");
  EXPECT_EQ(Field(get, 7).substr(1, 38), std::string(38, 'B'));
  EXPECT_EQ(Field(get, 8).substr(1, after[2].size()), after[2]);
  // the edited text is remembered in the settings file
  SvcSettings_Reset();
  SvcSettings_Load();
  const char* kept = SvcSettings_Get("CmdSetHeader", "Header");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(std::string(kept).rfind("FIRST LINE\n" + fifty + "\nTAB\tHERE", 0), 0u) << kept;

  // yes: the core's lines, the frame character dropped, in the editor
  std::string edit;
  User({Box(KX_CP1251("ПОЛУЧИТЬ ЗАГОЛОВОК ИЗ КФН?"), {kEnter}),
        On(title, {kEscape}, [&] { edit = svcscreen::WidgetText("edit"); })});
  Dlg_Header(Svc_Notifier(), title.c_str());
  WaitUser();
  EXPECT_EQ(edit.rfind("FIRST LINE", 0), 0u) << edit;
  EXPECT_NE(edit.find("\n" + std::string(38, 'B') + "\n"), std::string::npos) << edit;
}

TEST_F(TextsAndClock, TailCutToFortyAndExtendedHeaderOfSixLines) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  SvcSettings_Set("CmdSetTail", "Tail", std::string(50, 'T').c_str());
  SvcSettings_Set("CmdSetHeaderExt", "Head", "1\n2\n3\n4\n5\n6\n7");
  const std::string tail = KX_CP1251("ОКОНЧАНИЕ"), ext = KX_CP1251("РАСШ.ЗАГОЛОВОК");
  std::string line0, line5;
  User({Box(KX_CP1251("ПОЛУЧИТЬ ОКОНЧАНИЕ ДОКУМЕНТА ИЗ КФН?"), {kEscape}),
        On(tail, {kEnter}, [&] { line0 = StaticText("line0"); }),
        Box(KX_CP1251("ОКОНЧАНИЕ УСПЕШНО УСТАНОВЛЕНО!"), {kEnter})});
  Dlg_Tail(Svc_Notifier(), tail.c_str());
  WaitUser();
  EXPECT_EQ(line0, std::string(40, 'T'));
  KxCommand get;
  ASSERT_GT(get.CmdGetTail(), 0);
  ASSERT_EQ(Do(get), 0);
  EXPECT_EQ(Field(get, 5), std::string(40, 'T'));
  User({Box(KX_CP1251("ПОЛУЧИТЬ ЗАГОЛОВОК ИЗ КФН?"), {kEscape}),
        On(ext, {kEnter}, [&] { line5 = StaticText("line5"); }),
        Box(KX_CP1251("ЗАГОЛОВОК УСПЕШНО УСТАНОВЛЕН!"), {kEnter})});
  Dlg_HeaderExt(Svc_Notifier(), ext.c_str());
  WaitUser();
  EXPECT_EQ(line5, "6");
  KxCommand head;
  ASSERT_GT(head.CmdGetHeader(), 0);
  ASSERT_EQ(Do(head), 0);
  EXPECT_EQ(Field(head, 5), "1");
  EXPECT_EQ(Field(head, 10), "6");  // the seventh line is neither shown nor sent
}

// The core's date (DDMMYY) moved by months, the day kept below 29.
std::string MonthsLater(const std::string& ddmmyy, int months) {
  int d = std::stoi(ddmmyy.substr(0, 2)), m = std::stoi(ddmmyy.substr(2, 2)), y = std::stoi(ddmmyy.substr(4, 2));
  m += months;
  while (m > 12) {
    m -= 12;
    ++y;
  }
  if (d > 28) d = 28;
  char b[32];
  snprintf(b, sizeof b, "%02u%02u%02u", (unsigned)d % 100u, (unsigned)m % 100u, (unsigned)y % 100u);
  return b;
}

TEST_F(TextsAndClock, DateChecksRepeatOnErrorEightAndBothClocksSet) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  KxCommand now;
  ASSERT_GT(now.CmdGetDateTime(), 0);
  ASSERT_EQ(Do(now), 0);
  const std::string coreDate = Field(now, 5), coreTime = Field(now, 6);
  ASSERT_EQ(coreDate.size(), 6u);
  const std::string later = MonthsLater(coreDate, 13);
  const std::string title = KX_CP1251("ДАТА И ВРЕМЯ");
  std::string shownDate, fn, term;
  User({On(title, {kEnter},
           [&] {
             shownDate = svcscreen::WidgetText("date");
             fn = StaticText("fn");
             term = StaticText("term");
             SetText("date", "310424");
           }),
        Box(KX_CP1251("ДАТА 31.04.2024 НЕ КОРРЕКTHА!"), {kEnter}),
        On(title, {kEnter}, [&] { SetText("date", "080221"); }),
        On(KX_CP1251("ВНИМАНИЕ"), {kEnter}),  // OK: the date is not taken
        On(title, {kEnter}, [&] { SetText("date", later); SetText("time", "1000"); }),
        On(KX_CP1251("ВНИМАНИЕ"), {kMenuKey})});  // MENU: taken
  Dlg_DateTime(Svc_Notifier(), title.c_str());
  WaitUser();
  EXPECT_EQ(shownDate, coreDate);
  EXPECT_EQ(fn.size(), 14u) << fn;  // DD.MM.YY HH:MM of the drive
  EXPECT_EQ(term.size(), 14u) << term;
  // one clock request of the terminal: the date taken, not the refused ones
  std::string log = root.read_file("/var/pos/events.log");
  char want[64];
  snprintf(want, sizeof want, "set_time 20%s-%s-%s 10:00:02", later.substr(4, 2).c_str(), later.substr(2, 2).c_str(),
           later.substr(0, 2).c_str());
  EXPECT_NE(log.find(want), std::string::npos) << log;
  EXPECT_EQ(log.find("set_time"), log.rfind("set_time")) << log;
  // the date went to the core twice (its error 8 answered by one repeat, no
  // error box: the run ended); the core keeps the host's clock, so 0x43
  // still gives its own date
}

}  // namespace

namespace {

// The date command's answers as a scripted port gives them: main error 8
// is answered by one repeat, a second error ends in the box and the
// terminal's clock is set all the same, an exchange that fails ends the
// dialog with the terminal's clock untouched.
TEST_F(TextsAndClock, DateCommandRepeatAndFailuresOnAScriptedPort) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  const std::string title = KX_CP1251("ДАТА И ВРЕМЯ");
  const struct {
    std::vector<svctest::Reply> replies;
    int sent;
    const char* box;  // null: none
    bool clock;
  } cases[] = {
      {{svctest::Err(8), svctest::Ok()}, 2, nullptr, true},
      {{svctest::Err(8), svctest::Err(8)}, 2, "Ошибка выполнения команды 42:", true},
      {{svctest::Err(3)}, 1, "Ошибка выполнения команды 42:", true},
      {{svctest::IoFail(-4)}, 1, "Ошибка -4 выполнения команды 42", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    svctest::ScriptedPort port;
    port.On(0x43, svctest::Ok({"150324", "1200"}));
    port.On(0x29, svctest::Ok({"3", "", "", "", "", "1503241158"}));
    for (const auto& r : c.replies) port.On(0x42, r);
    Svc_BindPorts(&port, Svc_ToolkitNotifier());
    std::string shown;
    std::vector<svcscreen::Step> steps = {
        On(title, {kEnter}, [&] { shown = svcscreen::WidgetText("date") + " " + StaticText("fn"); SetText("date", "170324"); })};
    if (c.box) steps.push_back(Box(W(c.box), {kEnter}));
    User(steps);
    Dlg_DateTime(Svc_Notifier(), title.c_str());
    WaitUser();
    Svc_BindPorts(Svc_KxPort(), Svc_ToolkitNotifier());
    EXPECT_EQ(shown, "150324 15.03.24 11:58") << n;
    EXPECT_EQ(port.CountSent(0x42), c.sent) << n;
    std::string log = root.read_file("/var/pos/events.log");
    size_t sets = 0;
    for (size_t at = log.find("set_time 2024-03-17 12:00:02"); at != std::string::npos;
         at = log.find("set_time 2024-03-17 12:00:02", at + 1))
      ++sets;
    static size_t before = 0;
    EXPECT_EQ(sets, before + (c.clock ? 1 : 0)) << n << log;
    before = sets;
    ++n;
  }
}

}  // namespace

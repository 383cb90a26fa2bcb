// Connection profiles: the `conn` elements, the editor and its dialogs, driven
// through the notifier as the cashier would drive the forms.
#include <cstring>

#include "link_fixture.h"

using linktest::FakeNotifier;
using linktest::LinkTest;

namespace {

// A form answer: set these values and end with state.
std::function<int(ConnForm*)> answer(std::map<std::string, std::string> set, int state = 1) {
  // Both values are captured by copy because the function is queued and runs long after this call
  // has returned. Values that are not in the set keep what the editor filled in.
  return [set, state](ConnForm* f) {
    for (auto& [k, v] : set) f->values[k] = v;
    return state;
  };
}

// Finds the conn element at index i, counted from 0 among conn elements only, and gives null past
// the last one. It searches the live tree on each call, so it stays valid after reload() has
// replaced that tree.
mxml_node_t* conn_at(size_t i) {
  mxml_node_t* section = mxmlFindElement(linktest::settings_tree(), linktest::settings_tree(), "connections",
                                         nullptr, nullptr, MXML_DESCEND);
  size_t n = 0;
  for (mxml_node_t* c = mxmlGetFirstChild(section); c != nullptr; c = mxmlGetNextSibling(c)) {
    // The type is tested first because a text node has no element name to compare.
    if (mxmlGetType(c) != MXML_ELEMENT || strcmp(mxmlGetElement(c), "conn") != 0) continue;
    if (n++ == i) return c;
  }
  return nullptr;
}

// Returns (none) for a missing attribute, which keeps it apart from one that is present but empty.
std::string at(size_t i, const char* name) {
  const char* v = mxmlElementGetAttr(conn_at(i), name);
  return v != nullptr ? v : "(none)";
}

size_t count() {
  size_t n = 0;
  while (conn_at(n) != nullptr) ++n;
  return n;
}

// Drives the editor through a queue of form answers. They are used strictly in order, so a test
// has to queue one for each form shown, including those shown again after a refusal.
class Editor : public LinkTest {
 protected:
  FakeNotifier ui;
  // The editor's menu is itself a form that reads its choice from item: the tests use 1 for edit,
  // 2 for rename, 3 for new and 4 for delete.
  void menu(int item) { ui.form_answers.push_back(answer({{"item", std::to_string(item)}})); }
  // State 0 closes the menu and so ends Conn_SetParam.
  void end() { ui.form_answers.push_back(answer({}, 0)); }
  // write the tree to text and read it back (a restart)
  void reload() {
    // The text has to be taken before the tree is deleted, as it is made from that tree.
    std::string text = saved_text();
    mxmlDelete(linktest::settings_tree());
    linktest::settings_tree() = mxmlLoadString(nullptr, text.c_str(), MXML_OPAQUE_CALLBACK);
    ASSERT_NE(linktest::settings_tree(), nullptr);
  }
};

TEST_F(Editor, NewGprsFromACarrierPreset) {
  profiles("");
  menu(3);
  // The answers follow the wizard: name and type, then the carrier from a menu, then the GPRS form
  // filled from the preset. Type 2 is stored as GPRS.
  ui.form_answers.push_back([](ConnForm* f) {
    EXPECT_EQ(f->values["name"], "НОВОЕ");
    f->values["name"] = "Мобильный";
    f->values["type"] = "2";
    return 1;
  });
  ui.menu_answers = {1};  // БиЛайн
  ui.form_answers.push_back([](ConnForm* f) {
    EXPECT_EQ(f->values["ap"], "internet.beeline.ru");
    EXPECT_EQ(f->values["login"], "beeline");
    EXPECT_EQ(f->values["pass"], "beeline");
    EXPECT_EQ(f->values["number"], "*99***1#");
    EXPECT_EQ(f->values["timeout"], "45");
    EXPECT_TRUE(f->hidden.count("slot") && f->hidden.count("slotn"));  // one SIM slot
    f->values["pin"] = "1234";
    return 1;
  });
  end();
  EXPECT_EQ(Conn_SetParam(&ui), 0);
  EXPECT_EQ(ui.menus[0], "ОПЕРАТОР МОБ.СВЯЗИ: [МТС] [БиЛайн] [МегаФон] [TELE2] [ПРОЧЕЕ]");
  EXPECT_EQ(ui.boxes.back(), "УСПЕШНО|ПАРАМЕТРЫ УСПЕШНО СОХРАНЕНЫ");
  EXPECT_EQ(Conn_IsActive(), 0);  // the editor leaves no link behind
  // The checks below read the parsed text again, so they cover what was saved and not just what
  // was set in memory.
  reload();
  ASSERT_EQ(count(), 1u);
  EXPECT_EQ(at(0, "name"), "Мобильный");
  EXPECT_EQ(at(0, "type"), "GPRS");
  EXPECT_EQ(at(0, "apn"), "internet.beeline.ru");
  EXPECT_EQ(at(0, "number"), "*99***1#");
  EXPECT_EQ(at(0, "pin"), "1234");
  EXPECT_EQ(at(0, "timeout"), "45");
  // The slot is written although its field was hidden on the form.
  EXPECT_EQ(at(0, "slot"), "0");
}

TEST_F(Editor, OtherCarrierNeedsAnApnAndSafeValues) {
  profiles("");
  menu(3);
  // Each refused answer brings the same form back, so the three bad answers and the good one all
  // belong to one profile.
  ui.form_answers.push_back(answer({{"name", "X"}, {"type", "2"}}));
  ui.menu_answers = {4};  // ПРОЧЕЕ
  ui.form_answers.push_back(answer({}));                                       // empty APN
  ui.form_answers.push_back(answer({{"ap", "inet\"'x"}, {"number", "*99#"}}));  // quote in the APN
  ui.form_answers.push_back(answer({{"ap", "inet"}, {"number", "*99#;ATH"}}));  // not a number
  ui.form_answers.push_back(answer({{"ap", "inet"}, {"number", "*99#"}}));
  end();
  Conn_SetParam(&ui);
  // The last box is left out, since it comes after the accepted answer and is not a warning.
  std::vector<std::string> warnings(ui.boxes.begin(), ui.boxes.end() - 1);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "ВНИМАНИЕ|ТОЧКА ДОСТУПА AP НЕ МОЖЕТ ИМЕТЬ ПУСТОЕ ЗНАЧЕНИЕ\n\nПОВТОРИТЕ ВВОД",
                          "ОШИБКА|НЕПРАВИЛЬНЫЕ ПАРАМЕТРЫ СОЕДИНЕНИЯ", "ОШИБКА|НЕПРАВИЛЬНЫЕ ПАРАМЕТРЫ СОЕДИНЕНИЯ"}));
  EXPECT_EQ(at(0, "apn"), "inet");
  EXPECT_EQ(at(0, "login"), "(none)");  // empty fields are not written
}

TEST_F(Editor, WifiWizardAndEthernetSurviveARestart) {
  profiles("");
  menu(3);
  // Type 1 gives a WIFI profile and type 3 further down an ETH1 one. The key typed on page 1
  // outlives going back and the refusal: it is entered once and still saved at the end.
  ui.form_answers.push_back(answer({{"name", "Склад"}, {"type", "1"}}));
  ui.form_answers.push_back(answer({{"ap", ""}, {"pass", "k3y-k3y"}}));  // page 1
  ui.form_answers.push_back(answer({}, 0));                             // page 2: back
  ui.form_answers.push_back(answer({}));                                // page 1 again
  // The radio counts from 1 and the stored mode from 0, so 4 here ends up as sec 3 in the file.
  ui.form_answers.push_back(answer({{"auth", "4"}}));                   // page 2
  ui.form_answers.push_back([](ConnForm* f) {                            // page 3
    EXPECT_EQ(f->values["dhcp"], "1");
    EXPECT_EQ(f->values["timeout"], "30");
    return 1;
  });
  // empty access point: the box and the first page again
  ui.form_answers.push_back(answer({{"ap", "Office"}}));
  ui.form_answers.push_back(answer({}));
  ui.form_answers.push_back(answer({{"dhcp", "0"}, {"ip", "10.0.0.5"}, {"mask", "255.0.0.0"}, {"timeout", "12"}}));
  menu(3);
  ui.form_answers.push_back(answer({{"name", "Провод"}, {"type", "3"}}));
  ui.form_answers.push_back(answer({{"dhcp", "1"}}));
  end();
  Conn_SetParam(&ui);
  EXPECT_NE(std::find(ui.boxes.begin(), ui.boxes.end(),
                      "ВНИМАНИЕ|ТОЧКА ДОСТУПА AP НЕ МОЖЕТ ИМЕТЬ ПУСТОЕ ЗНАЧЕНИЕ\n\nПОВТОРИТЕ ВВОД"),
            ui.boxes.end());
  std::string text = saved_text();
  // The saved name must be plain sec, without the trailing TAB that the reader still accepts.
  EXPECT_NE(text.find(" sec=\"3\""), std::string::npos);
  EXPECT_EQ(text.find("sec\t"), std::string::npos);
  reload();
  ASSERT_EQ(count(), 2u);
  EXPECT_EQ(at(0, "type"), "WIFI");
  EXPECT_EQ(at(0, "apn"), "Office");
  EXPECT_EQ(at(0, "pass"), "k3y-k3y");
  EXPECT_EQ(at(0, "sec"), "3");
  EXPECT_EQ(at(0, "dhcp"), "0");
  EXPECT_EQ(at(0, "ip"), "10.0.0.5");
  EXPECT_EQ(at(0, "timeout"), "12");
  EXPECT_EQ(at(1, "type"), "ETH1");
  EXPECT_EQ(at(1, "name"), "Провод");
  // The Ethernet form has no time-out field, so the attribute is left out and the connect uses its
  // default.
  EXPECT_EQ(at(1, "timeout"), "(none)");

  // the stored mode comes back: no scan at connect
  script("wifi_power=0\nwlan0=127.0.0.4\nwifi_join=0\n");
  ASSERT_EQ(Conn_Connect(nullptr, "Склад"), 0);
  EXPECT_EQ(log().find("wifi_scan_ssid"), std::string::npos);
  EXPECT_NE(log().find("security=3"), std::string::npos);
}

TEST_F(Editor, OldTabSpellingOfTheSecurityModeReadsTheSame) {
  // written by the old code: the attribute's name ends in a TAB
  profiles("<conn name=\"Старый\" type=\"WIFI\" apn=\"Hidden\" pass=\"12345678\" sec\t=\"2\" timeout=\"5\"/>");
  // The scan list is empty, so a connect that relied on scanning could not find the access point.
  script("wifi_power=0\nwlan0=127.0.0.4\nwifi_join=0\nwifi_scan=\n");
  ASSERT_EQ(Conn_Connect(nullptr, nullptr), 0);  // a hidden access point: found without a scan
  EXPECT_NE(log().find("security=2"), std::string::npos);
  EXPECT_EQ(log().find("wifi_scan_ssid"), std::string::npos);
  // an element made in memory with the TAB in its name reads the same too
  Conn_Disconnect();
  mxml_node_t* e = conn_at(0);
  mxmlElementDeleteAttr(e, "sec");
  // Setting the attribute in memory bypasses the parser, which ends a name at white space, so here
  // the TAB really is part of the name. The value changes to 1 because the log still holds
  // security=2 from the first connect.
  mxmlElementSetAttr(e, "sec\t", "1");
  ASSERT_EQ(Conn_Connect(nullptr, nullptr), 0);
  EXPECT_NE(log().find("security=1"), std::string::npos);
}

TEST_F(Editor, EditKeepsPinOnZeroAndIpOnClear) {
  profiles(
      "<conn name=\"G\" type=\"GPRS\" apn=\"inet\" pin=\"4321\" number=\"*99#\" timeout=\"0\"/>"
      "<conn name=\"E\" type=\"ETH1\" dhcp=\"0\" ip=\"10.1.1.1\"/>");
  menu(1);
  // The two choosers, one for each edit, take these answers in turn: first the GPRS profile, then
  // the Ethernet one.
  ui.menu_answers = {0, 1};
  ui.form_answers.push_back([](ConnForm* f) {
    EXPECT_EQ(f->values["timeout"], "45");  // 0 shown as 45
    EXPECT_EQ(f->values["pin"], "4321");
    // A PIN of 0 means no change, so 4321 must survive the save, while the time-out shown as 45
    // replaces the stored 0.
    f->values["pin"] = "0";
    return 1;
  });
  menu(1);
  ui.form_answers.push_back([](ConnForm* f) {
    EXPECT_EQ(f->values["dhcp"], "0");
    EXPECT_EQ(f->values["ip"], "10.1.1.1");
    // A cleared address is ignored in the same way, and the stored one stays.
    f->values["ip"] = "";
    return 1;
  });
  end();
  Conn_SetParam(&ui);
  EXPECT_EQ(at(0, "pin"), "4321");
  EXPECT_EQ(at(0, "timeout"), "45");
  EXPECT_EQ(at(1, "ip"), "10.1.1.1");
  EXPECT_EQ(Conn_IsActive(), 0);
}

TEST_F(Editor, RenameAndDeleteAfterTheQuestion) {
  profiles("<conn name=\"A\" type=\"ETH1\"/><conn type=\"ETH1\"/><other name=\"skip\"/>");
  menu(2);
  // The first answer picks A for renaming, the second the element without a name, and the third
  // the renamed profile for deletion.
  ui.menu_answers = {0, 1, 0};
  ui.form_answers.push_back(answer({{"name", ""}}));  // refused
  ui.form_answers.push_back(answer({{"name", "Новое имя"}}));
  // No form answer is queued for this one, because the editor must go back to its menu without
  // showing the rename form.
  menu(2);  // an element without a name cannot be renamed
  menu(4);
  end();
  Conn_SetParam(&ui);
  EXPECT_EQ(ui.menus[0], "ВЫБОР СОЕДИНЕНИЯ: [ETH1:A] [ETH1:СОЕДИНЕНИЕ 2]");
  // This is the third chooser, shown for the deletion, so it already lists the new name.
  EXPECT_EQ(ui.menus[2], "ВЫБОР СОЕДИНЕНИЯ: [ETH1:Новое имя] [ETH1:СОЕДИНЕНИЕ 2]");
  EXPECT_NE(std::find(ui.boxes.begin(), ui.boxes.end(), "ОШИБКА|НАЗВАНИЕ НЕ МОЖЕТ БЫТЬ ПУСТЫМ"), ui.boxes.end());
  // the delete question was answered yes by the fake
  ASSERT_EQ(count(), 1u);
  // The element left over is the one that had no name; the element called other is not counted by
  // count().
  EXPECT_EQ(at(0, "name"), "(none)");
  EXPECT_NE(std::find(ui.boxes.begin(), ui.boxes.end(), "ПОДТВЕРДИТЕ|УДАЛИТЬ СОЕДИНЕНИЕ Новое имя, ВЫ УВЕРЕНЫ?"),
            ui.boxes.end());
  // The rename and the deletion are each expected to reach the save callback.
  EXPECT_GE(linktest::saves(), 2);
}

TEST_F(Editor, ValuesOverTheirLimitAreIgnored) {
  std::string key64(64, 'k');
  profiles("<conn name=\"W\" type=\"WIFI\" apn=\"Office\" pass=\"" + key64 + "\" sec=\"3\"/>");
  menu(1);
  ui.menu_answers = {0};
  ui.form_answers.push_back([](ConnForm* f) {
    // Only the value that is too long is dropped; the rest of the profile still loads.
    EXPECT_EQ(f->values["pass"], "");  // a key of 64 characters is ignored
    EXPECT_EQ(f->values["ap"], "Office");
    return 0;
  });
  end();
  Conn_SetParam(&ui);
}

TEST_F(LinkTest, StartupAttachBringsTheOfdGprsProfileUpOnceAndDown) {
  struct Case {
    const char* what;
    std::string settings;
    std::string extra;
    const char* attached;  // the APN seen by ppp_open, nullptr: nothing
  };
  // Two GPRS profiles that differ in APN let the log show which one was dialled, and the Ethernet
  // one gives ofd a name that is no GPRS profile.
  const std::string two =
      "<conn name=\"One\" type=\"GPRS\" apn=\"one\" number=\"*99#\" timeout=\"5\"/>"
      "<conn name=\"Two\" type=\"GPRS\" apn=\"two\" number=\"*99#\" timeout=\"5\"/>"
      "<conn name=\"Eth\" type=\"ETH1\"/>";
  const std::vector<Case> cases = {
      {"ofd names the second, in other letters", two, "<shift><ofd name=\"TWO\"/></shift>", "two"},
      {"the ofd names no GPRS profile: the first", two, "<shift><ofd name=\"Eth\"/></shift>", "one"},
      {"no ofd: the first", two, "", "one"},
      {"initgprs 0: nothing", two, "<shift><settings initgprs=\"0\"/></shift>", nullptr},
      {"no GPRS profile: nothing", "<conn name=\"Eth\" type=\"ETH1\"/>", "", nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All rows share one fixture, so the terminal, the tree, the script and the log are set afresh
    // for each row.
    pos_reset_terminal();
    profiles(c.settings, c.extra);
    script("power_on=0\nppp_open=0\nppp0=127.0.0.3\n");
    root.write_file("/var/pos/events.log", "");
    FakeNotifier ui;
    int r = Conn_StartupAttach(&ui);
    std::string l = log();
    if (c.attached != nullptr) {
      EXPECT_EQ(r, 1);
      // The log escapes the quotes inside the dial command, so for the first row the text searched
      // for is \"IP\",\"two\". The closing quote makes the whole APN match and not just its
      // beginning.
      EXPECT_NE(l.find(std::string("\\\"IP\\\",\\\"") + c.attached + "\\\""), std::string::npos) << l;
      EXPECT_EQ(ui.boxes, std::vector<std::string>{"ПОДОЖДИТЕ|ИНИЦИАЛИЗАЦИЯ GPRS"});
      // The attach is temporary: the modem must be powered down again before the call returns.
      EXPECT_NE(l.find("wnet_power_down"), std::string::npos);
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_TRUE(ui.boxes.empty());
      EXPECT_EQ(l.find("wnet_power_on"), std::string::npos);
    }
    EXPECT_EQ(Conn_IsActive(), 0);
  }
}

TEST(Cp1251, RoundTrip) {
  // Ё and № lie outside the unbroken block of Cyrillic letters in CP1251, so a conversion by a
  // fixed offset alone would fail here.
  std::string s = "Ёлка №5 Привет";
  EXPECT_EQ(Conn_ToUtf8(Conn_ToCp1251(s)), s);
  EXPECT_EQ(Conn_ToCp1251("Я").size(), 1u);
  // The cast is needed where char is signed, since 0xDF would then compare as -33.
  EXPECT_EQ(static_cast<unsigned char>(Conn_ToCp1251("Я")[0]), 0xDF);
}

}  // namespace

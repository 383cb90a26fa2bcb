// The screen channel: a mirror of the screen for a person or a test that has
// no display, and a key input that needs no keypad.
//
// While it runs (see zuScreenChannel::Enabled), every flip of the frame
// buffer replaces, under the folder <device root>/var/screen:
//   screen.png  the UI window's pixels as a PNG (RGB, 8 bits a channel);
//   screen.txt  a description of what is visible, in UTF-8 (the toolkit's
//               texts are CP1251), one item a line (format below).
// Both are written beside their place and renamed over it, screen.png first,
// so a reader that sees a description finds a picture at least as new.
// Unchanged screens are not written again (the flip counter still counts).
//
// Keys come in through the FIFO var/screen/keys: one key a line, a printable
// character as itself, or '#' and a toolkit key code in decimal ("#13"
// Enter, "#27" Escape, "#5" up, "#6" down, "#8" backspace, "#1" F1; "#14" is
// a backspace held longer than a second).  They are posted into the UI
// window's event buffer as key presses and releases, so they reach the
// program exactly as the terminal's keypad does.
//
// screen.txt, each line a kind word and key="value" fields (a value escapes
// '"' and '\' with '\', a line break as \n):
//   screen w=320 h=240 flip=17
//   form layer=0 kind=form name="main" header="..."          (bottom first)
//   widget form=0 name="sum" kind=input text="..." value="..." focus=1
//   item form=0 n=2 text="..." selected=1                     (menu items)
//   menu form=0 header="..." selected=2 count=5
//   msgbox form=1 title="..." text="..." buttons="ДА|НЕТ"
//   status name="wait" kind=text text="3" front=#FFFFFF back=#000000
//   status name="batlevel" kind=batlevel text="22" textcolor=#FFFFFF front=... back=...
//   top layer=1                                              (the form on top)
// A form drawn over another (a partial form: message boxes, dialogs) is a
// new layer; a full form starts the list again.  A password input shows its
// hide symbols, never its value.
#pragma once

#include <stdint.h>

#include <string>

class zuForm;

class zuScreenChannel {
 public:
  // On when ZU_SCREEN_CHANNEL is set to anything but "" or "0", or when it
  // is unset and the device root holds the folder var/screen.  "0" keeps it
  // off in any case.
  static bool Enabled();
  // The channel's folder: <device root>/var/screen.
  static std::string Folder();

  // Called by the UI manager once its window and event buffer exist / before
  // they go.  Start creates the folder (0755) and the FIFO (0600) when
  // missing and starts the key reader; 0, or a negative result (the channel
  // then stays off, with a line on stderr).
  static int Start(void* eventBuffer, int width, int height);
  static void Stop();
  static bool Running();

  // The UI manager composes form (null: no form; partial: over what is
  // there).  The form is described at the flips that follow while it is
  // drawn or runs modally.
  static void BeginDraw(zuForm* form, bool partial);
  static void EndDraw();
  // After every flip of the frame buffer (any thread that flips).
  static void AfterFlip();

  // The description of the form alone (its lines, form index given).
  static std::string DescribeForm(zuForm* form, int layer);
  // The status line's lines ("" without one).
  static std::string DescribeStatusLine();
  // One key line of the FIFO: 1 with the toolkit code, 0 when the line is
  // not a key.
  static int ParseKeyLine(const std::string& line, unsigned char* code);
  // The DirectFB key symbol that gives the toolkit code (0: none).
  static uint32_t SymbolOfCode(unsigned char code);
  // CP1251 text into UTF-8.
  static std::string Utf8(const char* cp1251);
  // Flips seen since Start.
  static unsigned long Flips();
};

extern "C" {
// Plain twins.
int zu_screen_channel_enabled(void);
int zu_screen_channel_running(void);
}

// The GUI-free parts of the set-up dialogs of the service menu: what each
// form shows of the device's option words, the rate texts of the payment
// and tax forms, the preview of the header and tail texts, the checks of
// the date dialog, the registration's values and frame, the reason-code
// mask, and the printer and resource texts.  The dialogs (svc_setup.h) only
// move these values between the forms and the fiscal port.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "KxCommand.h"
#include "KxService.h"

// ---- device option words --------------------------------------------------------
// Word 1 (K), word 2 (L), the line-feed count (M) and word 4 (N), fields 5
// to 8 of the 0x4D answer.
struct SetupParams {
  uint16_t k = 0, l = 0, m = 0, n = 0;
  bool ext = false;  // the extended flag of form 5: four words are sent
};
// Reads the words out of a 0x4D answer: 0, or -1 when a field is missing.
int SetupParams_FromAnswer(KxCommand& answer, SetupParams* p);
// The byte that the check boxes of form 1 to 5 show: the low and high byte
// of K, of L, the low byte of N.
uint8_t SetupParams_FormBits(const SetupParams& p, int form);
// The boxes of a form ended with OK put back into their byte.
void SetupParams_StoreBits(SetupParams* p, int form, uint8_t bits);
// The texts of form 6: "%04X" of K, L, N and "%u" of M.
void SetupParams_Texts(const SetupParams& p, std::string* p1, std::string* p2, std::string* lf, std::string* p4);
// Form 6's inputs read back into the words: 0, or the number of the input
// that is refused (1 `p1`, 2 `p2`, 3 `lf`, 4 `p4`): one to four hexadecimal
// digits, and a decimal count below 65536.  Nothing is changed on a refusal.
int SetupParams_ReadTexts(SetupParams* p, const char* p1, const char* p2, const char* lf, const char* p4);
// The write: CmdSetParamsEx with K, L, M, N when the flag is set, else
// CmdSetParams with K, L, M.  The builder's result.
int SetupParams_Build(KxCommand& cmd, const SetupParams& p);

// ---- rates of the payment and tax forms ----------------------------------------
// A decimal text of the core ("1.5") as the form shows it: two fraction
// digits without the point ("150"); "0" for an absent or unusable field.
std::string Setup_RateToInput(const char* field);
// A form's value back into a decimal text: a point before its last two
// characters, leading zeros first when it is shorter ("5" -> "0.05",
// "" -> "0.00").  Only digits are taken: anything else gives "" (refused).
std::string Setup_InputToRate(const char* value);

// ---- header and tail texts ------------------------------------------------------------
// The lines of a text as they print: up to `lines` lines, each the text up
// to its line end cut to `width` characters with the bytes 0x01-0x1F
// removed; the lines for which no text remains are empty.
std::vector<std::string> Setup_PreviewLines(const char* text, unsigned lines, unsigned width);
// The editor's text out of the read answer's line fields (first to last,
// each up to 42 bytes, the header's first character dropped, cut to width),
// joined by line ends.
std::string Setup_TextFromAnswer(KxCommand& answer, unsigned first, unsigned last, unsigned width, bool dropFirst);

// ---- date and time ------------------------------------------------------------------------
struct SetupDate {
  unsigned day = 0, month = 0, year = 0;  // year in full (2000 + YY)
  unsigned hour = 0, minute = 0;
};
// The inputs `date` (DDMMYY) and `time` (HHMM): 0, -1 when they are not
// six and four digits.
int Setup_ReadDate(const char* date, const char* time, SetupDate* out);
// What the checks say about a date, in their order: the first entry is a
// refusal when its `refused` is set (the only entry then), the others are
// warnings the MENU key may override, each with its text.
struct SetupDateIssue {
  bool refused = false;
  std::string text;  // CP1251
};
// core: the fiscal core's current date (day, month, year).
std::vector<SetupDateIssue> Setup_CheckDate(const SetupDate& d, const SetupDate& core);
// 1 when day is a day of month in year (31.04 and 29.02.2023 are not).
int Setup_IsCalendarDay(unsigned day, unsigned month, unsigned year);

// ---- registration ------------------------------------------------------------------------------
struct SetupRegValues {
  std::string firmname, firminn, firmaddr, firmplace, reg, innofd, nameofd, name, inn;  // form 1
  std::string email, fns;                                                               // form 2
  unsigned itog = 0;                                                                    // form 2
  unsigned taxmode = 1;    // form 3: tax-system bits
  unsigned kktmode = 0;    // form 4 as the mode word (without 0x4000)
  unsigned agent = 0;      // form 5
  unsigned reason = 0;     // form 6: item number minus one
};
// The registration totals and parameters read out of the drive.
struct SetupRegPrefill {
  int valid = 0;
  std::string userInn, regNumber, ofdName, ofdInn, cashierName, cashierInn, userName, email, address, place, site;
  uint8_t taxSystems = 0;
  uint16_t mode = 0;
  uint32_t agent = 0;
};
// Mode word and the nine boxes of form 4.
unsigned Setup_ModeToBoxes(unsigned word);
unsigned Setup_BoxesToMode(unsigned boxes);
// The registration number as sent: right-aligned in 16 characters padded
// with '0'; and its sequence part, the number without its last six.
std::string Setup_RegNumberFull(const std::string& reg);
std::string Setup_RegSequence(const std::string& reg);
// The reason-code mask and the boxes of the five reason forms.
unsigned Setup_ReasonFormBits(uint32_t mask, int form);
uint32_t Setup_ReasonStore(uint32_t mask, int form, unsigned bits);
// Checks of the typed values before a frame is built, in the wizard's
// order: 0, 1 for a text the field check refuses (*bad the field's name),
// 2 for a registration number of six characters or fewer, 3 for one longer
// than 16.
int Setup_CheckRegistration(const SetupRegValues& v, const char** bad);
// The frame: FFD 1.1 (mode with 0x4000, the mask) or FFD 1.05.  The
// builder's result.
int Setup_BuildRegistration(KxCommand& cmd, const SetupRegValues& v, bool ffd11, uint32_t mask);
// The values of the settings group `CmdFiscalization` (CP1251 texts) and
// back; the defaults of a first run where nothing is stored.
void Setup_RegFromSettings(SetupRegValues* v);
void Setup_RegToSettings(const SetupRegValues& v);
void Setup_RegFromPrefill(const SetupRegPrefill& p, SetupRegValues* v);
// The default of the tax service's site.
extern const char* const kSetupFnsSite;

// ---- printer status and resources -----------------------------------------------------------
// The text of the printer status box (CP1251).
std::string Setup_PrinterText(const KX_PRN_ANSWER& a);
// The resources box of a 0x03 answer (CP1251).
std::string Setup_ResourcesText(KxCommand& answer);

// ---- settings texts -----------------------------------------------------------------------------
// A stored UTF-8 text as CP1251 (512 bytes at most), "" when absent; and back.
std::string Setup_SettingText(const char* group, const char* name, bool* present = nullptr);
void Setup_StoreText(const char* group, const char* name, const std::string& cp1251);

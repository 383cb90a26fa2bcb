// The drive's OFD message read out and the OFD's answer written back.
#include "ofd_drive.h"

#include <stdio.h>
#include <string.h>

#include "kx_cp1251.h"

// Moves one message from the fiscal drive to the caller and brings the OFD's answer back to the
// drive. Ofd_ReadMessage sets the connection status to 1, reads the message in blocks and leaves
// that status set on success; Ofd_WriteAnswer stores the answer and sets it back to 0, so the two
// calls form a pair around the network transfer. Exchanges, boxes and error display go through the
// OfdDriveLink, and wording, timeouts and small differences in behaviour come from OfdDriveTexts.
#define T(literal) KX_CP1251(literal)

// The initialisers follow the field order of OfdDriveTexts, and each format must keep the
// arguments its snprintf passes: the IO format takes the step name and then an int. The table is
// static, so the returned pointer stays valid.
const OfdDriveTexts* Ofd_CashierTexts() {
  static const OfdDriveTexts t = {
      T("ПОДГОТОВКА ДАННЫХ ДЛЯ ОТПРАВКИ НА ОФД"),
      T("ОБРАБОТКА ПРИНЯТЫХ ИЗ ОФД ДАННЫХ"),
      T("%s cбой IO: %i"),
      T("%s ошибка [%02X]: %i(%i)"),
      T("FNReadStart вернула 0 размер."),
      T("%s блок %u: %i байт вместо %u"),
      T("Сообщение ОФД %u байт больше буфера %u"),
      T("FNReadScript сбой сборки (%i)"),
      T("Cервер ОФД вернул код ошибки %i"),
      T("Нет данных ответа ОФД"),
      "FNReadScript",
      3000,
      false,
      true,
  };
  return &t;
}

// FfdVersion is called only after a clean answer, so a failure keeps the version known before.
// Step is bypassed on purpose of the flow: a failure here neither fills err nor stops the message.
void OfdDriveLink::RefreshFfdVersion() {
  KxCommand c;
  if (c.CmdGetRegParam(1209) > 0 && Exchange(c, 5000) == 0 && c.GetMainError() == 0)
    FfdVersion(static_cast<unsigned>(c.GetFieldHexB(5)));
}

namespace {

// One step: 0 clean; the transport result; -1 with a main error.  err says
// which; answered (when given) tells whether the drive answered at all.
int Step(OfdDriveLink& link, const OfdDriveTexts& t, KxCommand& c, unsigned timeout, const char* name, char* err,
         size_t errSize, bool* answered = nullptr) {
  int r = link.Exchange(c, timeout);
  if (answered != nullptr) *answered = r == 0;
  if (r != 0) {
    snprintf(err, errSize, t.ioFormat, name, r);
    link.Failed(c, r);
    return r;
  }
  if (c.GetMainError() != 0) {
    snprintf(err, errSize, t.mainFormat, name, c.GetCmdCode() & 0xFF, c.GetMainError(), c.GetSubError());
    link.Failed(c, 0);
    return -1;
  }
  return 0;
}

// For tidying steps: the result is dropped, so a failure here cannot replace the error being
// reported or the text in err.
void Quiet(OfdDriveLink& link, KxCommand& c, unsigned timeout) {
  (void)link.Exchange(c, timeout);
}

// Abandons the open read first and then, if the texts ask for it, resets the connection status.
void CleanUp(OfdDriveLink& link, const OfdDriveTexts& t) {
  KxCommand c;
  if (c.CmdFNReadCancel() > 0) Quiet(link, c, t.stepMs);
  if (t.failureResetsConn && c.CmdFNSetConnStatus(0) > 0) Quiet(link, c, t.stepMs);
}

}  // namespace

// Returns the message size, 0 when nothing is waiting, or an error result. *length becomes
// non-zero only after the whole message has been read and closed, so it is the plain test for
// usable data in buf.
int Ofd_ReadMessage(OfdDriveLink& link, const OfdDriveTexts& t, char* err, size_t errSize, unsigned char* buf,
                    unsigned size, unsigned* length) {
  // Gives snprintf somewhere to write when the caller wants no text, so the steps below need no
  // null checks.
  char dummy[8];
  if (err == nullptr || errSize == 0) {
    err = dummy;
    errSize = sizeof dummy;
  }
  err[0] = 0;
  unsigned got = 0;
  if (length != nullptr) *length = 0;
  if (buf == nullptr) return -1;
  link.Wait(t.waitRead);

  KxCommand c;
  if (c.CmdFNGetCommStatus() <= 0) return -1;
  int r = Step(link, t, c, 5000, "FNGetCommStatus", err, errSize);
  if (r != 0) return r;
  int read = c.GetFieldHexB(6);
  int state = c.GetFieldHexB(5);
  unsigned n = static_cast<unsigned>(c.GetFieldHexW(7));
  KxCommand aside;
  // Undoes leftovers before a new read begins: a non-zero field 6 gets a cancel, and bit 0 or bit
  // 2 of field 5 resets the connection status. A state of 4 triggers the reset, a state of 2 does
  // not.
  if (read != 0 && aside.CmdFNReadCancel() > 0) Quiet(link, aside, t.stepMs);
  if ((state & 0x05) != 0 && aside.CmdFNSetConnStatus(0) > 0) Quiet(link, aside, t.stepMs);
  // Leaves before the connection status is raised, so there is nothing to clean up.
  if (n == 0) return 0;

  link.RefreshFfdVersion();

  int result = 0;
  unsigned total = 0;
  if (c.CmdFNSetConnStatus(1) <= 0) return -1;
  // From this step on failures go through the clean-up: even without an answer the drive may have
  // carried out the command.
  if ((r = Step(link, t, c, t.stepMs, "SetOFDConnStatus", err, errSize)) != 0) {
    result = r;
    goto fail;
  }
  if (c.CmdFNReadOpen() <= 0 || (r = Step(link, t, c, t.stepMs, "FNReadStart", err, errSize)) != 0) {
    // r is still 0 from the step before when the command could not be built, hence the -1.
    result = r != 0 ? r : -1;
    goto fail;
  }
  total = static_cast<unsigned>(c.GetFieldHexW(5));
  if (total == 0) {
    snprintf(err, errSize, "%s", t.zeroSize);
    result = -1;
    goto fail;
  }
  // The whole message must fit: no message with holes goes to the OFD.
  if (total > size) {
    snprintf(err, errSize, t.tooLong, total, size);
    result = -1;
    goto fail;
  }
  while (got < total) {
    // The last block takes what remains: a message of two full blocks and 10 bytes is read in
    // three rounds, the third asking for 10.
    unsigned k = total - got < OFD_BLOCK ? total - got : OFD_BLOCK;
    if (c.CmdFNRead(static_cast<unsigned short>(got), static_cast<unsigned short>(k)) <= 0) {
      result = -1;
      goto fail;
    }
    if ((r = Step(link, t, c, t.stepMs, "FNRead", err, errSize)) != 0) {
      result = r;
      goto fail;
    }
    unsigned char block[OFD_BLOCK + 1];
    int m = c.GetFieldBin(5, block, sizeof block);
    // Checked before the copy, so a short or failed field cannot leave stale bytes of block inside
    // the message.
    if (m != static_cast<int>(k)) {
      snprintf(err, errSize, t.shortBlock, "FNRead", got, m, k);
      result = -1;
      goto fail;
    }
    memcpy(buf + got, block, k);
    // got is the offset in the drive's message and in buf alike, so it may advance only by bytes
    // already copied.
    got += k;
  }
  if (c.CmdFNReadClose() <= 0 || (r = Step(link, t, c, t.stepMs, "FNReadClose", err, errSize)) != 0) {
    result = r != 0 ? r : -1;
    goto fail;
  }
  if (length != nullptr) *length = got;
  return static_cast<int>(total);

fail:
  CleanUp(link, t);
  // buf may hold the first blocks by now; the zero length marks them as unusable.
  if (length != nullptr) *length = 0;
  return result;
}

// Every path, including an empty answer and a command that could not be built, runs on to the last
// step, which resets the connection status. Returns 0 only if the drive took the answer and the
// code in it was zero.
int Ofd_WriteAnswer(OfdDriveLink& link, const OfdDriveTexts& t, char* err, size_t errSize, char* answerText,
                    size_t answerSize, const unsigned char* data, unsigned len) {
  char dummy[8];
  if (err == nullptr || errSize == 0) {
    err = dummy;
    errSize = sizeof dummy;
  }
  err[0] = 0;
  int result = 0;
  KxCommand c;
  if (len == 0 || data == nullptr) {
    snprintf(err, errSize, "%s", t.noAnswer);
    result = -1;
  } else {
    link.Wait(t.waitWrite);
    if (c.CmdFNSaveScript(data, len) <= 0) {
      snprintf(err, errSize, t.buildFormat, static_cast<int>(len));
      link.BuildFailed(len);
      result = -1;
    } else {
      bool answered = false;
      result = Step(link, t, c, t.stepMs, t.saveName, err, errSize, &answered);
      if (result == 0) {
        int code = c.GetFieldHexW(5);
        // The exchange itself was clean here, but a non-zero code still counts as a failure.
        if (code != 0) {
          snprintf(err, errSize, t.ofdCode, code);
          result = -1;
        }
      }
      // The drive's text: on a clean answer, and on a main error when the
      // caller shows it there too (never after a transport failure).
      if (answered && (c.GetMainError() == 0 || t.answerOnMainError) && answerText != nullptr && answerSize > 0) {
        char text[384] = {};
        if (c.GetFieldString(6, text, sizeof text) > 0) snprintf(answerText, answerSize, "%s", text);
      }
    }
  }
  // Ends the connection state that Ofd_ReadMessage left set. A failure here does not change the
  // result already found.
  KxCommand off;
  if (off.CmdFNSetConnStatus(0) > 0) Quiet(link, off, t.stepMs);
  return result;
}

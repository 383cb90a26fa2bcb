// The drive's OFD message read out and the OFD's answer written back.
#include "ofd_drive.h"

#include <stdio.h>
#include <string.h>

#include "kx_cp1251.h"

#define T(literal) KX_CP1251(literal)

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
  };
  return &t;
}

namespace {

// One step: 0 clean; the transport result; -1 with a main error.  err says
// which.
int Step(OfdDriveLink& link, const OfdDriveTexts& t, KxCommand& c, unsigned timeout, const char* name, char* err,
         size_t errSize) {
  int r = link.Exchange(c, timeout);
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

void Quiet(OfdDriveLink& link, KxCommand& c, unsigned timeout) {
  (void)link.Exchange(c, timeout);
}

void CleanUp(OfdDriveLink& link) {
  KxCommand c;
  if (c.CmdFNReadCancel() > 0) Quiet(link, c, 3000);
  if (c.CmdFNSetConnStatus(0) > 0) Quiet(link, c, 3000);
}

}  // namespace

int Ofd_ReadMessage(OfdDriveLink& link, const OfdDriveTexts& t, char* err, size_t errSize, unsigned char* buf,
                    unsigned size, unsigned* length) {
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
  if (read != 0 && aside.CmdFNReadCancel() > 0) Quiet(link, aside, 3000);
  if ((state & 0x05) != 0 && aside.CmdFNSetConnStatus(0) > 0) Quiet(link, aside, 3000);
  if (n == 0) return 0;

  if (aside.CmdGetRegParam(1209) > 0 && link.Exchange(aside, 5000) == 0 && aside.GetMainError() == 0)
    link.FfdVersion(static_cast<unsigned>(aside.GetFieldHexB(5)));

  int result = 0;
  unsigned total = 0;
  if (c.CmdFNSetConnStatus(1) <= 0) return -1;
  if ((r = Step(link, t, c, 3000, "SetOFDConnStatus", err, errSize)) != 0) {
    result = r;
    goto fail;
  }
  if (c.CmdFNReadOpen() <= 0 || (r = Step(link, t, c, 3000, "FNReadStart", err, errSize)) != 0) {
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
    unsigned k = total - got < OFD_BLOCK ? total - got : OFD_BLOCK;
    if (c.CmdFNRead(static_cast<unsigned short>(got), static_cast<unsigned short>(k)) <= 0) {
      result = -1;
      goto fail;
    }
    if ((r = Step(link, t, c, 3000, "FNRead", err, errSize)) != 0) {
      result = r;
      goto fail;
    }
    unsigned char block[OFD_BLOCK + 1];
    int m = c.GetFieldBin(5, block, sizeof block);
    if (m != static_cast<int>(k)) {
      snprintf(err, errSize, t.shortBlock, "FNRead", got, m, k);
      result = -1;
      goto fail;
    }
    memcpy(buf + got, block, k);
    got += k;
  }
  if (c.CmdFNReadClose() <= 0 || (r = Step(link, t, c, 3000, "FNReadClose", err, errSize)) != 0) {
    result = r != 0 ? r : -1;
    goto fail;
  }
  if (length != nullptr) *length = got;
  return static_cast<int>(total);

fail:
  CleanUp(link);
  if (length != nullptr) *length = 0;
  return result;
}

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
      result = Step(link, t, c, 3000, "FNReadScript", err, errSize);
      if (result == 0) {
        int code = c.GetFieldHexW(5);
        if (code != 0) {
          snprintf(err, errSize, t.ofdCode, code);
          result = -1;
        }
        if (answerText != nullptr && answerSize > 0) {
          char text[384] = {};
          if (c.GetFieldString(6, text, sizeof text) > 0) snprintf(answerText, answerSize, "%s", text);
        }
      }
    }
  }
  KxCommand off;
  if (off.CmdFNSetConnStatus(0) > 0) Quiet(link, off, 3000);
  return result;
}

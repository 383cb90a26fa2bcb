// The drive's initialisation at start, the start checks, the drive's
// warnings and the service program.
#include <stdlib.h>

#include <atomic>

#include "fr_internal.h"
#include "kkt/clock.h"

namespace {

// Zero means no limit. FR_InitFn reads it at the top of each round, so a value set from another
// thread takes effect at the next round.
std::atomic<unsigned> g_loopLimit{0};

// One exchange of the start checks: IO under the mutex; statuses stored on
// transport success.
int CheckIO(KxCommand& c, unsigned timeout, int* last, bool* done) {
  // Each call overwrites *last, so the checks end with the transport result of their latest
  // CheckIO exchange, while *done stays true once one exchange has got through. Main errors count
  // in neither.
  int r = fr::LockedIO(c, timeout);
  *last = r;
  if (r == 0) {
    fr::StoreStatuses(c);
    *done = true;
  }
  return r;
}

bool Clean(int r, KxCommand& c) { return r == 0 && c.GetMainError() == 0; }

// The reprint of a receipt a cut left unprinted (DLE '8').
void ReprintLast(FrNotifier* ui) {
  static const unsigned char dle8[2] = {KX_DLE, '8'};
  // Repeats until the reprint is confirmed or the user answers FR_NO; without a notifier there is
  // one attempt. The inner block ends before the question, so the mutex is not held while the user
  // decides.
  for (;;) {
    fr::Box(ui, FR_BOX_WAIT, fr::TitleWait(), T("ПЕЧАТЬ ДОКУМЕНТА"));
    bool ok = false;
    {
      fr::Locked lock;
      FR_Port()->Flush();
      if (FR_Port()->SendCmdRequest(dle8, sizeof dle8) == 0) {
        unsigned char kind = 0;
        unsigned char buf[KX_MSG_TEXT_MAX];
        int n = FR_Port()->RecvResponse(&kind, buf, sizeof buf, 5000);
        // n is tested first because a failed receive may leave buf unset.
        ok = n >= 1 && kind == KX_KIND_CMD && buf[0] == 0;
      }
    }
    if (ok) return;
    if (ui == nullptr ||
        ui->MessageBox(FR_BOX_ERROR_QUESTION, fr::TitleError(), T("ОШИБКА ПРИ ПЕЧАТИ ДОКУМЕНТА\n\nПОВТОРИТЬ ПЕЧАТЬ?")) ==
            FR_NO)
      return;
  }
}

// The service-monitor probe: true when the controller says it is in its
// monitor.  That is what Activate's -8 reports (its DLE '9' status bit
// 0x04); byte 13 of the printer answer is the printed flag, not the monitor.
bool InServiceMonitor(FrNotifier* ui) {
  static const unsigned char probe[6] = {'\r', '\n', 'P', 'E', '\r', '\n'};
  fr::Box(ui, FR_BOX_WAIT, fr::TitleWait(), T("ИДЕТ ПРОВЕРКА РЕЖИМА ФН"));
  // One lock spans both attempts, so no other holder of the mutex can slip an exchange between a
  // probe and the Activate that shows its effect.
  fr::Locked lock;
  FR_Port()->Flush();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (FR_Port()->SendBypassRequest(probe, sizeof probe) != 0) return false;
    kkt_sleep_ms(500);
    if (FR_Port()->Activate(1, 10000) == KX_ERR_SERVICE_MODE) return true;
  }
  return false;
}

}  // namespace

void FR_SetInitLoopLimit(unsigned rounds) { g_loopLimit = rounds; }

// A failed round is followed by another after a reboot request or the service program. The ways
// out are passed start checks, which hand over to FR_GetResources, and the loop limit: with a
// limit of 2, rounds 0 and 1 run and the third test returns -1.
int FR_InitFn(FrNotifier* ui) {
  for (unsigned round = 0;; ++round) {
    if (g_loopLimit != 0 && round >= g_loopLimit) return -1;
    // The start checks store statuses only when an exchange succeeds, so bits left from the
    // previous round could otherwise steer them; an old FR_DS_STARTED would suppress the Start
    // command.
    FR_SetHardStatus(0);
    FR_SetDynStatus(0);
    bool ask = false;
    if (FR_Port()->Init() != 0) {
      fr::Box(ui, FR_BOX_ERROR, fr::TitleError(), T("НET ДОСТУПА К МОДУЛЮ РАБОТЫ С ФН!"));
      ask = true;
    } else {
      {
        // The print-parameter transfer is an exchange too: under the mutex.
        fr::Locked lock;
        FR_Env()->ApplyPrinterParams();
      }
      {
        fr::Locked lock;
        if (FR_Port()->SendVerRequest() == 0) {
          // Answers of other kinds are skipped, each receive having its own 500 ms wait. The loop
          // ends at the first version answer or failed receive, and initialisation goes on either
          // way.
          for (;;) {
            unsigned char kind = 0;
            unsigned char buf[KX_MSG_TEXT_MAX];
            int n = FR_Port()->RecvResponse(&kind, buf, sizeof buf, 500);
            if (n < 0) break;
            if (kind != KX_KIND_VER) continue;
            // Four 32-bit numbers need 16 bytes; a shorter answer is passed over without a
            // message.
            if (n >= 16) {
              uint32_t v[4];
              memcpy(v, buf, sizeof v);
              if (v[0] <= 1) {
                char text[256];
                snprintf(text, sizeof text,
                         T("УСТАРЕВШАЯ ВЕРСИЯ СЛУЖБЫ КОНТРОЛЛЕРА ФН:\n%u.%u.%u.%u\n\nРЕКОМЕНДУЕТСЯ ОБНОВИТЬ ОПЕРАЦИОННУЮ "
                           "СИСТЕМУ!"),
                         v[0], v[1], v[2], v[3]);
                // The mutex is released while the box waits for the user, then taken again because
                // the enclosing guard still expects to own it.
                FR_Unlock();
                fr::Box(ui, FR_BOX_ERROR, fr::TitleWarning(), text);
                FR_Lock();
              }
            }
            break;
          }
        }
      }
      fr::Box(ui, FR_BOX_WAIT, fr::TitleWait(), T("ИДЕТ ИНИЦИАЛИЗАЦИЯ ФН"));
      int r;
      {
        fr::Locked lock;
        r = FR_Port()->Activate(3, 30000);
      }
      bool monitor = false;
      if (r < 0) {
        char text[256];
        snprintf(text, sizeof text, T("ОШИБКА %i ИНИЦИАЛИЗАЦИИ ФН (DLE 7)!\n\n%s"), r, KxInterface::GetErrorText(r));
        fr::Box(ui, FR_BOX_NOTICE, fr::TitleError(), text);
        // The monitor is what the controller's -8 says (its DLE '9' bit 0x04).
        monitor = r == KX_ERR_SERVICE_MODE;
      }
      // A positive result passes only with a non-zero low byte: 0x0103 goes on to the checks,
      // while 0x0100, 0 and the negative errors reported above go to the monitor branch.
      if (r > 0 && (r & 0xFF) != 0) {
        if (Guard_CheckFlagFile() != 0) {
          if (ui != nullptr &&
              ui->MessageBox(FR_BOX_QUESTION, fr::TitleWarning(), T("ОБНАРУЖЕН НЕРАСПЕЧАТАННЫЙ ЧЕК!\n\nНАПЕЧАТАТЬ?")) ==
                  FR_YES)
            ReprintLast(ui);
          // Cleared whatever the answer and however the reprint ended, so the same receipt is not
          // offered again in the next round.
          Guard_ClearFlagFile();
        }
        if (FR_StartChecks(ui) == 0) return FR_GetResources(ui);
        ask = true;
      } else {
        // When Activate has already reported the monitor, the probe and its waits are skipped.
        if (!monitor) monitor = InServiceMonitor(ui);
        if (monitor) {
          fr::Box(ui, FR_BOX_NOTICE, fr::TitleError(), T("ФН В СЕРВИСНОМ МОНИТОРЕ\n\nВЫХОД В РЕЖИМ ОБСЛУЖИВАНИЯ"));
          FR_InspectorService(ui, 2);
          continue;
        }
        fr::Box(ui, FR_BOX_ERROR, fr::TitleError(), T("ФН НЕ УДАЛОСЬ ИНИЦИАЛИЗИРОВАТЬ!"));
        ask = true;
      }
    }
    if (ask) {
      int a = ui != nullptr ? ui->MessageBox(FR_BOX_QUESTION, fr::TitleWarning(),
                                             T("БУДЕТ СДЕЛАНА ПЕРЕЗАГРУЗКА\nИЛИ В СЛУЧАЕ ОТМЕНЫ\nВЫХОД В СЕРВИС "
                                               "ОБСЛУЖИВАНИЯ"))
                            : FR_YES;
      if (a == FR_YES)
        FR_Env()->Reboot();
      else
        FR_InspectorService(ui, 2);
    }
  }
}

int FR_StartChecks(FrNotifier* ui) {
  FiscalState* s = FR_State();
  // Cleared first, so that a failed information exchange leaves blanks here and not the values of
  // an earlier round.
  s->firmwareBuild = 0;
  s->firmwareCode = 0;
  s->serial[0] = 0;
  s->inn[0] = 0;
  s->regNumber[0] = 0;
  int last = 0;
  bool done = false;
  KxCommand c;
  if (c.CmdGetInfo() <= 0) return -1;
  int r = CheckIO(c, 5000, &last, &done);
  if (Clean(r, c)) {
    char fw[32] = {};
    fr::FieldText(c, 10, fw, sizeof fw);
    snprintf(s->firmware, sizeof s->firmware, "%s", fw);
    size_t n = strlen(fw);
    // The last three characters give the build, characters 1 to 3 the code: "V104-216" would give
    // 216 and 104. A text of three characters or fewer leaves both at 0, which the check below
    // refuses.
    if (n > 3) {
      s->firmwareBuild = static_cast<uint16_t>(atoi(fw + n - 3));
      char mid[4] = {fw[1], fw[2], fw[3], 0};
      s->firmwareCode = static_cast<uint16_t>(atoi(mid));
    }
    fr::FieldText(c, 7, s->serial, sizeof s->serial);
    fr::FieldText(c, 8, s->regNumber, sizeof s->regNumber);
    fr::FieldText(c, 9, s->inn, sizeof s->inn);
  }
  if (r == 0 && c.GetMainError() == 0) {
    char text[256];
    unsigned b = s->firmwareBuild;
    // Builds up to 199 end the checks with -1, 200 to 215 only bring advice to update, 216 to 339
    // pass silently, and from 340 one extra request is sent.
    if (b <= 199) {
      snprintf(text, sizeof text,
               T("ПРОГРАММА ПРЕДНАЗНАЧЕНА ДЛЯ РАБОТЫ С ФН.\nЗАМЕНИТЕ КФН, УСТАНОВЛЕН КФН С ЭКЛЗ (%u)!"), b);
      fr::Box(ui, FR_BOX_ERROR, fr::TitleWarning(), text);
      return -1;
    }
    if (b <= 215) {
      snprintf(text, sizeof text, T("ВЕРСИЯ ПРОШИВКИ КОНТРОЛЛЕРА ФН: %u.\nОБНОВИТЕ ДО ВЕРСИИ %u ДЛЯ УСТОЙЧИВОЙ РАБОТЫ!"),
               b, 216u);
      fr::Box(ui, FR_BOX_ERROR, fr::TitleWarning(), text);
    } else if (b >= 340) {
      fr::Locked lock;
      unsigned char one = 1;
      if (FR_Port()->SendRequest(0, &one, 1) == 0) {
        unsigned char kind = 0;
        unsigned char buf[KX_MSG_TEXT_MAX];
        (void)FR_Port()->RecvResponse(&kind, buf, sizeof buf, 500);
      }
    }
  }
  if ((s->dynStatus & FR_DS_STARTED) == 0) {
    if (c.CmdStart() <= 0) {
      fr::Box(ui, FR_BOX_ERROR, fr::TitleError(), T("Ошибка подготовки команды Start"));
    } else if ((r = CheckIO(c, 10000, &last, &done)) != 0) {
      char text[256];
      snprintf(text, sizeof text, T("Ошибка %i выполнения команды Start\n\n%s"), r, KxInterface::GetErrorText(r));
      fr::Box(ui, FR_BOX_NOTICE, fr::TitleError(), text);
    }
  }
  // Clean takes c by reference, so the main error is read after the exchange, in whatever order
  // the arguments are evaluated.
  if (c.CmdGetParams() > 0 && Clean(CheckIO(c, 5000, &last, &done), c))
    s->paramFlags = static_cast<uint16_t>(c.GetFieldHexW(5));
  s->agentFlags = 0;
  // This exchange does not go through CheckIO, so its outcome changes neither last nor done.
  if (c.CmdGetRegParam(1057) > 0 && FR_RunCommand(nullptr, c, 3000) == 0)
    s->agentFlags = static_cast<uint32_t>(c.GetFieldHexB(5));
  FR_ReadFfdVersion();
  s->fnNumber[0] = 0;
  if (c.CmdFNGetStatus() > 0 && Clean(CheckIO(c, 5000, &last, &done), c))
    fr::FieldText(c, 11, s->fnNumber, sizeof s->fnNumber);
  // An open receipt left by the last run: cancelled without a question.
  if (s->dynStatus & FR_DS_RECEIPT_OPEN) {
    if (c.CmdReceiptCancel() > 0) CheckIO(c, 5000, &last, &done);
  }
  if (done) {
    StatusLine_UpdateWait(ui);
    FR_ShowFnWarnings(ui);
  }
  return last;
}

void FR_ShowFnWarnings(FrNotifier* ui) {
  KxCommand c;
  if (c.CmdFNGetStatus() <= 0) return;
  if (fr::LockedIO(c, 5000) != 0) return;
  if (ui == nullptr) return;
  // The statuses come from this query's own answer, not from FR_State.
  unsigned hard = static_cast<unsigned>(c.GetHardStatus()), dyn = static_cast<unsigned>(c.GetDinamicStatus());
  const char* w = fr::TitleWarning();
  char f9[8];
  if (c.GetFieldValue(9, f9, sizeof f9) > 0) {
    unsigned f = static_cast<unsigned>(c.GetFieldHexB(9));
    // The nearer deadline hides the further one, while the archive bit is tested separately: 0x07
    // brings the three-day box and the archive box.
    if (f & 0x01)
      ui->MessageBox(FR_BOX_ERROR, w, T("ОСТАЛОСЬ ТРИ ДНЯ ДО ОКОНЧАНИЯ СРОКА ДЕЙСТВИЯ ФН!"));
    else if (f & 0x02)
      ui->MessageBox(FR_BOX_ERROR, w, T("ОСТАЛОСЬ 30 ДНЕЙ ДО ОКОНЧАНИЯ СРОКА ДЕЙСТВИЯ ФН!"));
    if (f & 0x04) ui->MessageBox(FR_BOX_ERROR, w, T("АРХИВ ФН ЗАПОЛНЕН НА 90%!"));
  }
  // At most one box, chosen by the order of the tests: 0x30 reports a full drive and not a nearly
  // full one.
  if (hard & 0x20)
    ui->MessageBox(FR_BOX_ERROR, w, T("ФН ПОЛНОСТЬЮ ЗАПОЛНЕН!\n\nОБРАТИТЕСЬ В ЦТО"));
  else if (hard & 0x40)
    ui->MessageBox(FR_BOX_ERROR, w, T("КОЛИЧЕСТВО ПЕРЕРЕГИСТРАЦИЙ ФН ИСЧЕРПАНО!\n\nОБРАТИТЕСЬ В ЦТО"));
  else if (hard & 0x10)
    ui->MessageBox(FR_BOX_ERROR, w, T("ФН БЛИЗОК К ЗАПОЛНЕНИЮ!\n\nОБРАТИТЕСЬ В ЦТО"));
  if (dyn & 0x8000)
    ui->MessageBox(FR_BOX_ERROR, w, T("РПКУ ПЕРЕПОЛНЕН!\n\nОБРАТИТЕСЬ В ЦТО"));
  else if (dyn & 0x4000)
    ui->MessageBox(FR_BOX_ERROR, w, T("РПКУ БЛИЗКО К ЗАПОЛНЕНИЮ!\n\nОБРАТИТЕСЬ В ЦТО"));
}

void FR_InspectorService(FrNotifier* ui, int mode) {
  FrEnv* env = FR_Env();
  if (env->UserRights() != 0xFFFF && env->LoginAdministrator(ui) != 0xFFFF) return;
  if (ui != nullptr) ui->StopUi();
  int r;
  {
    // Held while the service program runs: nobody else talks to the service.
    fr::Locked lock;
    r = env->RunServiceProgram(mode);
  }
  // The UI is started again before the result is looked at, so it is running when the error box
  // appears.
  if (ui != nullptr) ui->StartUi();
  if (r != 0) {
    fr::Box(ui, FR_BOX_ERROR, fr::TitleError(), T("СЕРВИС KKT НЕ ДОСТУПЕН!\nУСТАНОВИТЕ СЕРВИС НА ТЕРМИНАЛ."));
    return;
  }
  FiscalState* s = FR_State();
  // Blanked and read again after the service program; if the exchange fails or returns a main
  // error, both stay empty.
  s->serial[0] = 0;
  s->regNumber[0] = 0;
  KxCommand c;
  if (c.CmdGetInfo() <= 0) return;
  if (fr::LockedIO(c, 5000) == 0 && c.GetMainError() == 0) {
    fr::StoreStatuses(c);
    fr::FieldText(c, 7, s->serial, sizeof s->serial);
    fr::FieldText(c, 8, s->regNumber, sizeof s->regNumber);
  }
}

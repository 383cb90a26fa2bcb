// Texts of the fiscal core's main error codes (CP1251, the screen encoding).
#include "KxError.h"

#include <stdio.h>

#include "kx_cp1251.h"

// Turns a fiscal error code into the Russian text a user sees, alone or formatted together with
// its sub-code. The lookup is one switch over the low byte of the code, and each branch returns a
// constant string, so nothing is allocated and the caller frees nothing. FR_ErrorFmtText calls
// this lookup for its text and writes the line into the caller's buffer. Neither function keeps
// state, so calls may come in any order.
extern "C" const char* FR_ErrorText(unsigned code) {
  // Only the low byte selects the text, so a code with higher bits set still finds its case: 0x115
  // & 0xFF is 0x15, the close-shift text, and a sign-extended 0xFFFFFFA5 becomes 0xA5.
  switch (code & 0xFF) {
    case 0x00: return KX_CP1251("Команда выполнена успешно");
    case KX_E_COMMAND_FORMAT: return KX_CP1251("Ошибка формата команды");
    case KX_E_FIELD_FORMAT: return KX_CP1251("Ошибка формата поля");
    case KX_E_TIME: return KX_CP1251("Ошибочное время");
    case KX_E_FRAME_SUM: return KX_CP1251("Ошибка контрольной суммы");
    case KX_E_PASSWORD: return KX_CP1251("Ошибка пароля передачи данных");
    case KX_E_COMMAND_CODE: return KX_CP1251("Ошибка кода команды");
    case KX_E_START_NEEDED: return KX_CP1251("Необходима команда \"Начало сеанса\"");
    case KX_E_TIME_JUMP: return KX_CP1251("Время изменилось более чем на 24 часа");
    case KX_E_FIELD_SIZE: return KX_CP1251("Ошибка размера поля");
    // A bare number marks a code that KxMainError has no name for. If the enum gains a name for
    // one, put it in place of the number here: a second case of the same value does not compile.
    case 0x0A: return KX_CP1251("Ошибка размера команды");
    case KX_E_OPERATION: return KX_CP1251("Неверная операция");
    case KX_E_FIELD_RANGE: return KX_CP1251("Ошибка диапазона поля");
    case KX_E_DOCUMENT_STATE: return KX_CP1251("Ошибочное состояние документа");
    case KX_E_TEXT_LENGTH: return KX_CP1251("Ошибочная длина строкового поля");
    case 0x0F: return KX_CP1251("Отрицательное состояние счетчика");
    case KX_E_AMOUNT_TOO_BIG: return KX_CP1251("Превышена максимальная сумма операции");
    case KX_E_NEGATIVE_AMOUNT: return KX_CP1251("Отрицательная сумма операции");
    case KX_E_NEGATIVE_CASH: return KX_CP1251("Отрицательная сумма в кассе");
    case 0x13: return KX_CP1251("Отрицательный итог дня");
    case KX_E_CERTIFICATION_NEEDED: return KX_CP1251("Необходима сертификация");
    case KX_E_CLOSE_SHIFT: return KX_CP1251("Необходимо закрыть смену");
    // This code and the next two read much alike but stay apart: 0x16 is a busy printer, 0x17 a
    // faulty or closed one, 0x18 one not ready to print.
    case KX_E_PRINTER_BUSY: return KX_CP1251("Печатающее устройство не готово");
    case KX_E_PRINTER_FAULT: return KX_CP1251("Печатающее устройство не работает");
    case KX_E_PRINTER_NOT_READY: return KX_CP1251("Принтер не готов к печати");
    case KX_E_PAPER_OUT: return KX_CP1251("Нет бумаги");
    case KX_E_REGISTRATION_NEEDED: return KX_CP1251("Необходима регистрация");
    case KX_E_INSPECTOR_PASSWORD: return KX_CP1251("Неверный пароль налогового инспектора");
    case KX_E_ALREADY_CERTIFIED: return KX_CP1251("Аппарат уже сертифицирован");
    case 0x1D: return KX_CP1251("Число перерегистраций исчерпано");
    case 0x1E: return KX_CP1251("Буфер содержит недопустимую команду принтера");
    case 0x1F: return KX_CP1251("Неверное G-поле");
    case KX_E_PAYMENT_KIND: return KX_CP1251("Неверный вид платежа");
    // This is a time-out inside the register, while receiving; 0xA5 below has its own, shorter
    // text, so the two can be told apart on the screen.
    case KX_E_RECEIVE_TIMEOUT: return KX_CP1251("Таймаут приема в регистраторе");
    case 0x22: return KX_CP1251("Ошибка приема в регистраторе");
    case KX_E_CORE_STATE: return KX_CP1251("Неверное состояние регистратора");
    case KX_E_TOO_MANY_RECORDS: return KX_CP1251("Слишком много записей на документе");
    case KX_E_OPEN_SHIFT: return KX_CP1251("Требуется открыть смену");
    case 0x26: return KX_CP1251("Требуется сбросить буфер");
    case 0x27: return KX_CP1251("Неверный индекс платежа");
    case 0x28: return KX_CP1251("Неверное состояние принтера");
    case KX_E_SHIFT_OPEN_ALREADY: return KX_CP1251("Смена уже открыта");
    case 0x2A: return KX_CP1251("Таймаут вкладного листа");
    case KX_E_DRIVE_DATE_LATER: return KX_CP1251("Дата в накопителе больше даты в команде");
    case 0x2C: return KX_CP1251("Нет памяти для размещения товара");
    case 0x2D: return KX_CP1251("Такой отдел(товар) уже существует");
    case 0x2E: return KX_CP1251("За отделом закреплен товар");
    case KX_E_NO_DEPARTMENT: return KX_CP1251("Нет такого отдела(товара)");
    case KX_E_FLASH_WRITE: return KX_CP1251("Сбой записи в FLASH");
    case KX_E_DRIVE_INIT_NEEDED: return KX_CP1251("Требуется инициализация ФН");
    case 0x50: return KX_CP1251("Неверное состояние электронной ленты (РПКУ)");
    case KX_E_JOURNAL_PRINT_NEEDED: return KX_CP1251("Требуется печать электронной ленты (РПКУ)");
    case KX_E_JOURNAL: return KX_CP1251("Ошибка электронной ленты (РПКУ)");
    case KX_E_PDF417: return KX_CP1251("Ошибка PDF417");
    case KX_E_TAG: return KX_CP1251("Недопустимый тэг");
    case KX_E_TAG_MISSING: return KX_CP1251("Отсутствует обязательный тэг");
    case 0x63: return KX_CP1251("Индекс налога вне диапазона 0,10,18");
    case 0x64: return KX_CP1251("Неверное контрольное число регистрационного номера ККТ");
    case KX_E_TAG_FORMAT: return KX_CP1251("Ошибка формата тега");
    case 0x66: return KX_CP1251("Неверный регистрационный номер ФН");
    case KX_E_OFD_REFUSED: return KX_CP1251("Отрицательный (ненулевой) ответ от оператора фискальных данных (ОФД)");
    case KX_E_TAG_SIZE: return KX_CP1251("Неверный размер тега");
    case KX_E_PARAMETERS_CONTRADICT: return KX_CP1251("Параметры команды противоречат друг другу");
    case KX_E_CLOCK_SYNC_NEEDED: return KX_CP1251("Необходимо синхронизировать дату/время ККТ и ПК");
    case KX_E_NO_DRIVE_ANSWER: return KX_CP1251("Нет ответа от ФН");
    // The longest text of the table, 70 characters. Callers size their buffers for FR_ErrorFmtText
    // by it, so a longer text added anywhere in this switch raises what they must provide.
    case KX_E_UNKNOWN_COMMAND: return KX_CP1251("Неизвестная команда, неверный формат посылки или неизвестные параметры");
    case 0x71: return KX_CP1251("Неизвестная команда ФН");
    case KX_E_DRIVE_STATE: return KX_CP1251("Неверное состояние ФН");
    case 0x73: return KX_CP1251("Ошибка ФН");
    case 0x74: return KX_CP1251("Ошибка криптографического сопроцессора ФН");
    case KX_E_DRIVE_EXPIRED: return KX_CP1251("Закончен срок эксплуатации ФН");
    case 0x76: return KX_CP1251("Архив ФН переполнен");
    case 0x77: return KX_CP1251("Неверные дата и/или время ФН");
    case 0x78: return KX_CP1251("Нет запрошенных данных ФН");
    case KX_E_DRIVE_PARAMETER: return KX_CP1251("Некорректное значение параметров ФН");
    case 0x80: return KX_CP1251("Превышение размеров TLV данных ФН");
    case 0x81: return KX_CP1251("Нет транспортного соединения");
    case 0x82: return KX_CP1251("Исчерпан ресурс криптографического сопроцессора ФН");
    case 0x84: return KX_CP1251("Исчерпан ресурс хранения ФН");
    case 0x85: return KX_CP1251("Исчерпан ресурс ожидания передачи ФН");
    case 0x86: return KX_CP1251("Продолжительность смены более 24 часов");
    case 0x87: return KX_CP1251("Неверная разница во времени");
    case 0x90: return KX_CP1251("Сообщение от ОФД не может быть");
    case KX_E_DRIVE_ANSWER_LENGTH: return KX_CP1251("Неверная длина ответа от ФН");
    case 0xA0: return KX_CP1251("Ошибка при передаче данных");
    case 0xA1: return KX_CP1251("Ошибка при приеме данных");
    // Concerns the sum of an answer, where 0x04 above reports a wrong frame sum.
    case 0xA2: return KX_CP1251("Неверная контрольная сумма ответа");
    case 0xA3: return KX_CP1251("Неверный номер ответа");
    case 0xA4: return KX_CP1251("Неверная структура ответа");
    case KX_E_LINK_TIMEOUT: return KX_CP1251("Таймаут приема");
    case 0xB0: return KX_CP1251("Недостаточно памяти");
    case 0xB1: return KX_CP1251("Требуется открыть СОМ порт");
    case 0xB2: return KX_CP1251("Попытка повторного открытия СОМ порта");
    case 0xB3: return KX_CP1251("Фискальный документ не открыт");
    case 0xB4: return KX_CP1251("Фискальный документ уже открыт");
    case 0xB5: return KX_CP1251("Отсутствуют обязательные реквизиты");
    case 0xB6: return KX_CP1251("Ошибка инициализации");
    case 0xB7: return KX_CP1251("Неверный номер поля");
    case 0xB8: return KX_CP1251("Неверный тип данных");
    case 0xB9: return KX_CP1251("Отсутствует вид оплаты");
    case 0xBA: return KX_CP1251("Превышено число видов оплаты");
    case 0xBB: return KX_CP1251("Структура не создавалась");
    case 0xFA: return KX_CP1251("Ответ регистратора еще не готов");
    // Any byte without a case, 0xFF for example, ends here, so the result is never null and can go
    // straight to a %s.
    default: return KX_CP1251("Неизвестная ошибка");
  }
}

extern "C" char* FR_ErrorFmtText(char* buf, const char* fmt, unsigned main, unsigned sub) {
  // With no buffer there is nowhere to write, so null goes back to the caller, even when fmt is
  // null too.
  if (buf == nullptr) return buf;
  // Without a format the buffer still becomes a valid empty string, so a caller that prints it
  // does not show what was there before.
  if (fmt == nullptr) {
    buf[0] = 0;
    return buf;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The format must take its values in this order: two unsigned numbers, then a string. The
  // compiler cannot check that, as fmt is not a literal, hence the warning switched off around
  // this one call. main goes to FR_ErrorText unmasked because the lookup masks it itself. With
  // "%02X:%02X %s", main 0x115 and sub 3 give "15:03 " and the close-shift text. The longest
  // result is 6 + 70 characters, so with the final zero buf needs 77 bytes. buf and fmt must not
  // overlap.
  sprintf(buf, fmt, main & 0xFF, sub & 0xFF, FR_ErrorText(main));
#pragma GCC diagnostic pop
  // Handing back the caller's own pointer lets the call stand directly as an argument of another;
  // ownership stays with the caller.
  return buf;
}

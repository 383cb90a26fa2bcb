// The settings and information commands of the fiscal core: the transfer
// password, the receipt header and tail, the operator title, the payment
// types, the option words, the cash-drawer pulses, the host-line speed, the
// low-power flag and the user data bytes, and the queries that answer the
// device's settings, registers, version and state.
#pragma once

#include <stdint.h>

// Installs the handlers of the room's command codes (once at start-up).
void RegisterSettingsHandlers();

// The operator title (CMOS 3396, 20 bytes) set to the default of the
// operator role (CMOS 1281): "Оператор: " for 1, "Портье: " for 2, else
// "Кассир: ".
void SetDefaultOperatorTitle();

// A new value of param1: both 0x0100 and 0x0200 set is refused (error 2 with
// the field number); false then and nothing is stored.
bool SetParam1Word(uint16_t value, uint8_t field);

// The host-line speeds (index 0..6) and their texts.
constexpr unsigned kBaudCount = 7;
extern const uint32_t kBaudRates[kBaudCount];
extern const char* const kBaudTexts[kBaudCount];

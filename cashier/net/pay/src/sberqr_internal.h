// The QR-payment client's inner operations (its tests call them).
#pragma once

class zuUI;

// Order states.
enum { SBERQR_PAID = 1, SBERQR_CREATED = 2, SBERQR_REVERSED = 3, SBERQR_REFUNDED = 4, SBERQR_REVOKED = 5 };

// The last operation of a paid order, as its status gives it.
struct SberQrOperation {
  char operation_id[51];
  char auth_code[9];
  char rrn[13];
  char operation_sum[16];
  char operation_currency[4];
};

int SberQR_LoadSettings(zuUI* ui);
const char* SberQR_MakeRqUid();
int SberQR_GetToken(zuUI* ui, const char* scope);
int SberQR_GetStatus(zuUI* ui, const char* orderId, SberQrOperation* op);
int SberQR_CancelOperation(zuUI* ui, const char* orderId, const SberQrOperation& op);
int SberQR_RevokeOrder(zuUI* ui, const char* orderId);
// sum: kopecks (digits) replacing a paid order's operation sum, or null.
int SberQR_Settle(zuUI* ui, const char* sum);
int SberQR_PollStatus();
const char* SberQR_PendingId();
// The values the settings gave (after SberQR_LoadSettings).
struct SberQrSettings {
  unsigned timeout, period;
  const char* idQr;
  const char* scopeHost;
};
SberQrSettings SberQR_CurrentSettings();

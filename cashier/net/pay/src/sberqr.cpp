// The QR-payment service client.
#include "sberqr.h"

#include <stdio.h>
#include <string.h>

int SberQR_Pay(zuUI*, const char* amount, int, int, char* amountOut, char*) {
  if (amountOut != nullptr && amount != nullptr) snprintf(amountOut, SBERQR_AMOUNT_SIZE, "%s", amount);
  fprintf(stderr, "sberqr: the client is not in this build yet\n");
  return -1;
}

int SberQR_Refund(zuUI* ui, const char* amount, const char* orderId) {
  char out[SBERQR_AMOUNT_SIZE] = {};
  char id[SBERQR_ORDER_ID_SIZE] = {};
  if (orderId != nullptr) snprintf(id, sizeof id, "%s", orderId);
  return SberQR_Pay(ui, amount, 0, 1, out, id);
}

int SberQR_CheckPending(zuUI*) { return 0; }

int SberQR_PayWrapper(zuUI* ui, const char* amount, int isReturn, int refund, char* amountOut, char* orderId) {
  return SberQR_Pay(ui, amount, (short)isReturn, (short)refund, amountOut, orderId);
}

int SberQR_CheckPendingAtStart(zuUI* ui) { return SberQR_CheckPending(ui); }

void SberQR_Reset() {}

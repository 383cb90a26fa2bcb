// The Sendy payment service client: the terminal is activated once with an
// EC P-256 key pair it makes (the private key kept 0600 beside the
// settings, never shown or uploaded), after which every request is a JSON
// object signed with that key (X-Signature over the exact body).  A service
// menu (activation, a status page that can be printed) and a payment by the
// 26-digit code a buyer presents and the cashier scans.  Nothing in the
// cashier leads here yet: a later build attaches Sendy_ServiceMenu to a menu
// key and Sendy_PayByScan to the seller's external payment.
//
// Settings: `cortalyfn/sendy` (`server` https only, `uid`, `timeout` s,
// default 10).  Boxes on ui (null: silent); texts in UTF-8 here, CP1251 on
// the screen.  UI thread only.
#pragma once

#include <json-c/json.h>
#include <stddef.h>

class zuUI;

#define SENDY_PRIVATE_KEY_FILE "/home/user0/cortalyfn//data/sendy_private.pem"
#define SENDY_PUBLIC_KEY_FILE "/home/user0/cortalyfn//data/sendy_public.pem"
#define SENDY_REFERENCE_SIZE 72

// The menu "СЕРВИС SENDY" (АКТИВАЦИЯ, СТАТУС) until it is cancelled.
void Sendy_ServiceMenu(zuUI* ui);
// Pays amount (decimal; rescaled to kopecks) by a scanned code; kind1 and
// kind2 must be 0.  0 paid (amountOut: the amount, reference: "SENDY_<code>_
// <invoice>" within SENDY_REFERENCE_SIZE), -1 otherwise.
int Sendy_PayByScan(zuUI* ui, const char* amount, int kind1, int kind2, char* amountOut, char* reference);
// One signed request (the caller fills "Request" and its members; "Subject"
// is added): the answer object (json_object_put by the caller) or null.
json_object* Sendy_Request(zuUI* ui, json_object* request);
void Sendy_Status(zuUI* ui);
void Sendy_Activate(zuUI* ui);
// "ПРОИЗОШЛА ОШИБКА" for 0, else "ОШИБКА <code>\n<text>" (UTF-8).
const char* Sendy_ErrorText(int code, char* buffer, size_t size);
// The next request of a payment or activation is preceded by a status request.
void Sendy_SetFlag();
// The service's last error number (-1 before an answer).
int Sendy_LastErrno();
// Clears the module state (tests).
void Sendy_Reset();

// Discounts of the open receipt: on one position or on all, as a percentage
// or an amount, and the spread of amounts into whole-kopeck discounts per
// unit before the positions go to the fiscal service.
#pragma once

#include "receipt_record.h"

// Empties a position's discount name, percent, per-unit amount and amount
// (the kind byte stays).
void Discount_Clear(ReceiptPosition& p);
void Discount_ClearAll(ReceiptRecord& r);
// The same whole percent (1..99, stored "%i.00") on every position.
void Discount_PercentAll(ReceiptRecord& r, int percent);
// The largest amount an all-positions discount may take: the sum of price x
// quantity of the positions not deleted (18 bytes).
int Discount_MaxAll(const ReceiptRecord& r, char* out);
// Spreads amount over the positions not deleted in proportion to their sums,
// in whole kopecks adding up exactly to amount.  0, or -1 when the amount is
// not above zero or above the receipt's total (nothing changed).
int Discount_AmountAll(ReceiptRecord& r, const char* amount);
// Turns whole-position amounts into per-unit amounts, splitting one unit off
// a position when needed, so that the receipt's discount is exactly the sum
// of the amounts.  Running it again changes nothing.  0; -1 when the receipt
// is full and no unit could be split off (the per-unit amounts then stand
// as computed).
int Discount_Spread(ReceiptRecord& r);
// The per-unit discount of a percentage as the fiscal core computes it: from
// the price in kopecks, thousandths of a percent, truncated to tenths of a
// kopeck and then rounded half up (out 18 bytes).
int Discount_PercentPerUnit(const char* price, const char* percent, char* out);

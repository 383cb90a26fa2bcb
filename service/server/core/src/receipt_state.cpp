/*
 * Gives storage to the receipt's global state, which other core code such as ReadLayoutField
 * writes directly.
 */
#include "receipt_state.h"

namespace core {

int64_t Price, Quantity, Total, BCDTax;
uint8_t Sign;
int32_t Percent;
int64_t Comission;
uint8_t TaxIndex, WareType, ItemType, PayItemType, AgentItemsMask;
uint8_t PayType;
int64_t TaxArray[8];
uint8_t WasSubTotal;
uint8_t Document[256];

}  // namespace core

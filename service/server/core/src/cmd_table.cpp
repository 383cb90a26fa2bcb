// The command table: the 104 accepted codes, their field descriptors and the
// handler tables.  A null handler is a code whose handler is not built yet.
//
// Field lengths that would not fit the fixed places of the image are bounded
// by the descriptor itself: department names (0x60) take at most 19
// characters (20-byte slots), the OFD host (0x66) at most 63 (64 bytes).
#include "cmd_table.h"

namespace core {

namespace {
const uint8_t d01[] = {0, 1, 0, 0};  // -
const uint8_t d02[] = {5, 0, 0, 'D', 'T', 'A', 0, 77, 'a', 0, 250, 'a', 0, 250, 0};  // D T A[0..77] a[0..250] a[0..250]
const uint8_t d03[] = {0, 1, 0, 0};  // -
const uint8_t d04[] = {19, 0, 0, 'D', 'T', 'A', 1, 255, 'A', 1, 12, 'B', 1, 63, 'A', 1, 20, 'W', 'a', 0, 20, 'B', 0, 1, 'A', 1, 77, 'a', 0, 255, 'A', 1, 12, 'A', 1, 12, 'B', 0, 10, 'A', 2, 2, 'B', 0, 255, 'A', 1, 255, 'A', 1, 255, 'A', 1, 255, 'a', 0, 255, 0};  // D T A[1..255] A[1..12] B[1..63] A[1..20] W a[0..20] B[0..1] A[1..77] a[0..255] A[1..12] A[1..12] B[0..10] A[2..2] B[0..255] A[1..255] A[1..255] A[1..255] a[0..255]
const uint8_t d10[] = {7, 1, 0, 'B', 0, 133, 'A', 0, 77, 'a', 0, 15, 'a', 0, 15, 'B', 1, 255, 'B', 0, 255, 'a', 0, 32, 0};  // B[0..133] A[0..77] a[0..15] a[0..15] B[1..255] B[0..255] a[0..32]
const uint8_t d11[] = {7, 0, 0, 'A', 0, 128, 'a', 0, 20, 'M', 'E', 'A', 0, 3, 'A', 8, 10, 'a', 0, 20, 0};  // A[0..128] a[0..20] M E A[0..3] A[8..10] a[0..20]
const uint8_t d12[] = {0, 0, 0, 0};  // -
const uint8_t d13[] = {3, 0, 0, 'B', 0, 143, 'M', 'a', 0, 40, 0};  // B[0..143] M a[0..40]
const uint8_t d14[] = {0, 0, 0, 0};  // -
const uint8_t d15[] = {3, 0, 0, 'B', 0, 1, 'N', 'M', 0};  // B[0..1] N M
const uint8_t d16[] = {0, 0, 0, 0};  // -
const uint8_t d17[] = {0, 0, 0, 0};  // -
const uint8_t d18[] = {6, 0, 0, 'B', 1, 64, 'B', 0, 255, 'M', 'N', 'A', 0, 3, 'a', 0, 20, 0};  // B[1..64] B[0..255] M N A[0..3] a[0..20]
const uint8_t d1A[] = {6, 0, 0, 'B', 0, 74, 'B', 0, 3, 'B', 0, 1, 'B', 0, 255, 'B', 2, 6, 'A', 1, 80, 0};  // B[0..74] B[0..3] B[0..1] B[0..255] B[2..6] A[1..80]
const uint8_t d1B[] = {1, 0, 0, 'B', 0, 7, 0};  // B[0..7]
const uint8_t d1C[] = {0, 0, 0, 0};  // -
const uint8_t d1D[] = {0, 0, 0, 0};  // -
const uint8_t d1E[] = {4, 0, 0, 'B', 0, 255, 'B', 0, 255, 'N', 'a', 0, 255, 0};  // B[0..255] B[0..255] N a[0..255]
const uint8_t d1F[] = {3, 0, 0, 'B', 1, 5, 'B', 1, 10, 'B', 0, 1, 0};  // B[1..5] B[1..10] B[0..1]
const uint8_t d29[] = {0, 0, 0, 0};  // -
const uint8_t d2A[] = {0, 0, 0, 0};  // -
const uint8_t d2B[] = {0, 0, 0, 0};  // -
const uint8_t d30[] = {0, 1, 0, 0};  // -
const uint8_t d31[] = {5, 0, 0, 'D', 'T', 'A', 0, 77, 'a', 0, 250, 'a', 0, 250, 0};  // D T A[0..77] a[0..250] a[0..250]
const uint8_t d32[] = {1, 1, 0, 'M', 0};  // M
const uint8_t d33[] = {1, 1, 0, 'M', 0};  // M
const uint8_t d34[] = {0, 1, 0, 0};  // -
const uint8_t d35[] = {0, 0, 0, 0};  // -
const uint8_t d36[] = {1, 0, 0, 'B', 0, 15, 0};  // B[0..15]
const uint8_t d37[] = {0, 0, 0, 0};  // -
const uint8_t d38[] = {2, 0, 0, 'B', 1, 64, 'B', 0, 3, 0};  // B[1..64] B[0..3]
const uint8_t d39[] = {0, 0, 0, 0};  // -
const uint8_t d3A[] = {2, 0, 0, 'H', 'B', 0, 1, 0};  // H B[0..1]
const uint8_t d3B[] = {0, 0, 0, 0};  // -
const uint8_t d3C[] = {14, 1, 0, 'B', 0, 3, 'A', 0, 77, 'B', 1, 255, 'B', 0, 255, 'M', 'M', 'M', 'M', 'M', 'M', 'B', 0, 1, 'A', 0, 255, 'H', 'A', 0, 32, 'B', 0, 5, 0};  // B[0..3] A[0..77] B[1..255] B[0..255] M M M M M M B[0..1] A[0..255] H A[0..32] B[0..5]
const uint8_t d3D[] = {0, 0, 0, 0};  // -
const uint8_t d40[] = {1, 1, 0, 'A', 0, 4, 0};  // A[0..4]
const uint8_t d41[] = {4, 1, 0, 'A', 0, 38, 'A', 0, 38, 'A', 0, 38, 'A', 0, 38, 0};  // A[0..38] A[0..38] A[0..38] A[0..38]
const uint8_t d42[] = {2, 0, 0, 'D', 'T', 0};  // D T
const uint8_t d43[] = {0, 0, 0, 0};  // -
const uint8_t d44[] = {3, 0, 0, 'B', 0, 255, 'B', 0, 255, 'w', 0};  // B[0..255] B[0..255] w
const uint8_t d45[] = {0, 0, 0, 0};  // -
const uint8_t d46[] = {4, 1, 0, 'a', 0, 40, 'a', 0, 40, 'a', 0, 40, 'a', 0, 40, 0};  // a[0..40] a[0..40] a[0..40] a[0..40]
const uint8_t d47[] = {6, 0, 0, 'A', 0, 15, 'A', 0, 15, 'A', 0, 15, 'A', 0, 15, 'A', 0, 15, 'A', 0, 15, 0};  // A[0..15] A[0..15] A[0..15] A[0..15] A[0..15] A[0..15]
const uint8_t d48[] = {1, 0, 0, 'B', 0, 4, 0};  // B[0..4]
const uint8_t d49[] = {0, 0, 0, 0};  // -
const uint8_t d4A[] = {7, 0, 0, 'B', 0, 15, 'a', 0, 19, 'B', 0, 1, 'B', 0, 1, 'B', 0, 2, 'B', 0, 7, 'M', 0};  // B[0..15] a[0..19] B[0..1] B[0..1] B[0..2] B[0..7] M
const uint8_t d4B[] = {1, 0, 0, 'B', 0, 15, 0};  // B[0..15]
const uint8_t d4C[] = {3, 0, 0, 'W', 'W', 'w', 0};  // W W w
const uint8_t d4D[] = {0, 0, 0, 0};  // -
const uint8_t d4E[] = {6, 0, 0, 'a', 0, 40, 'a', 0, 40, 'a', 0, 40, 'a', 0, 40, 'a', 0, 40, 'a', 0, 40, 0};  // a[0..40] a[0..40] a[0..40] a[0..40] a[0..40] a[0..40]
const uint8_t d4F[] = {3, 0, 0, 'B', 0, 1, 'B', 1, 72, 'B', 8, 36, 0};  // B[0..1] B[1..72] B[8..36]
const uint8_t d50[] = {0, 0, 0, 0};  // -
const uint8_t d51[] = {1, 0, 0, 'A', 0, 40, 0};  // A[0..40]
const uint8_t d52[] = {0, 0, 0, 0};  // -
const uint8_t d56[] = {1, 0, 0, 'L', 0};  // L
const uint8_t d58[] = {5, 0, 0, 'B', 0, 7, 'a', 0, 17, 'N', 'M', 'B', 0, 1, 0};  // B[0..7] a[0..17] N M B[0..1]
const uint8_t d59[] = {1, 0, 0, 'B', 0, 7, 0};  // B[0..7]
const uint8_t d5A[] = {0, 0, 0, 0};  // -
const uint8_t d5B[] = {2, 0, 0, 'W', 'W', 0};  // W W
const uint8_t d5C[] = {0, 0, 0, 0};  // -
const uint8_t d5D[] = {0, 0, 0, 0};  // -
const uint8_t d5E[] = {0, 0, 0, 0};  // -
const uint8_t d5F[] = {1, 0, 0, 'B', 0, 1, 0};  // B[0..1]
const uint8_t d60[] = {32, 0, 0, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 0};  // B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19]
const uint8_t d61[] = {0, 0, 0, 0};  // -
const uint8_t d63[] = {0, 0, 0, 0};  // -
const uint8_t d64[] = {0, 0, 0, 0};  // -
const uint8_t d65[] = {1, 0, 0, 'B', 0, 1, 0};  // B[0..1]
const uint8_t d66[] = {5, 0, 0, 'W', 'W', 'W', 'W', 'A', 1, 63, 0};  // W W W W A[1..63]
const uint8_t d67[] = {0, 0, 0, 0};  // -
const uint8_t d6A[] = {2, 0, 0, 'W', 'A', 1, 250, 0};  // W A[1..250]
const uint8_t d6B[] = {7, 0, 0, 'B', 0, 1, 'B', 0, 1, 'H', 'H', 'H', 'H', 'H', 'a', 12, 12, 0};  // B[0..1] B[0..1] H H H H H a[12..12]
const uint8_t d6C[] = {0, 0, 0, 0};  // -
const uint8_t d6D[] = {1, 0, 0, 'A', 1, 100, 0};  // A[1..100]
const uint8_t d6E[] = {0, 0, 0, 0};  // -
const uint8_t d70[] = {0, 0, 0, 0};  // -
const uint8_t d72[] = {0, 0, 0, 0};  // -
const uint8_t d73[] = {18, 0, 0, 'B', 0, 5, 'B', 0, 15, 'B', 0, 255, 'B', 1, 255, 'B', 1, 2, 'B', 1, 3, 'W', 'W', 'B', 0, 255, 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'c', 'R', 0};  // B[0..5] B[0..15] B[0..255] B[1..255] B[1..2] B[1..3] W W B[0..255] P P P P P P P c R
const uint8_t d75[] = {23, 0, 0, 'B', 0, 5, 'B', 0, 255, 'B', 1, 255, 'B', 1, 2, 'B', 1, 3, 'W', 'W', 'B', 0, 255, 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'B', 0, 0, 's', 'S', 'c', 'R', 0};  // B[0..5] B[0..255] B[1..255] B[1..2] B[1..3] W W B[0..255] P P P P P P P P P P B[0..0] s S c R
const uint8_t d7C[] = {1, 0, 0, 'W', 0};  // W
const uint8_t d7D[] = {2, 0, 0, 'T', 'T', 0};  // T T
const uint8_t d7E[] = {2, 0, 0, 'W', 'W', 0};  // W W
const uint8_t d7F[] = {1, 0, 0, 'W', 0};  // W
const uint8_t d81[] = {2, 0, 0, 'B', 0, 255, 'B', 0, 255, 0};  // B[0..255] B[0..255]
const uint8_t d82[] = {2, 0, 0, 'B', 0, 255, 'B', 0, 255, 0};  // B[0..255] B[0..255]
const uint8_t d83[] = {0, 0, 0, 0};  // -
const uint8_t d84[] = {0, 0, 0, 0};  // -
const uint8_t d85[] = {0, 0, 0, 0};  // -
const uint8_t d86[] = {1, 0, 0, 'N', 0};  // N
const uint8_t d88[] = {1, 0, 0, 'W', 0};  // W
const uint8_t d8B[] = {2, 0, 0, 'H', 'B', 0, 255, 0};  // H B[0..255]
const uint8_t d8D[] = {1, 0, 0, 'A', 0, 77, 0};  // A[0..77]
const uint8_t d8E[] = {2, 0, 0, 'H', 0};  // H
const uint8_t d8F[] = {2, 0, 0, 0};  // -
const uint8_t d92[] = {1, 0, 0, 'A', 1, 10, 0};  // A[1..10]
const uint8_t d93[] = {0, 0, 0, 0};  // -
const uint8_t d94[] = {6, 0, 0, 'N', 'B', 0, 1, 'B', 0, 1, 'C', 32, 255, 'B', 0, 1, 'B', 0, 1, 0};  // N B[0..1] B[0..1] C[32..255] B[0..1] B[0..1]
const uint8_t d95[] = {0, 0, 0, 0};  // -
const uint8_t d96[] = {0, 0, 0, 0};  // -
const uint8_t d97[] = {0, 0, 0, 0};  // -
const uint8_t d9A[] = {0, 0, 0, 0};  // -
const uint8_t d9B[] = {0, 0, 0, 0};  // -
const uint8_t d9F[] = {1, 0, 0, 'B', 0, 3, 0};  // B[0..3]
}  // namespace

const CommandEntry kCommandTable[kCommandCount] = {
    {0x01, 0, true, "", kDirect, "DoStart"},  // CmdStart
    {0x02, 5, false, "D T A[0..77] a[0..250] a[0..250]", kOrdinary, "DoShiftOpen"},  // CmdShiftOpen
    {0x03, 0, true, "", kOrdinary, "DoGetResources"},  // CmdGetResources
    {0x04, 19, false, "D T A[1..255] A[1..12] B[1..63] A[1..20] W a[0..20] B[0..1] A[1..77] a[0..255] A[1..12] A[1..12] B[0..10] A[2..2] B[0..255] A[1..255] A[1..255] A[1..255] a[0..255]", kDirect, "DoRegistration"},  // CmdRegistration_1_05 / CmdRegistration_1_1
    {0x10, 7, true, "B[0..133] A[0..77] a[0..15] a[0..15] B[1..255] B[0..255] a[0..32]", kOrdinary, "DoReceiptOpen"},  // CmdReceiptOpen
    {0x11, 7, false, "A[0..128] a[0..20] M E A[0..3] A[8..10] a[0..20]", kOrdinary, "DoReceiptItem"},  // CmdReceiptItem
    {0x12, 0, false, "", kOrdinary, "DoReceiptTotal"},  // CmdReceiptTotal
    {0x13, 3, false, "B[0..143] M a[0..40]", kOrdinary, "DoReceiptTender"},  // CmdReceiptTender
    {0x14, 0, false, "", kOrdinary, "DoReceiptClose"},  // CmdReceiptClose
    {0x15, 3, false, "B[0..1] N M", kOrdinary, "DoReceiptComission"},  // CmdReceiptComission
    {0x16, 0, false, "", kOrdinary, "DoReceiptSubtotal"},  // CmdReceiptSubtotal
    {0x17, 0, false, "", kOrdinary, "DoReceiptCancel"},  // CmdReceiptCancel
    {0x18, 6, false, "B[1..64] B[0..255] M N A[0..3] a[0..20]", kOrdinary, "DoReceiptDepItem"},  // —
    {0x1A, 6, false, "B[0..74] B[0..3] B[0..1] B[0..255] B[2..6] A[1..80]", kOrdinary, "DoReceiptBarcode"},  // CmdReceiptBarcode
    {0x1B, 1, false, "B[0..7]", kOrdinary, "DoReceiptTax"},  // CmdReceiptTax
    {0x1C, 0, false, "", kOrdinary, "DoReceiptComment"},  // CmdReceiptComment
    {0x1D, 0, false, "", kOrdinary, "DoPrintHeader"},  // CmdPrintHeader
    {0x1E, 4, false, "B[0..255] B[0..255] N a[0..255]", kOrdinary, "DoSet2DCode"},  // —
    {0x1F, 3, false, "B[1..5] B[1..10] B[0..1]", kOrdinary, "DoPrint2DCode"},  // —
    {0x29, 0, false, "", kOrdinary, "DoFNGetStatus"},  // CmdFNGetStatus
    {0x2A, 0, false, "", kOrdinary, "DoFNGetError"},  // CmdFNGetError
    {0x2B, 0, false, "", kOrdinary, "DoFNGetCommStatus"},  // CmdFNGetCommStatus
    {0x30, 0, true, "", kOrdinary, "DoShiftReportClose"},  // CmdShiftReport
    {0x31, 5, false, "D T A[0..77] a[0..250] a[0..250]", kOrdinary, "DoShiftReportClose"},  // CmdShiftClose
    {0x32, 1, true, "M", kOrdinary, "DoCashInOut"},  // CmdToCash
    {0x33, 1, true, "M", kOrdinary, "DoCashInOut"},  // CmdFromCash
    {0x34, 0, true, "", kOrdinary, "DoGetMoney"},  // CmdGetMoney
    {0x35, 0, false, "", kOrdinary, "DoGetCurCounters"},  // CmdGetCurCounters
    {0x36, 1, false, "B[0..15]", kOrdinary, "DoGetMoney"},  // CmdGetReportPayment
    {0x37, 0, false, "", kOrdinary, "DoGetReportExt"},  // CmdGetReportExt
    {0x38, 2, false, "B[1..64] B[0..3]", kOrdinary, "DoGetReportDep"},  // CmdGetReportDep
    {0x39, 0, false, "", kOrdinary, "DoGetWaitDocs"},  // CmdGetWaitDocs
    {0x3A, 2, false, "H B[0..1]", kOrdinary, "DoOFDGetTicket"},  // CmdOFDGetTicket
    {0x3B, 0, false, "", kOrdinary, "DoOFDGetPaymentState"},  // CmdOFDGetPaymentState
    {0x3C, 14, true, "B[0..3] A[0..77] B[1..255] B[0..255] M M M M M M B[0..1] A[0..255] H A[0..32] B[0..5]", kOrdinary, "DoCorrection"},  // CmdCorrection
    {0x3D, 0, false, "", kOrdinary, "DoGetDocCounters"},  // CmdGetDocCounters
    {0x40, 1, true, "A[0..4]", kOrdinary, "DoSetPassword"},  // —
    {0x41, 4, true, "A[0..38] A[0..38] A[0..38] A[0..38]", kOrdinary, "DoSetHeader"},  // CmdSetHeader
    {0x42, 2, false, "D T", kOrdinary, "DoSetDateTime"},  // CmdSetDateTime
    {0x43, 0, false, "", kOrdinary, "DoGetDateTime"},  // CmdGetDateTime
    {0x44, 3, false, "B[0..255] B[0..255] w", kOrdinary, "DoSetDrawerPulse"},  // —
    {0x45, 0, false, "", kOrdinary, "DoGetDrawerPulse"},  // —
    {0x46, 4, true, "a[0..40] a[0..40] a[0..40] a[0..40]", kOrdinary, "DoSetHeaderTail"},  // CmdSetTail
    {0x47, 6, false, "A[0..15] A[0..15] A[0..15] A[0..15] A[0..15] A[0..15]", kOrdinary, "DoSetHeaderTail"},  // —
    {0x48, 1, false, "B[0..4]", kOrdinary, "DoChangeSpecific"},  // CmdChangeSpecific
    {0x49, 0, false, "", kOrdinary, "DoEJGetParam"},  // CmdEJGetParam
    {0x4A, 7, false, "B[0..15] a[0..19] B[0..1] B[0..1] B[0..2] B[0..7] M", kOrdinary, "DoSetPayment"},  // CmdSetPayment
    {0x4B, 1, false, "B[0..15]", kOrdinary, "DoGetPayment"},  // CmdGetPayment
    {0x4C, 3, false, "W W w", kOrdinary, "DoSetParams"},  // CmdSetParams / CmdSetParamsEx
    {0x4D, 0, false, "", kOrdinary, "DoGetParams"},  // CmdGetParams
    {0x4E, 6, false, "a[0..40] a[0..40] a[0..40] a[0..40] a[0..40] a[0..40]", kOrdinary, "DoSetHeaderTail"},  // CmdSetHeaderExt
    {0x4F, 3, false, "B[0..1] B[1..72] B[8..36]", kOrdinary, "DoSetGraphHeader"},  // CmdSetGraphHeader
    {0x50, 0, false, "", kOrdinary, "DoNonFiscalOpen"},  // CmdNonFiscalClose / CmdNonFiscalOpen
    {0x51, 1, false, "A[0..40]", kOrdinary, "DoNonFiscalLines"},  // CmdNonFiscalLine
    {0x52, 0, false, "", kOrdinary, "DoNonFiscalClose"},  // —
    {0x56, 1, false, "L", kOrdinary, "DoNonFiscalLines"},  // CmdNonFiscalLines
    {0x58, 5, false, "B[0..7] a[0..17] N M B[0..1]", kOrdinary, "DoSetTax"},  // CmdSetTax
    {0x59, 1, false, "B[0..7]", kOrdinary, "DoGetTax"},  // CmdGetTax
    {0x5A, 0, false, "", kOrdinary, "DoFNReadOpen"},  // CmdFNReadOpen
    {0x5B, 2, false, "W W", kOrdinary, "DoFNRead"},  // CmdFNRead
    {0x5C, 0, false, "", kOrdinary, "DoFNReadCancel"},  // CmdFNReadCancel
    {0x5D, 0, false, "", kOrdinary, "DoFNReadClose"},  // CmdFNReadClose
    {0x5E, 0, false, "", kOrdinary, "DoFNSaveScript"},  // CmdFNSaveScript
    {0x5F, 1, false, "B[0..1]", kOrdinary, "DoFNSetConnStatus"},  // CmdFNSetConnStatus
    {0x60, 32, false, "B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19]", kOrdinary, "DoSetDepNames"},  // CmdSetDepNames
    {0x61, 0, false, "", kOrdinary, "DoGetDepNames"},  // CmdGetDepNames
    {0x63, 0, false, "", kOrdinary, "DoNoOp63"},  // —
    {0x64, 0, false, "", kOrdinary, "DoNoOp64"},  // —
    {0x65, 1, false, "B[0..1]", kOrdinary, "DoOnOffUPD"},  // CmdOnOffUPD
    {0x66, 5, false, "W W W W A[1..63]", kOrdinary, "DoOFDSetParam"},  // CmdOFDSetParam
    {0x67, 0, false, "", kOrdinary, "DoOFDGetParam"},  // CmdOFDGetParam
    {0x6A, 2, false, "W A[1..250]", kOrdinary, "DoReceiptAddTLV"},  // CmdReceiptAddTLV
    {0x6B, 7, false, "B[0..1] B[0..1] H H H H H a[12..12]", kOrdinary, "DoTcpIpSet"},  // CmdTcpIpSet
    {0x6C, 0, false, "", kOrdinary, "DoTcpIpGet"},  // CmdTcpIpGet
    {0x6D, 1, false, "A[1..100]", kOrdinary, "DoOFDSetInfoUrl"},  // CmdOFDSetInfoUrl
    {0x6E, 0, false, "", kOrdinary, "DoOFDGetInfoUrl"},  // CmdOFDGetInfoUrl
    {0x70, 0, false, "", kOrdinary, "DoNonFiscalFree"},  // CmdNonFiscalFree
    {0x72, 0, false, "", kOrdinary, "DoNoOp72"},  // —
    {0x73, 18, false, "B[0..5] B[0..15] B[0..255] B[1..255] B[1..2] B[1..3] W W B[0..255] P P P P P P P c R", kOrdinary, "DoPackedReceipt"},  // —
    {0x75, 23, false, "B[0..5] B[0..255] B[1..255] B[1..2] B[1..3] W W B[0..255] P P P P P P P P P P B[0..0] s S c R", kOrdinary, "DoPackedReceipt"},  // —
    {0x7C, 1, false, "W", kService, "DoEJShiftCloseReport"},  // CmdEJShiftCloseReport
    {0x7D, 2, false, "T T", kService, "DoEJTimeReport"},  // CmdEJTimeReport
    {0x7E, 2, false, "W W", kService, "DoEJNoReport"},  // CmdEJNoReport
    {0x7F, 1, false, "W", kService, "DoEJNoDoc"},  // CmdEJNoDoc
    {0x81, 2, false, "B[0..255] B[0..255]", kService, "DoUserMemory"},  // —
    {0x82, 2, false, "B[0..255] B[0..255]", kService, "DoUserMemory"},  // —
    {0x83, 0, false, "", kService, "DoGetHardwareState"},  // —
    {0x84, 0, false, "", kService, "DoEJPrint"},  // CmdEJPrint
    {0x85, 0, false, "", kService, "DoEJErase"},  // CmdEJErase
    {0x86, 1, false, "N", kService, "DoEJReadBlock"},  // —
    {0x88, 1, false, "W", kService, "DoGetRegParam"},  // CmdGetRegParam
    {0x8B, 2, false, "H B[0..255]", kService, "DoFNGetDoc"},  // CmdFNGetDoc
    {0x8D, 1, false, "A[0..77]", kService, "DoFNClose"},  // CmdFNClose
    {0x8E, 2, false, "H", kService, "DoGetTaxTotals"},  // —
    {0x8F, 2, false, "", kService, "DoFNGetTotal"},  // CmdFNGetTotal
    {0x92, 1, false, "A[1..10]", kService, "DoCertification"},  // CmdCertification
    {0x93, 0, false, "", kService, "DoStartMonitor"},  // CmdStartMonitor
    {0x94, 6, false, "N B[0..1] B[0..1] C[32..255] B[0..1] B[0..1]", kService, "DoSetBaudRate"},  // —
    {0x95, 0, false, "", kService, "DoGetVersion"},  // —
    {0x96, 0, false, "", kService, "DoGetSerialNo"},  // CmdGetSerialNo
    {0x97, 0, false, "", kService, "DoGetInfo"},  // CmdGetInfo
    {0x9A, 0, false, "", kService, "DoGetHeader"},  // CmdGetHeader
    {0x9B, 0, false, "", kService, "DoGetTail"},  // CmdGetTail
    {0x9F, 1, false, "B[0..3]", kService, "DoSetLowPower"},  // —
};

const uint8_t ListCommand[kCommandCount + 1] = {0x01, 0x02, 0x03, 0x04, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x29, 0x2A, 0x2B, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x56, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x63, 0x64, 0x65, 0x66, 0x67, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x70, 0x72, 0x73, 0x75, 0x7C, 0x7D, 0x7E, 0x7F, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x88, 0x8B, 0x8D, 0x8E, 0x8F, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x9A, 0x9B, 0x9F, 0};
const uint8_t* const descOffsetArray[kCommandCount] = {d01, d02, d03, d04, d10, d11, d12, d13, d14, d15, d16, d17, d18, d1A, d1B, d1C, d1D, d1E, d1F, d29, d2A, d2B, d30, d31, d32, d33, d34, d35, d36, d37, d38, d39, d3A, d3B, d3C, d3D, d40, d41, d42, d43, d44, d45, d46, d47, d48, d49, d4A, d4B, d4C, d4D, d4E, d4F, d50, d51, d52, d56, d58, d59, d5A, d5B, d5C, d5D, d5E, d5F, d60, d61, d63, d64, d65, d66, d67, d6A, d6B, d6C, d6D, d6E, d70, d72, d73, d75, d7C, d7D, d7E, d7F, d81, d82, d83, d84, d85, d86, d88, d8B, d8D, d8E, d8F, d92, d93, d94, d95, d96, d97, d9A, d9B, d9F};
const uint8_t FuncId[kOrdinaryCount + 1] = {0x02, 0x03, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x29, 0x2A, 0x2B, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x56, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x63, 0x64, 0x65, 0x66, 0x67, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x70, 0x72, 0x73, 0x75, 0};
CommandHandler Func[kOrdinaryCount] = {
    nullptr,  // 0x02 DoShiftOpen
    nullptr,  // 0x03 DoGetResources
    nullptr,  // 0x10 DoReceiptOpen
    nullptr,  // 0x11 DoReceiptItem
    nullptr,  // 0x12 DoReceiptTotal
    nullptr,  // 0x13 DoReceiptTender
    nullptr,  // 0x14 DoReceiptClose
    nullptr,  // 0x15 DoReceiptComission
    nullptr,  // 0x16 DoReceiptSubtotal
    nullptr,  // 0x17 DoReceiptCancel
    nullptr,  // 0x18 DoReceiptDepItem
    nullptr,  // 0x1A DoReceiptBarcode
    nullptr,  // 0x1B DoReceiptTax
    nullptr,  // 0x1C DoReceiptComment
    nullptr,  // 0x1D DoPrintHeader
    nullptr,  // 0x1E DoSet2DCode
    nullptr,  // 0x1F DoPrint2DCode
    nullptr,  // 0x29 DoFNGetStatus
    nullptr,  // 0x2A DoFNGetError
    nullptr,  // 0x2B DoFNGetCommStatus
    nullptr,  // 0x30 DoShiftReportClose
    nullptr,  // 0x31 DoShiftReportClose
    nullptr,  // 0x32 DoCashInOut
    nullptr,  // 0x33 DoCashInOut
    nullptr,  // 0x34 DoGetMoney
    nullptr,  // 0x35 DoGetCurCounters
    nullptr,  // 0x36 DoGetMoney
    nullptr,  // 0x37 DoGetReportExt
    nullptr,  // 0x38 DoGetReportDep
    nullptr,  // 0x39 DoGetWaitDocs
    nullptr,  // 0x3A DoOFDGetTicket
    nullptr,  // 0x3B DoOFDGetPaymentState
    nullptr,  // 0x3C DoCorrection
    nullptr,  // 0x3D DoGetDocCounters
    nullptr,  // 0x40 DoSetPassword
    nullptr,  // 0x41 DoSetHeader
    nullptr,  // 0x42 DoSetDateTime
    nullptr,  // 0x43 DoGetDateTime
    nullptr,  // 0x44 DoSetDrawerPulse
    nullptr,  // 0x45 DoGetDrawerPulse
    nullptr,  // 0x46 DoSetHeaderTail
    nullptr,  // 0x47 DoSetHeaderTail
    nullptr,  // 0x48 DoChangeSpecific
    nullptr,  // 0x49 DoEJGetParam
    nullptr,  // 0x4A DoSetPayment
    nullptr,  // 0x4B DoGetPayment
    nullptr,  // 0x4C DoSetParams
    nullptr,  // 0x4D DoGetParams
    nullptr,  // 0x4E DoSetHeaderTail
    nullptr,  // 0x4F DoSetGraphHeader
    nullptr,  // 0x50 DoNonFiscalOpen
    nullptr,  // 0x51 DoNonFiscalLines
    nullptr,  // 0x52 DoNonFiscalClose
    nullptr,  // 0x56 DoNonFiscalLines
    nullptr,  // 0x58 DoSetTax
    nullptr,  // 0x59 DoGetTax
    nullptr,  // 0x5A DoFNReadOpen
    nullptr,  // 0x5B DoFNRead
    nullptr,  // 0x5C DoFNReadCancel
    nullptr,  // 0x5D DoFNReadClose
    nullptr,  // 0x5E DoFNSaveScript
    nullptr,  // 0x5F DoFNSetConnStatus
    nullptr,  // 0x60 DoSetDepNames
    nullptr,  // 0x61 DoGetDepNames
    nullptr,  // 0x63 DoNoOp63
    nullptr,  // 0x64 DoNoOp64
    nullptr,  // 0x65 DoOnOffUPD
    nullptr,  // 0x66 DoOFDSetParam
    nullptr,  // 0x67 DoOFDGetParam
    nullptr,  // 0x6A DoReceiptAddTLV
    nullptr,  // 0x6B DoTcpIpSet
    nullptr,  // 0x6C DoTcpIpGet
    nullptr,  // 0x6D DoOFDSetInfoUrl
    nullptr,  // 0x6E DoOFDGetInfoUrl
    nullptr,  // 0x70 DoNonFiscalFree
    nullptr,  // 0x72 DoNoOp72
    nullptr,  // 0x73 DoPackedReceipt
    nullptr,  // 0x75 DoPackedReceipt
};
const uint8_t TechId[kServiceCount + 1] = {0x7C, 0x7D, 0x7E, 0x7F, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x88, 0x8B, 0x8D, 0x8E, 0x8F, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x9A, 0x9B, 0x9F, 0};
CommandHandler Tech[kServiceCount] = {
    nullptr,  // 0x7C DoEJShiftCloseReport
    nullptr,  // 0x7D DoEJTimeReport
    nullptr,  // 0x7E DoEJNoReport
    nullptr,  // 0x7F DoEJNoDoc
    nullptr,  // 0x81 DoUserMemory
    nullptr,  // 0x82 DoUserMemory
    DoGetHardwareState,  // 0x83 DoGetHardwareState
    nullptr,  // 0x84 DoEJPrint
    nullptr,  // 0x85 DoEJErase
    nullptr,  // 0x86 DoEJReadBlock
    nullptr,  // 0x88 DoGetRegParam
    nullptr,  // 0x8B DoFNGetDoc
    nullptr,  // 0x8D DoFNClose
    nullptr,  // 0x8E DoGetTaxTotals
    nullptr,  // 0x8F DoFNGetTotal
    nullptr,  // 0x92 DoCertification
    nullptr,  // 0x93 DoStartMonitor
    nullptr,  // 0x94 DoSetBaudRate
    DoGetVersion,  // 0x95 DoGetVersion
    nullptr,  // 0x96 DoGetSerialNo
    nullptr,  // 0x97 DoGetInfo
    nullptr,  // 0x9A DoGetHeader
    nullptr,  // 0x9B DoGetTail
    nullptr,  // 0x9F DoSetLowPower
};
CommandHandler DoStartHandler = nullptr;         // 0x01 DoStart
CommandHandler DoRegistrationHandler = nullptr;  // 0x04 DoRegistration

int CommandIndex(uint8_t code) {
  if (code == 0) return -1;
  for (unsigned i = 0; i < kCommandCount; ++i)
    if (ListCommand[i] == code) return (int)i;
  return -1;
}

const uint8_t* CommandDescriptor(uint8_t code) {
  int i = CommandIndex(code);
  return i < 0 ? nullptr : descOffsetArray[i];
}

CommandHandler FindOrdinaryHandler(uint8_t code) {
  for (unsigned i = 0; i < kOrdinaryCount; ++i)
    if (FuncId[i] == code) return Func[i];
  return nullptr;
}

CommandHandler FindServiceHandler(uint8_t code) {
  for (unsigned i = 0; i < kServiceCount; ++i)
    if (TechId[i] == code) return Tech[i];
  return nullptr;
}

bool SetCommandHandler(uint8_t code, CommandHandler handler) {
  if (code == 0x01) { DoStartHandler = handler; return true; }
  if (code == 0x04) { DoRegistrationHandler = handler; return true; }
  for (unsigned i = 0; i < kOrdinaryCount; ++i)
    if (FuncId[i] == code) { Func[i] = handler; return true; }
  for (unsigned i = 0; i < kServiceCount; ++i)
    if (TechId[i] == code) { Tech[i] = handler; return true; }
  return false;
}

}  // namespace core

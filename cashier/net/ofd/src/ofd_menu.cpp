// The menu keys of the exchange.
#include "kx_cp1251.h"
#include "ofd_fiscal.h"

#define T(literal) KX_CP1251(literal)

namespace {
// Sets *count in either case. With none waiting it tells the user, if there is a ui, and the
// callers stop before touching the connection.
bool have_documents(OfdUiPort* ui, unsigned* count) {
  OfdDrivePort* d = OFD_FiscalDrive();
  *count = d->CountWaitDocs();
  if (*count) return true;
  if (ui) ui->Box(9, T("ВНИМАНИЕ"), T("НЕТ ДОКУМЕНТОВ ОЖИДАЮЩИХ ОТПРАВКУ НА ОФД"), 3000);
  return false;
}
}  // namespace

void OFD_TransferManual(OfdUiPort* ui, ConnNotifier* conn, const OfdOverrides* ov) {
  unsigned count = 0;
  if (!have_documents(ui, &count)) return;
  // A failed connect returns without Conn_Disconnect, which pairs only with a successful one.
  if (Conn_Connect(conn, nullptr) < 0) return;
  OFD_ExchangeDialog(ui, count, ov);
  Conn_Disconnect();
}

void OFD_TransferAuto(OfdUiPort* ui, ConnNotifier* conn, const OfdOverrides* ov) {
  unsigned count = 0;
  if (!have_documents(ui, &count)) return;
  int opened = Conn_OpenOfd(conn);
  if (Conn_IsActive()) OFD_ExchangeDialog(ui, count, ov);
  // Runs even when the connection is not active and no dialog was shown, handing back what
  // Conn_OpenOfd returned.
  Conn_Release(opened);
}

namespace {
long seconds_of(mxml_node_t* n, const char* name) {
  const char* v = n ? mxmlElementGetAttr(n, name) : nullptr;
  if (!v) return -1;
  unsigned long s = 0;
  for (; *v >= '0' && *v <= '9'; ++v) s = (s * 10 + static_cast<unsigned long>(*v - '0')) & 0xFFFFFFFFul;
  // For "99999999999" the 32-bit wrap leaves 1215752191, which is capped to 4294967; times 1000
  // that is 4294967000, still within 32 bits.
  return static_cast<long>(s > 4294967ul ? 4294967ul : s);  // seconds that fit the milliseconds
}
}  // namespace

OfdOverrides OFD_OverridesOf(mxml_node_t* ofd) {
  OfdOverrides o;
  o.period_s = seconds_of(ofd, "period");
  o.send_s = seconds_of(ofd, "sendtime");
  o.recv_s = seconds_of(ofd, "recvtime");
  return o;
}

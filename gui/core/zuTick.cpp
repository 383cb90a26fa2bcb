// The toolkit's millisecond clock.
#include "zuTick.h"

#include "kkt/clock.h"

uint64_t zu_now_ms() { return kkt_now_ms(); }

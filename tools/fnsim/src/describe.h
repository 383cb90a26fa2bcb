// Readable summaries of requests and answers for the exchange log.
#pragma once

#include <string>

#include "util.h"

namespace fnsim {

std::string describe_request(uint8_t cmd, const Bytes& data);
std::string describe_answer(uint8_t cmd, uint8_t result, const Bytes& data);
// A TLV list as "tag=value, tag={...}" (texts quoted, other values in hex).
std::string describe_tlvs(const uint8_t* p, size_t n, int depth = 0);

}  // namespace fnsim

// Standard base64 (RFC 4648 alphabet with "=" padding), strict: no
// whitespace, canonical padding and trailing bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.h"

namespace velto_desk {

shell::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);
std::string encode_base64(const std::uint8_t* data, std::size_t size);

}  // namespace velto_desk

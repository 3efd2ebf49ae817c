// The variant flag and the console's addresses, shared by start-up, the
// navigation policy and the sign-in deep links.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velto_desk {

// Set once by main from the application identifier; unset reads as false.
void set_dev_variant_from_identifier(std::string_view identifier);
bool dev_variant();
bool identifier_is_dev(std::string_view identifier);

// VELTO_DESK_URL when set (valid UTF-8, used verbatim, empty included), else
// the built-in development or production console address.
std::string console_base_url();
// ASCII serialisation of the base address's origin; when the base does not
// parse, the base with every trailing "/" removed.
std::string console_origin();
// Hosts of the two built-in console addresses.
std::string production_console_host();
std::string development_console_host();

// Whole seconds since the Unix epoch; 0 before it.
std::uint64_t now_unix_secs();

}  // namespace velto_desk

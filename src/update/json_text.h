// A text written as a JSON string literal, for page scripts and records.
#pragma once

#include <string>
#include <string_view>

namespace velto_desk {

// Quotation marks around; '"' and '\' escaped; \b \t \n \f \r; other
// control characters as \u00xx; everything else unchanged. Gives "\"\""
// when the text cannot be written (it is not UTF-8).
std::string json_string_literal(std::string_view text);

}  // namespace velto_desk

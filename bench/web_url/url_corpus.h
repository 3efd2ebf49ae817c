// The benchmark's corpus: the inputs of urltestdata.json and generated
// console, sign-in and deep-link addresses.
#pragma once

#include <string>
#include <vector>

namespace velto_bench {

// At least 10,000 URLs, the same on every run.
std::vector<std::string> url_corpus();

}  // namespace velto_bench

// A web view with the injected script, for checking what pages see.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace injected_test {

struct PageRun {
  // Loads html at base_uri with the injected script (and a stand-in command
  // entry point that records its calls), then runs the async function body
  // check and returns what it resolved with, parsed as JSON.
  static nlohmann::json run(const std::string& html, const std::string& base_uri,
                            const std::string& check);
};

}  // namespace injected_test

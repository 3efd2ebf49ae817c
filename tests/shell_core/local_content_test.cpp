/*
 * Asks the local content handler for addresses and checks the status, body and MIME type it
 * answers with. The pages come from an in-memory provider, so the outcome depends only on the path
 * lookup and its fallbacks.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/local_content.h"

namespace {

class MapPages : public shell::PageProvider {
 public:
  explicit MapPages(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {}
  std::optional<std::string> get(std::string_view path) const override {
    // Paths are accepted with or without the leading slash, so "docs.html" and "/docs.html" find
    // the same entry.
    std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    auto it = pages_.find(key);
    if (it == pages_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }

 private:
  std::map<std::string, std::string> pages_;
};

struct LocalCase {
  const char* uri;
  const char* body;
  const char* mime;
};

TEST(LocalContent, LookupFallsBackToIndex) {
  MapPages pages({{"/index.html", "INDEX"},
                  {"/docs.html", "DOCS"},
                  {"/guide/index.html", "GUIDE"},
                  {"/app.js", "JS"}});
  // "/docs" has no entry of its own and is answered by "/docs.html", while "/guide" ends at
  // "/guide/index.html". "%64" decodes to "d", so that row also gives DOCS. An unknown path, even
  // one ending in .png, gets the index with status 200 and the index's MIME type.
  const LocalCase cases[] = {
      {"velto-local://localhost", "INDEX", "text/html"},
      {"velto-local://localhost/", "INDEX", "text/html"},
      {"velto-local://localhost/index.html", "INDEX", "text/html"},
      {"velto-local://localhost/index", "INDEX", "text/html"},
      {"velto-local://localhost/docs", "DOCS", "text/html"},
      {"velto-local://localhost/docs/", "DOCS", "text/html"},
      {"velto-local://localhost/guide", "GUIDE", "text/html"},
      {"velto-local://localhost/%64ocs", "DOCS", "text/html"},
      {"velto-local://localhost/app.js", "JS", "text/javascript"},
      {"velto-local://localhost/missing/logo.png", "INDEX", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto response = shell::serve_local_content(&pages, c.uri);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.mime_type, c.mime);
  }
}

TEST(LocalContent, NoPagesAnswersNotFound) {
  // Without a provider there is no index to fall back to, so this is the case that gives 404.
  EXPECT_EQ(shell::serve_local_content(nullptr, "velto-local://localhost/").status, 404);
}

}  // namespace

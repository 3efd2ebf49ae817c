/*
 * Turns a request address into a page name and returns the first match from the page provider,
 * with a content type chosen by file suffix.
 */
#include "core/local_content.h"

#include <array>
#include <string_view>

#include "web/url.h"

namespace shell {

namespace {

std::string request_path(const std::string& uri) {
  auto url = web::Url::parse(uri);
  std::string path = url ? url->pathname() : std::string();
  // Cut before decoding, so an encoded slash at the end is kept. "/docs/" becomes "docs", while
  // "/" and an address that does not parse become "index.html".
  if (!path.empty() && path.back() == '/') path.pop_back();
  path = web::percent_decode(path);
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

std::string mime_type_for(std::string_view path) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 8> TYPES{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain"},
  }};
  for (const auto& [suffix, type] : TYPES) {
    if (path.ends_with(suffix)) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace

LocalResponse serve_local_content(const PageProvider* pages, const std::string& uri) {
  if (pages == nullptr) return LocalResponse{404, "text/plain", ""};
  std::string path = request_path(uri);
  for (const std::string& candidate :
       {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    if (auto bytes = pages->get(candidate)) {
      // Typed by the page found, not the path asked for: "docs" answered by "docs/index.html" is
      // sent as text/html.
      return LocalResponse{200, mime_type_for(candidate), std::move(*bytes)};
    }
  }
  return LocalResponse{404, "text/plain", ""};
}

}  // namespace shell

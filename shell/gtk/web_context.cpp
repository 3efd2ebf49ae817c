#include "gtk/web_context.h"

#include <glib.h>

#include "shell/platform.h"
#include "velto_extra_trusted_cert.h"

// Set by the build: the hosts the extra certificate of a test build is
// allowed for, separated by ",".
#ifndef VELTO_EXTRA_TRUSTED_CERT_HOSTS
#define VELTO_EXTRA_TRUSTED_CERT_HOSTS ""
#endif

namespace shell::gtk {

namespace {

std::string folder_under(const gchar* base, const std::string& identifier) {
  GCharPtr path(g_build_filename(base, identifier.c_str(), nullptr));
  return path.get();
}

// Skips empty items and a trailing comma: "a,,b," gives "a" and "b". Spaces are not trimmed, so
// "a, b" yields " b" as the second host.
std::vector<std::string> split_hosts(std::string_view list) {
  std::vector<std::string> hosts;
  while (!list.empty()) {
    auto comma = list.find(',');
    auto host = list.substr(0, comma);
    if (!host.empty()) hosts.emplace_back(host);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return hosts;
}

}  // namespace

GObjectPtr<WebKitWebContext> make_web_context(const std::string& identifier,
                                              SchemeClient& schemes) {
  std::string data_dir = folder_under(g_get_user_data_dir(), identifier);
  std::string cache_dir = folder_under(g_get_user_cache_dir(), identifier);
  auto manager = adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  // Sign-in sessions must survive a restart, as in any browser.
  GCharPtr cookies(g_build_filename(data_dir.c_str(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.get(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  auto context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  register_bridge_scheme(context.get(), schemes);
  register_local_content_scheme(context.get(), schemes);
  trust_extra_certificate(context.get(), velto_build::EXTRA_TRUSTED_CERT_PEM,
                          split_hosts(VELTO_EXTRA_TRUSTED_CERT_HOSTS));
  return context;
}

void trust_extra_certificate(WebKitWebContext* context, std::string_view pem_text,
                             const std::vector<std::string>& hosts) {
  constexpr std::string_view END = "-----END CERTIFICATE-----";
  while (!pem_text.empty()) {
    std::size_t end = pem_text.find(END);
    if (end == std::string_view::npos) break;
    std::string block(pem_text.substr(0, end + END.size()));
    pem_text.remove_prefix(end + END.size());
    GError* raw_error = nullptr;
    auto certificate = adopt(g_tls_certificate_new_from_pem(
        block.c_str(), static_cast<gssize>(block.size()), &raw_error));
    GErrorPtr error(raw_error);
    if (!certificate) {
      print_diagnostic(std::string("[shell] cannot use the extra trusted certificate: ") +
                       (error ? error->message : "unknown error"));
      continue;
    }
    for (const auto& host : hosts) {
      webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), host.c_str());
    }
  }
}

}  // namespace shell::gtk

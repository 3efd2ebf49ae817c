// Server certificates: nothing is trusted beyond the system store except, in
// a test build, its one configured certificate on the loopback hosts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "desktop_tools.h"
#include "harness.h"
#include "page_server.h"

namespace gtk_test {
namespace {

constexpr std::string_view CONFIGURED_CERTIFICATE = SHELL_GTK_EXTRA_TRUSTED_CERT;

// Loads url and reports whether the page ran (its "loaded" message came).
bool page_ran(const std::string& identifier, const std::string& url) {
  TestApp app(identifier);
  app.setup = [&](const shell::AppHandle& handle) {
    ASSERT_TRUE(handle.create_window(app.window_options("main", url)));
  };
  app.on_change = [&] {
    if (app.seen.has_message("step", "loaded")) app.exit(0);
    if (!app.seen.page_loads.empty() && !app.seen.has_message("step", "loaded")) {
      // Finished without the page: give a late message a moment.
      app.after(std::chrono::milliseconds(500), [&] { app.exit(1); });
      app.on_change = nullptr;
    }
  };
  return app.run(std::chrono::seconds(15)) == 0;
}

GTlsCertificate* certificate_with_key(const std::string& pem_file) {
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(pem_file.c_str(), nullptr);
  if (certificate == nullptr) return nullptr;
  GByteArray* key = nullptr;
  g_object_get(certificate, "private-key", &key, nullptr);
  if (key == nullptr) {
    g_object_unref(certificate);
    return nullptr;
  }
  g_byte_array_unref(key);
  return certificate;
}

// Whatever the build trusts extra, it is never a certificate made now.
TEST(TrustedCertificate, AServerWithAnyOtherSelfSignedCertificateIsRefused) {
  gchar* made = g_dir_make_tmp("shell-gtk-cert-XXXXXX", nullptr);
  ASSERT_NE(made, nullptr);
  std::filesystem::path folder(made);
  g_free(made);
  std::string key = folder / "key.pem";
  std::string cert = folder / "cert.pem";
  ASSERT_TRUE(run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                           "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                           "-days", "1", "-subj", "/CN=localhost", "-addext",
                           "subjectAltName=DNS:localhost,IP:127.0.0.1"}));
  GTlsCertificate* certificate =
      g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), nullptr);
  ASSERT_NE(certificate, nullptr);
  PageServer server(certificate);
  g_object_unref(certificate);
  ASSERT_NE(server.port(), 0);

  EXPECT_FALSE(page_ran("com.velto.test.Untrusted", server.origin("localhost") + "/blank.html"));
  EXPECT_TRUE(server.requests().empty());
}

TEST(TrustedCertificate, TheConfiguredCertificateIsTrustedOnTheLoopbackHosts) {
  if (CONFIGURED_CERTIFICATE.empty()) GTEST_SKIP() << "this build trusts no test certificate";
  GTlsCertificate* certificate = certificate_with_key(std::string(CONFIGURED_CERTIFICATE));
  if (certificate == nullptr)
    GTEST_SKIP() << "the configured file holds no private key to serve with";
  PageServer server(certificate);
  g_object_unref(certificate);
  ASSERT_NE(server.port(), 0);

  EXPECT_TRUE(page_ran("com.velto.test.Trusted", server.origin("localhost") + "/blank.html"));
  EXPECT_FALSE(server.requests().empty());
}

}  // namespace
}  // namespace gtk_test

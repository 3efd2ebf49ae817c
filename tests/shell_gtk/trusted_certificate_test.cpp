// Server certificates: nothing is trusted beyond the system store except, in
// a test build, the certificate compiled into it, on the loopback hosts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "desktop_tools.h"
#include "harness.h"
#include "page_server.h"
#include "velto_extra_trusted_cert.h"

namespace gtk_test {
namespace {

// The private key of the demo certificate (test builds made with
// scripts/configure-demo.sh), to serve pages with the embedded certificate.
constexpr const char* DEMO_KEY = SHELL_GTK_DEMO_KEY;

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

// The embedded certificate with the demo key, or null when either is missing.
GTlsCertificate* embedded_certificate_with_key() {
  if (velto_build::EXTRA_TRUSTED_CERT_PEM.empty()) return nullptr;
  gchar* key = nullptr;
  if (!g_file_get_contents(DEMO_KEY, &key, nullptr, nullptr)) return nullptr;
  std::string pem = std::string(velto_build::EXTRA_TRUSTED_CERT_PEM) + key;
  g_free(key);
  return g_tls_certificate_new_from_pem(pem.c_str(), static_cast<gssize>(pem.size()), nullptr);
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

TEST(TrustedCertificate, TheEmbeddedCertificateIsTrustedOnTheLoopbackHosts) {
  if (velto_build::EXTRA_TRUSTED_CERT_PEM.empty())
    GTEST_SKIP() << "this build trusts no test certificate";
  GTlsCertificate* certificate = embedded_certificate_with_key();
  ASSERT_NE(certificate, nullptr) << "the embedded certificate does not pair with " << DEMO_KEY;
  PageServer server(certificate);
  g_object_unref(certificate);
  ASSERT_NE(server.port(), 0);

  EXPECT_TRUE(page_ran("com.velto.test.Trusted", server.origin("localhost") + "/blank.html"));
  EXPECT_FALSE(server.requests().empty());
}

}  // namespace
}  // namespace gtk_test

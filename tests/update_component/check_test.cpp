/*
 * Runs update checks, downloads and one installation against a local HTTPS server, and compares
 * results, error texts and the requests the server recorded. The Check fixture places a manifest
 * on the server, builds an updater that trusts the server's certificate authority, and passes it
 * to check_for_update. Download extends it with a package: a manifest carrying the package's
 * signature goes through a real check, and the resulting Update is handed to
 * download_update_package. A check has three outcomes that the tests keep apart: an error, success
 * without an update, and success with one.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "fixture.h"
#include "semver.h"
#include "updater.h"

namespace velto_desk {
namespace {

using namespace update_test;
using nlohmann::json;

// The keys are listed in the order they are tried: the one with the bundle type first, then the
// plain processor key.
const char* const FALLBACK_TEXT =
    "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in the "
    "response `platforms` object";

// The server's files, routes and request log last for the whole test, so a later check in the same
// test sees what an earlier one left unless it is replaced or removed.
class Check : public ServerTest {
 protected:
  UpdaterOptions options(const std::string& current = "0.2.0") const {
    UpdaterOptions o;
    o.current_version = *parse_semver(current);
    // Without this authority the client refuses the test server's certificate, as
    // ServerCertificatesAreVerified shows.
    o.http.extra_trusted_pem = read_text(certificates_.ca);
    // Limits how long the client waits on a silent connection, so a hanging server fails a test
    // within seconds and not after the 30 second default.
    o.http.io_timeout = std::chrono::seconds(5);
    o.executable = dir_ / "app/velto-desk";
    return o;
  }

  Updater updater(std::vector<std::string> endpoints, const std::string& current = "0.2.0",
                  UpdaterConfig config = {}) const {
    // Overwrites whatever key the caller's configuration holds, so callers only need to set the
    // flags they care about.
    config.pubkey = key_.public_key;
    auto built = build_updater(config, std::move(endpoints), options(current));
    EXPECT_TRUE(built) << built.error().message;
    return *built;
  }

  // A manifest at /m/<name> whose single platform entry is the given key.
  std::string serve_manifest(const std::string& name, const json& manifest) const {
    // Storing the same name again replaces the manifest while the URL stays the same. Several
    // tests use this to change the answer of one endpoint between checks.
    server_->put_file(name, bytes_of(manifest.dump()));
    return server_->url("/" + name);
  }

  // The signature is a dummy word. Checks still succeed with it, because a signature is verified
  // only once the package has been downloaded.
  json manifest(const std::string& version, const std::string& platform = "linux-x86_64") const {
    return {
        {"version", version},
        {"notes", "Notes"},
        {"pub_date", "2026-01-31T12:00:00Z"},
        {"platforms", {{platform, {{"url", server_->url("/pkg.tar.gz")}, {"signature", "sig"}}}}}};
  }

  // The outer result tells whether the check worked, the inner optional whether there is an
  // update. Tests must look at the outer one before dereferencing.
  shell::Result<std::optional<Update>> check(std::vector<std::string> endpoints,
                                             const std::string& current = "0.2.0") const {
    return check_for_update(updater(std::move(endpoints), current));
  }

  // Paths are in the order received and include the query string. An endpoint that was never
  // reached leaves no entry, which is how tests prove that the loop stopped early.
  std::vector<std::string> requested_paths() const {
    std::vector<std::string> out;
    for (const auto& r : server_->requests()) out.push_back(r["path"]);
    return out;
  }
};

TEST_F(Check, AsksWithJsonAcceptAndItsOwnUserAgent) {
  auto result = check({serve_manifest("latest.json", manifest("0.3.0"))});
  ASSERT_TRUE(result) << result.error().message;
  auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["accept"], "application/json");
  EXPECT_TRUE(
      requests[0]["headers"]["user-agent"].get<std::string>().starts_with("velto-desk-updater/"));
}

// The route keys hold the path without the query. For version 1.0.0+5 the plus sign must arrive as
// %2B in both places, since a bare plus in a query is commonly read as a space. Neither check
// finds an update; success alone shows that the filled-in path matched a route.
TEST_F(Check, PlaceholdersAreFilledInPathAndQuery) {
  serve_manifest("latest.json", manifest("0.2.0"));
  server_->set_routes({{"/0.2.0/linux/x86_64/app", {{"file", "latest.json"}}},
                       {"/1.0.0%2B5/linux/x86_64/app", {{"file", "latest.json"}}}});
  std::string templ = server_->url(
      "/{{current_version}}/{{target}}/{{arch}}/"
      "{{bundle_type}}?v={{current_version}}&t={{target}}-{{arch}}");
  ASSERT_TRUE(check({templ}));
  ASSERT_TRUE(check({templ}, "1.0.0+5"));
  EXPECT_EQ(requested_paths(),
            (std::vector<std::string>{"/0.2.0/linux/x86_64/app?v=0.2.0&t=linux-x86_64",
                                      "/1.0.0%2B5/linux/x86_64/app?v=1.0.0%2B5&t=linux-x86_64"}));
}

TEST_F(Check, ANewerVersionIsAnUpdate) {
  // Leading v letters are dropped before comparing. A pre-release sorts below its release, so
  // 0.3.0-beta.1 is no update over 0.3.0, and its numeric parts compare as numbers, so beta.10 is
  // above beta.9. Build metadata counts as well, unlike in Semantic Versioning precedence: 0.2.0+7
  // is an update over 0.2.0, but not the reverse.
  struct Case {
    const char* manifest_version;
    const char* current;
    const char* update;  // nullptr: no update
  } cases[] = {
      {"0.3.0", "0.2.0", "0.3.0"},
      {"v0.3.0", "0.2.0", "0.3.0"},
      {"vvv0.2.1", "0.2.0", "0.2.1"},
      {"0.2.0", "0.2.0", nullptr},
      {"0.1.9", "0.2.0", nullptr},
      {"0.3.0-beta.1", "0.2.0", "0.3.0-beta.1"},
      {"0.3.0-beta.1", "0.3.0", nullptr},
      {"0.3.0-beta.2", "0.3.0-beta.1", "0.3.0-beta.2"},
      {"0.3.0-beta.10", "0.3.0-beta.9", "0.3.0-beta.10"},
      {"0.2.0+7", "0.2.0", "0.2.0+7"},
      {"0.2.0", "0.2.0+7", nullptr},
  };
  for (const auto& c : cases) {
    auto result = check({serve_manifest("m.json", manifest(c.manifest_version))}, c.current);
    ASSERT_TRUE(result) << c.manifest_version << ": " << result.error().message;
    // No update is a success with an empty optional, so the result itself has already been
    // asserted above.
    if (c.update == nullptr) {
      EXPECT_FALSE(*result) << c.manifest_version << " over " << c.current;
    } else {
      ASSERT_TRUE(*result) << c.manifest_version << " over " << c.current;
      EXPECT_EQ((*result)->version, c.update);
      EXPECT_EQ((*result)->current_version, c.current);
    }
  }
}

TEST_F(Check, TheDescriptionCarriesTheManifest) {
  json m = manifest("v0.3.0");
  auto result = check({serve_manifest("m.json", m)});
  ASSERT_TRUE(result && *result);
  const Update& update = **result;
  EXPECT_EQ(update.download_url, server_->url("/pkg.tar.gz"));
  EXPECT_EQ(update.signature, "sig");
  EXPECT_EQ(update.notes, "Notes");
  EXPECT_EQ(update.pub_date, "2026-01-31T12:00:00Z");
  // raw_json keeps the manifest as served, including the v in front of the version that the parsed
  // version field drops.
  EXPECT_EQ(update.raw_json, m);
  EXPECT_EQ(update.config.pubkey, key_.public_key);
}

// With the flag set, a lower version is offered too, but an equal one still is not: 0.1.0 over
// 0.2.0 is an update, while 0.2.0 over 0.2.0 is none. Without that rule an up-to-date application
// would be offered its own version at every check.
TEST_F(Check, DowngradesOnlyWhenAllowed) {
  UpdaterConfig config;
  config.allow_downgrades = true;
  auto endpoints = std::vector<std::string>{serve_manifest("m.json", manifest("0.1.0"))};
  auto result = check_for_update(updater(endpoints, "0.2.0", config));
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->version, "0.1.0");
  serve_manifest("m.json", manifest("0.2.0"));
  result = check_for_update(updater(endpoints, "0.2.0", config));
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
}

TEST_F(Check, PlatformEntries) {
  // Each entry gets its own URL, so the download URL of the result tells which key was chosen.
  auto entry = [&](const std::string& file) {
    return json{{"url", server_->url("/" + file)}, {"signature", "sig-" + file}};
  };
  struct Case {
    const char* what;
    json platforms;
    const char* url;  // the chosen package, or nullptr for the fallback text
  } cases[] = {
      {"application-folder key first",
       {{"linux-x86_64", entry("plain")}, {"linux-x86_64-app", entry("app")}},
       "/app"},
      {"processor key",
       {{"linux-x86_64", entry("plain")}, {"darwin-x86_64", entry("mac")}},
       "/plain"},
      {"only another processor", {{"linux-aarch64", entry("arm")}}, nullptr},
      {"empty", json::object(), nullptr},
  };
  // The platform is looked up only for a version that would be installed. The same manifest that
  // fails as 0.3.0 succeeds without an update as 0.2.0, so a release that leaves out a platform
  // does not disturb users who are already up to date.
  for (const auto& c : cases) {
    json m = {{"version", "0.3.0"}, {"platforms", c.platforms}};
    auto result = check({serve_manifest("m.json", m)});
    if (c.url == nullptr) {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error().message, FALLBACK_TEXT) << c.what;
      // Not newer: no update, the missing entry does not matter.
      m["version"] = "0.2.0";
      auto older = check({serve_manifest("m.json", m)});
      ASSERT_TRUE(older) << older.error().message;
      EXPECT_FALSE(*older);
    } else {
      ASSERT_TRUE(result && *result) << c.what;
      EXPECT_EQ((*result)->download_url, server_->url(c.url)) << c.what;
    }
  }
}

TEST_F(Check, TopLevelPackageWithoutPlatforms) {
  // A manifest may describe one package for everyone by putting url and signature at the top
  // level.
  json m = {{"version", "0.3.0"}, {"url", server_->url("/top")}, {"signature", "top-sig"}};
  auto result = check({serve_manifest("m.json", m)});
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->download_url, server_->url("/top"));
  EXPECT_EQ((*result)->signature, "top-sig");

  // The top-level fields are still present here, so this shows that a matching platform entry
  // takes precedence over them.
  m["platforms"] = {{"linux-x86_64", {{"url", server_->url("/plat")}, {"signature", "plat-sig"}}}};
  result = check({serve_manifest("m.json", m)});
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->download_url, server_->url("/plat"));

  struct Case {
    json manifest;
    const char* error;
  } cases[] = {
      {{{"version", "0.3.0"}, {"signature", "s"}},
       "the `url` field was not set on the updater response"},
      {{{"version", "0.3.0"}, {"url", server_->url("/top")}},
       "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    auto r = check({serve_manifest("m.json", c.manifest)});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
  // The package fields are required only when the version is newer; a manifest with nothing but
  // the current version is a valid answer.
  auto not_newer = check({serve_manifest("m.json", json{{"version", "0.2.0"}})});
  ASSERT_TRUE(not_newer);
  EXPECT_FALSE(*not_newer);
}

TEST_F(Check, NoContentEndsTheCheckBeforeLaterEndpoints) {
  // Status 204 is the server's way to say there is no update. It is a final answer, so the second
  // endpoint is not asked even though it would offer 0.3.0.
  server_->set_routes({{"/none", {{"status", 204}}}});
  auto later = serve_manifest("m.json", manifest("0.3.0"));
  auto result = check({server_->url("/none"), later});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(*result);
  EXPECT_EQ(requested_paths(), std::vector<std::string>{"/none"});
}

// Endpoints are tried in order until one gives a usable manifest. An error status, a manifest with
// missing fields or a failed connection moves on to the next; a body that is not JSON ends the
// check at once. If none succeeds, a remembered error is returned, and a later error status does
// not replace it. With only error statuses there is nothing to remember, so the general text is
// used.
TEST_F(Check, EndpointLoop) {
  server_->set_routes({{"/missing", {{"status", 404}}},
                       {"/broken", {{"status", 500}}},
                       {"/no-version", {{"body", "{\"notes\": \"x\"}"}}},
                       {"/not-json", {{"body", "<html>"}}},
                       {"/created", {{"status", 201}, {"file", "m.json"}}}});
  auto valid = serve_manifest("m.json", manifest("0.3.0"));
  // Port 1 on the local machine is expected to have no listener, so the connection is refused
  // quickly and nothing is logged by the server.
  std::string closed = "https://localhost:1/latest.json";
  struct Case {
    const char* what;
    std::vector<std::string> endpoints;
    const char* error;  // nullptr: an update; "*" at the end: beginning only
    std::vector<std::string> requested;
  } cases[] = {
      {"error status skipped", {server_->url("/missing"), valid}, nullptr, {"/missing", "/m.json"}},
      {"only error statuses",
       {server_->url("/missing"), server_->url("/broken")},
       "Could not fetch a valid release JSON from the remote",
       {"/missing", "/broken"}},
      {"invalid manifest remembered",
       {server_->url("/no-version")},
       "missing field `version`",
       {"/no-version"}},
      {"invalid manifest then valid",
       {server_->url("/no-version"), valid},
       nullptr,
       {"/no-version", "/m.json"}},
      {"invalid then error status",
       {server_->url("/no-version"), server_->url("/missing")},
       "missing field `version`",
       {"/no-version", "/missing"}},
      {"not JSON ends at once",
       {server_->url("/not-json"), valid},
       "error decoding response body*",
       {"/not-json"}},
      {"connection failure remembered",
       {closed},
       "error sending request for url (https://localhost:1/latest.json)*",
       {}},
      {"connection failure then valid", {closed, valid}, nullptr, {"/m.json"}},
      {"any 2xx", {server_->url("/created")}, nullptr, {"/created"}},
  };
  for (const auto& c : cases) {
    // The log is removed before each case so that requested_paths returns this case's requests
    // only. Without it the paths of earlier cases would come first in every comparison.
    fs::remove(dir_ / "server/requests.jsonl");
    auto result = check(c.endpoints);
    if (c.error == nullptr) {
      ASSERT_TRUE(result) << c.what << ": " << result.error().message;
      EXPECT_TRUE(*result) << c.what;
    } else {
      ASSERT_FALSE(result) << c.what;
      std::string expected = c.error;
      // Texts ending in a star go on with details from the JSON parser or the network library, so
      // only their beginning is compared.
      if (expected.ends_with('*')) {
        expected.pop_back();
        EXPECT_TRUE(result.error().message.starts_with(expected))
            << c.what << ": " << result.error().message;
      } else {
        EXPECT_EQ(result.error().message, expected) << c.what;
      }
    }
    // Checked for failures as well as successes: the list shows whether the loop went on or
    // stopped, which the error text alone cannot.
    EXPECT_EQ(requested_paths(), c.requested) << c.what;
  }
}

TEST_F(Check, AnEndpointThatDoesNotParseAfterSubstitutionEndsTheCheck) {
  // "h.{{current_version}}" is a domain; "h.0.2.0" ends in a number and so
  // must be an IPv4 address, which it is not.
  auto valid = serve_manifest("m.json", manifest("0.3.0"));
  // The template passes when the updater is built and fails only once the version is filled in.
  // That ends the check instead of moving on, so the valid second endpoint is never requested.
  auto result = check({"https://h.{{current_version}}/latest.json", valid});
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().message.empty());
  EXPECT_TRUE(requested_paths().empty());
}

TEST_F(Check, ServerCertificatesAreVerified) {
  auto url = serve_manifest("m.json", manifest("0.3.0"));
  UpdaterOptions no_extra = options();
  // The same options minus the test authority, leaving the client no reason to trust the server.
  no_extra.http.extra_trusted_pem.clear();
  UpdaterConfig config;
  config.pubkey = key_.public_key;
  auto untrusted =
      check_for_update(*build_updater(config, std::vector<std::string>{url}, no_extra));
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().message.starts_with("error sending request for url"))
      << untrusted.error().message;

  // The certificate names localhost, not 127.0.0.1.
  std::string by_address = "https://127.0.0.1:" + std::to_string(server_->port()) + "/m.json";
  auto wrong_name = check({by_address});
  ASSERT_FALSE(wrong_name);
  EXPECT_TRUE(wrong_name.error().message.starts_with("error sending request for url"))
      << wrong_name.error().message;

  // Accepting other host names lifts only the name check. The updater still trusts the test
  // authority, so the chain itself verifies.
  config.dangerous_accept_invalid_hostnames = true;
  auto accepted = check_for_update(updater({by_address}, "0.2.0", config));
  EXPECT_TRUE(accepted) << accepted.error().message;
  config.dangerous_accept_invalid_hostnames = false;
  // The strongest case for this flag: the authority is not trusted and the address does not match
  // the certificate, yet the connection is accepted.
  config.dangerous_accept_invalid_certs = true;
  auto any =
      check_for_update(*build_updater(config, std::vector<std::string>{by_address}, no_extra));
  EXPECT_TRUE(any) << any.error().message;
}

TEST_F(Check, TheExtraTrustedCertificatesAreCompiledInPemText) {
  auto url = serve_manifest("m.json", manifest("0.3.0"));
  TempDir other_dir;
  Certificates other = Certificates::make(other_dir.path());
  UpdaterConfig config;
  config.pubkey = key_.public_key;
  // Only the trusted text differs between the calls; the URL, the key and the manifest stay the
  // same, so a different outcome is due to that text.
  auto check_trusting = [&](std::string pem) {
    UpdaterOptions o = options();
    o.http.extra_trusted_pem = std::move(pem);
    return check_for_update(*build_updater(config, std::vector<std::string>{url}, o));
  };
  // The refusals first: a TLS session accepted once may be resumed later in
  // the same process without the certificate being looked at again.
  auto others_only = check_trusting(read_text(other.ca));
  ASSERT_FALSE(others_only);
  // A block that cannot be decoded makes the check fail with its own message. It is not skipped in
  // silence, which would surface later as a confusing trust error.
  auto broken =
      check_trusting("-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find("cannot load the extra trusted certificate"),
            std::string::npos)
      << broken.error().message;
  // Both refusals happen before any HTTP request is sent, so the single request counted at the end
  // belongs to the successful check.
  EXPECT_TRUE(requested_paths().empty());
  // Any block of the text may be the anchor.
  auto second = check_trusting(read_text(other.ca) + read_text(certificates_.ca));
  EXPECT_TRUE(second) << second.error().message;
  EXPECT_EQ(requested_paths().size(), 1u);
}

TEST_F(Check, GoesThroughTheSystemsProxy) {
  ConnectProxy proxy(dir_.path());
  auto url = serve_manifest("m.json", manifest("0.3.0"));
  ::setenv("https_proxy", proxy.url().c_str(), 1);
  // The variable is process-wide, so it is removed straight after the call and before the
  // assertions. A failing ASSERT returns from the test and would otherwise leave later tests going
  // through a proxy that no longer exists.
  auto result = check({url});
  ::unsetenv("https_proxy");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(*result);
  // The proxy sees only the host and port of the tunnel, which proves that the request went
  // through it.
  EXPECT_EQ(proxy.targets(),
            std::vector<std::string>{"localhost:" + std::to_string(server_->port())});
}

TEST_F(Check, FollowsAtMostTenRedirects) {
  json routes;
  // Builds a chain in which /r0 leads to /r1 and so on up to /r10, which leads to /r11, where the
  // manifest is. Starting at /r1 takes ten redirects and is accepted; starting at /r0 takes eleven
  // and is refused. The statuses alternate so that both 302 and 307 are followed.
  for (int i = 0; i < 11; ++i) {
    routes["/r" + std::to_string(i)] = {{"status", i % 2 == 0 ? 302 : 307},
                                        {"location", "/r" + std::to_string(i + 1)}};
  }
  routes["/r11"] = {{"file", "m.json"}};
  server_->set_routes(routes);
  serve_manifest("m.json", manifest("0.3.0"));
  auto ten = check({server_->url("/r1")});
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_TRUE(*ten);
  auto eleven = check({server_->url("/r0")});
  ASSERT_FALSE(eleven);
  EXPECT_NE(eleven.error().message.find("too many redirects"), std::string::npos)
      << eleven.error().message;
}

TEST_F(Check, ResponsesAreBounded) {
  UpdaterConfig config;
  config.pubkey = key_.public_key;
  auto small = options();
  // The notes alone are 200 characters, so the manifest is over this limit whatever its other
  // fields add.
  small.max_manifest_bytes = 100;
  json big = manifest("0.3.0");
  big["notes"] = std::string(200, 'n');
  auto url = serve_manifest("big.json", big);
  auto result = check_for_update(*build_updater(config, std::vector<std::string>{url}, small));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("larger than the limit of 100 bytes"), std::string::npos);

  // A server that stops sending is given up after the time-out.
  server_->set_routes({{"/stall", {{"stall", 20}}}});
  auto quick = options();
  quick.http.io_timeout = std::chrono::seconds(1);
  auto started = std::chrono::steady_clock::now();
  auto stalled = check_for_update(
      *build_updater(config, std::vector<std::string>{server_->url("/stall")}, quick));
  ASSERT_FALSE(stalled);
  // The bound is far above the one second time-out, to leave room for a slow machine, while still
  // showing that the check does not wait for the server.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

// Besides the idle time-out, a whole request has a time limit: a server that
// sends one byte a second, or a chain of slow redirects, is given up when it
// is spent, with a text that says so.
TEST_F(Check, ATricklingManifestEndsAtItsTimeLimit) {
  server_->set_routes({{"/trickle.json", {{"trickle", 100}}}});
  auto limited = options();
  // Each byte that arrives restarts the idle wait, so the five second idle time-out from options()
  // never fires here. Only the overall limit can end this request.
  limited.http.manifest_time_limit = std::chrono::seconds(2);
  UpdaterConfig config;
  config.pubkey = key_.public_key;
  auto result = check_for_update(
      *build_updater(config, std::vector<std::string>{server_->url("/trickle.json")}, limited));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("timed out: the request did not complete within 2 "
                                        "seconds, its overall limit (redirects included)"),
            std::string::npos)
      << result.error().message;
  EXPECT_NE(result.error().message.find(server_->url("/trickle.json")), std::string::npos);
}

TEST_F(Check, TheTimeLimitCountsEveryRedirect) {
  // Each hop answers after a second: none is slow, all of them together are.
  server_->set_routes({{"/h0", {{"delay", 1}, {"status", 302}, {"location", "/h1"}}},
                       {"/h1", {{"delay", 1}, {"status", 307}, {"location", "/h2"}}},
                       {"/h2", {{"delay", 1}, {"status", 302}, {"location", "/m.json"}}}});
  serve_manifest("m.json", manifest("0.3.0"));
  UpdaterConfig config;
  config.pubkey = key_.public_key;
  // The delays add up to about three seconds over three hops. A limit of 2.5 seconds is longer
  // than any single hop but shorter than their sum, so it is exceeded only if the clock is not
  // restarted at each redirect.
  auto check_within = [&](std::chrono::milliseconds limit) {
    auto limited = options();
    limited.http.manifest_time_limit = limit;
    return check_for_update(
        *build_updater(config, std::vector<std::string>{server_->url("/h0")}, limited));
  };
  auto roomy = check_within(std::chrono::seconds(30));
  ASSERT_TRUE(roomy) << roomy.error().message;
  EXPECT_TRUE(*roomy);
  auto tight = check_within(std::chrono::milliseconds(2500));
  ASSERT_FALSE(tight);
  // A limit that is not a whole number of seconds is reported in milliseconds; the two second
  // limit above appears as "2 seconds".
  EXPECT_NE(tight.error().message.find("timed out: the request did not complete within 2500 ms"),
            std::string::npos)
      << tight.error().message;
}

class Download : public Check {
 protected:
  void SetUp() override {
    // The base class has to run first, because it provides the server that the package is stored
    // on.
    Check::SetUp();
    package_ = make_package(app_entries("Velto Desk", "0.3.0"));
    server_->put_file("pkg.tar.gz", package_);
  }
  // Obtains the Update from a real check instead of filling it in by hand, so the download works
  // on what a check really returns. Each call replaces m.json. A wrong signature or a path that
  // does not exist passes here and shows up only in the download.
  Update update_for(std::string signature, std::string path = "/pkg.tar.gz") {
    json m = {
        {"version", "0.3.0"},
        {"platforms", {{"linux-x86_64", {{"url", server_->url(path)}, {"signature", signature}}}}}};
    auto result = check({serve_manifest("m.json", m)});
    EXPECT_TRUE(result && *result);
    return **result;
  }

  std::vector<std::uint8_t> package_;
};

TEST_F(Download, ReturnsTheVerifiedPackage) {
  // The signed comment names the version. It must agree with the version the manifest announced,
  // as a case in FailuresGiveTheirTexts shows.
  Update update = update_for(key_.sign(package_, true, "version:0.3.0"));
  auto bytes = download_update_package(updater({server_->url("/m.json")}), update);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(*bytes, package_);
  // The check has already made its own request, so the last one in the log is the package
  // download.
  auto last = server_->requests().back();
  EXPECT_EQ(last["path"], "/pkg.tar.gz");
  EXPECT_EQ(last["headers"]["accept"], "application/octet-stream");
  EXPECT_TRUE(last["headers"]["user-agent"].get<std::string>().starts_with("velto-desk-updater/"));
  // No compression is offered for the transfer, so the body should arrive as the exact bytes that
  // were signed.
  EXPECT_FALSE(last["headers"].contains("accept-encoding"));
}

TEST_F(Download, ATricklingPackageEndsAtItsTimeLimit) {
  server_->set_routes({{"/slow.tar.gz", {{"trickle", 100}}}});
  // Made with the default options before the tight limit is set up, so the check cannot be what
  // runs out of time.
  Update update = update_for(key_.sign(package_, true, "c"), "/slow.tar.gz");
  auto limited = options();
  limited.http.package_time_limit = std::chrono::seconds(2);
  UpdaterConfig config;
  config.pubkey = key_.public_key;
  // The manifest's own limit is roomy; only the package's is spent.
  limited.http.manifest_time_limit = std::chrono::minutes(5);
  auto bytes = download_update_package(
      *build_updater(config, std::vector<std::string>{server_->url("/m.json")}, limited), update);
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().message.find("timed out: the request did not complete within 2 seconds"),
            std::string::npos)
      << bytes.error().message;
}

TEST_F(Download, FailuresGiveTheirTexts) {
  TempDir other_dir;
  SigningKey other = SigningKey::generate(other_dir.path());
  server_->set_routes(
      {{"/gone", {{"status", 404}}}, {"/teapot", {{"status", 418}}}, {"/odd", {{"status", 599}}}});
  struct Case {
    const char* what;
    std::string signature;
    std::string path;
    const char* error;
  } cases[] = {
      {"404", key_.sign(package_, true, "c"), "/gone",
       "`Download request failed with status: 404 Not Found`"},
      {"418", key_.sign(package_, true, "c"), "/teapot",
       "`Download request failed with status: 418 I'm a teapot`"},
      {"unknown", key_.sign(package_, true, "c"), "/odd",
       "`Download request failed with status: 599 <unknown status code>`"},
      {"other key", other.sign(package_, true, "c"), "/pkg.tar.gz",
       "The signature was created with a different key than the one provided"},
      {"signed for another version", key_.sign(package_, false, "version:0.3.1"), "/pkg.tar.gz",
       "The update was signed for version 0.3.1 but the update endpoint announced version 0.3.0. "
       "The "
       "endpoint response may have been tampered with to force installing a different release."},
  };
  for (const auto& c : cases) {
    auto bytes = download_update_package(updater({server_->url("/m.json")}),
                                         update_for(c.signature, c.path));
    ASSERT_FALSE(bytes) << c.what;
    EXPECT_EQ(bytes.error().message, c.error) << c.what;
  }
  // Bytes changed on the server after signing.
  Update update = update_for(key_.sign(package_, true, "c"));
  auto changed = package_;
  changed.back() ^= 1;
  server_->put_file("pkg.tar.gz", changed);
  auto bytes = download_update_package(updater({server_->url("/m.json")}), update);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message, "The signature verification failed");
}

// Signed, so only its shape can refuse it: what the install would leave must
// be a whole application folder of the announced version.
TEST_F(Download, ASignedPackageOfTheWrongShapeIsRefused) {
  // Drops one entry by its full path and keeps the rest, so exactly one requirement is missing.
  auto without = [](const std::string& name) {
    std::vector<Entry> entries;
    for (auto& e : app_entries("Velto Desk", "0.3.0")) {
      if (e.path != "Velto Desk/" + name) entries.push_back(e);
    }
    return entries;
  };
  // Adds the entry at the end. When it has the same path as an earlier one, the later entry
  // decides: a marker with 0.2.9 placed after the good one makes the package name 0.2.9.
  auto with = [](Entry extra) {
    auto entries = app_entries("Velto Desk", "0.3.0");
    entries.push_back(std::move(extra));
    return entries;
  };
  // The problems are all collected and joined with semicolons, in the order marker, program,
  // helper. Only one leading folder is taken off, so files under top/app/ count as missing, just
  // as in a package that holds nothing but a readme.
  const std::string refused = "the package is not a whole application folder: ";
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::string error;
  } cases[] = {
      {"only a readme",
       {entry_folder("top/"), entry_file("top/README", "hello")},
       refused + "no marker file `.velto-desk-application`; no executable file `velto-desk`; no "
                 "executable file `velto-desk-update-exchange`"},
      {"no marker", without(".velto-desk-application"),
       refused + "no marker file `.velto-desk-application`"},
      {"no program", without("velto-desk"), refused + "no executable file `velto-desk`"},
      {"no helper", without("velto-desk-update-exchange"),
       refused + "no executable file `velto-desk-update-exchange`"},
      {"marker of another version", with(entry_file("Velto Desk/.velto-desk-application", "0.2.9")),
       refused + "the marker `.velto-desk-application` names version 0.2.9, not 0.3.0"},
      {"program not executable", with(entry_file("Velto Desk/velto-desk", "x", 0644)),
       refused + "no executable file `velto-desk`"},
      {"program is a link",
       with(entry_symlink("Velto Desk/velto-desk", "velto-desk-update-exchange")),
       refused + "no executable file `velto-desk`"},
      {"program one level too deep",
       {entry_folder("top/"), entry_folder("top/app/"),
        entry_file("top/app/.velto-desk-application", "0.3.0\n"),
        entry_file("top/app/velto-desk", "x", 0755),
        entry_file("top/app/velto-desk-update-exchange", "x", 0755)},
       refused + "no marker file `.velto-desk-application`; no executable file `velto-desk`; no "
                 "executable file `velto-desk-update-exchange`"},
  };
  for (const auto& c : cases) {
    auto package = make_package(c.entries);
    server_->put_file("pkg.tar.gz", package);
    // Each package is signed afresh with the right key and version, so the signature passes and
    // the refusal comes from the shape check.
    auto bytes = download_update_package(updater({server_->url("/m.json")}),
                                         update_for(key_.sign(package, false, "version:0.3.0")));
    ASSERT_FALSE(bytes) << c.what;
    EXPECT_EQ(bytes.error().message, c.error) << c.what;
  }
}

TEST_F(Download, CheckDownloadAndInstallEndToEnd) {
  // The installation gets its own folder of version 0.2.0, separate from the one in options(), so
  // the replacement can be seen there.
  make_app_folder(dir_ / "apps/velto-desk", "0.2.0");
  fs::create_directories(dir_ / "tmp");
  // The version is found among tab-separated fields of the signed comment and need not come first.
  Update update = update_for(key_.sign(package_, true, "timestamp:1\tversion:0.3.0"));
  auto bytes = download_update_package(updater({server_->url("/m.json")}), update);
  ASSERT_TRUE(bytes) << bytes.error().message;
  ASSERT_TRUE(verify_update_signature(update, *bytes));
  InstallOptions install;
  install.executable = dir_ / "apps/velto-desk/velto-desk";
  install.temp_dir = dir_ / "tmp";
  auto ok = install_update_package(update, *bytes, install);
  ASSERT_TRUE(ok) << ok.error().message;
  // The program file now holds the content from the package, so the folder was really replaced and
  // not merely reported as installed.
  EXPECT_EQ(read_text(dir_ / "apps/velto-desk/velto-desk"), "new binary");
}

}  // namespace
}  // namespace velto_desk

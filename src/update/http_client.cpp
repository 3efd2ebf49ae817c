#include "http_client.h"

#include <libsoup/soup.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace velto_desk {

namespace {

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// unique_ptr does not call its deleter for a null pointer, so neither this nor GUriDeleter tests
// for one.
struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GUriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriDeleter>;

// Copies the text so that the string allocated by GLib can be freed here.
std::string uri_text(GUri* uri) {
  char* text = g_uri_to_string(uri);
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

std::string request_error(const std::string& url, const std::string& reason) {
  return "error sending request for url (" + url + "): " + reason;
}

std::string body_error(const std::string& url, const std::string& reason) {
  return "error reading response body for url (" + url + "): " + reason;
}

// Runs the calls of one request on a private main context, so nothing is
// dispatched to (or from) whatever context the calling thread may have.
class PrivateContext {
 public:
  PrivateContext() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
  }
  // GLib requires the pop to happen on the thread that pushed, and in reverse order, so an
  // instance must stay a local variable of one call.
  ~PrivateContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  // A copy would pop and unref the same context twice.
  PrivateContext(const PrivateContext&) = delete;
  PrivateContext& operator=(const PrivateContext&) = delete;

 private:
  GMainContext* context_;
};

std::string describe(std::chrono::milliseconds limit) {
  auto count = limit.count();
  if (count % 60'000 == 0) {
    auto minutes = count / 60'000;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  if (count % 1000 == 0) {
    auto seconds = count / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  }
  return std::to_string(count) + " ms";
}

// The overall limit of one request. Every wait of the request (resolving,
// connecting, TLS, headers, each read of the body) watches the cancellable,
// which a watcher thread cancels when the time is up.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : limit_(limit), cancellable_(g_cancellable_new()) {
    if (limit.count() <= 0) return;
    watcher_ = std::jthread([this](std::stop_token stop) {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, stop, limit_, [] { return false; });
      if (stop.stop_requested()) return;
      expired_ = true;
      g_cancellable_cancel(cancellable_.get());
    });
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }
  bool expired() const { return expired_; }
  // What a failure reads as once the time is up.
  std::string reason_for(const char* message) const {
    if (!expired_) return message;
    return "timed out: the request did not complete within " + describe(limit_) +
           ", its overall limit (redirects included)";
  }

 private:
  std::chrono::milliseconds limit_;
  GObjectPtr<GCancellable> cancellable_;
  std::atomic<bool> expired_{false};
  std::mutex mutex_;
  std::condition_variable_any wake_;
  // Last: stopped and joined before the cancellable goes.
  std::jthread watcher_;
};

// What the certificate check may accept beyond the system store's verdict.
struct TrustOverride {
  const std::vector<GObjectPtr<GTlsCertificate>>* extra = nullptr;  // extra trusted anchors
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  // Host and port of the current hop, from which the expected server identity is built.
  std::string host;
  guint16 port = 443;
};

// Returns zero flags when the chain leads to an anchor in database and, if identity is given, the
// certificate also matches that name. A null identity leaves the name unchecked.
GTlsCertificateFlags verify_with(GTlsDatabase* database, GTlsCertificate* peer,
                                 GSocketConnectable* identity) {
  GError* raw = nullptr;
  GTlsCertificateFlags flags =
      g_tls_database_verify_chain(database, peer, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                  identity, nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &raw);
  // A check that could not be carried out counts as a refusal, because the callers accept zero
  // flags only.
  if (raw != nullptr) {
    g_error_free(raw);
    return G_TLS_CERTIFICATE_GENERIC_ERROR;
  }
  return flags;
}

// Called only when the system store has refused the server's certificate.
gboolean on_accept_certificate(SoupMessage*, GTlsCertificate* peer, GTlsCertificateFlags,
                               gpointer data) {
  const auto* trust = static_cast<const TrustOverride*>(data);
  if (trust->accept_invalid_certs) return TRUE;
  GObjectPtr<GSocketConnectable> identity(g_network_address_new(trust->host.c_str(), trust->port));
  GSocketConnectable* wanted = trust->accept_invalid_hostnames ? nullptr : identity.get();
  if (trust->extra != nullptr) {
    for (const auto& anchor : *trust->extra) {
      if (g_tls_certificate_verify(peer, wanted, anchor.get()) == 0) return TRUE;
    }
  }
  if (trust->accept_invalid_hostnames) {
    GTlsDatabase* system = g_tls_backend_get_default_database(g_tls_backend_get_default());
    if (system != nullptr) {
      GTlsCertificateFlags flags = verify_with(system, peer, nullptr);
      g_object_unref(system);
      if (flags == 0) return TRUE;
    }
  }
  return FALSE;
}

// Each "CERTIFICATE" block of pem_text; none for an empty text.
shell::Result<std::vector<GObjectPtr<GTlsCertificate>>> read_pem_certificates(
    std::string_view pem_text) {
  constexpr std::string_view END = "-----END CERTIFICATE-----";
  std::vector<GObjectPtr<GTlsCertificate>> certificates;
  while (pem_text.find(END) != std::string_view::npos) {
    std::size_t end = pem_text.find(END) + END.size();
    std::string block(pem_text.substr(0, end));
    pem_text.remove_prefix(end);
    GError* raw = nullptr;
    GObjectPtr<GTlsCertificate> certificate(
        g_tls_certificate_new_from_pem(block.c_str(), static_cast<gssize>(block.size()), &raw));
    if (!certificate) {
      GErrorPtr error(raw);
      return shell::fail(std::string("cannot load the extra trusted certificate: ") +
                         (error ? error->message : "unknown error"));
    }
    certificates.push_back(std::move(certificate));
  }
  return certificates;
}

// Lists the codes whose Location is followed. Others in the 3xx range, such as 304, are returned
// to the caller as they are.
bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

shell::Status read_body(GInputStream* stream, SoupMessage* message, std::size_t limit,
                        const Deadline& deadline, const std::string& url,
                        std::vector<std::uint8_t>& body) {
  goffset length =
      soup_message_headers_get_content_length(soup_message_get_response_headers(message));
  if (length > 0 && static_cast<std::uint64_t>(length) > limit) {
    return shell::fail(body_error(
        url, "the response is larger than the limit of " + std::to_string(limit) + " bytes"));
  }
  if (length > 0) body.reserve(static_cast<std::size_t>(length));
  constexpr std::size_t CHUNK = 256 * 1024;
  std::size_t used = 0;
  for (;;) {
    if (body.size() < used + CHUNK) body.resize(used + CHUNK);
    GError* raw = nullptr;
    gssize n = g_input_stream_read(stream, body.data() + used, CHUNK, deadline.cancellable(), &raw);
    if (n < 0) {
      GErrorPtr error(raw);
      body.clear();
      return shell::fail(body_error(url, deadline.reason_for(error->message)));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    if (used > limit) {
      body.clear();
      return shell::fail(body_error(
          url, "the response is larger than the limit of " + std::to_string(limit) + " bytes"));
    }
  }
  body.resize(used);
  return {};
}

}  // namespace

shell::Result<HttpResponse> http_get(const HttpGet& request) {
  PrivateContext context;

  GError* raw = nullptr;
  GUriPtr uri(g_uri_parse(request.url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &raw));
  if (!uri) {
    GErrorPtr error(raw);
    return shell::fail(request_error(request.url, error->message));
  }

  std::vector<GObjectPtr<GTlsCertificate>> extra;
  if (auto anchors = read_pem_certificates(request.options.extra_trusted_pem); !anchors) {
    return shell::fail(request_error(request.url, anchors.error().message));
  } else {
    extra = std::move(*anchors);
  }
  Deadline deadline(request.time_limit);

  // A new client for every request: nothing is shared with an earlier one.
  auto timeout = static_cast<guint>(request.options.io_timeout.count());
  GObjectPtr<SoupSession> session(soup_session_new_with_options(
      "timeout", timeout, "user-agent", request.user_agent.c_str(), nullptr));
  // The package must arrive byte for byte as published, so no transfer
  // decoding is asked for or applied.
  soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);

  for (int redirects = 0;; ++redirects) {
    std::string url = uri_text(uri.get());
    const char* scheme = g_uri_get_scheme(uri.get());
    if (g_ascii_strcasecmp(scheme, "https") != 0 && g_ascii_strcasecmp(scheme, "http") != 0) {
      return shell::fail(request_error(url, "URL scheme is not allowed"));
    }
    GObjectPtr<SoupMessage> message(soup_message_new_from_uri("GET", uri.get()));
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Accept",
                                 request.accept.c_str());

    TrustOverride trust;
    trust.extra = &extra;
    trust.accept_invalid_certs = request.accept_invalid_certs;
    trust.accept_invalid_hostnames = request.accept_invalid_hostnames;
    trust.host = g_uri_get_host(uri.get()) != nullptr ? g_uri_get_host(uri.get()) : "";
    int port = g_uri_get_port(uri.get());
    trust.port = static_cast<guint16>(
        port > 0 ? port : (g_ascii_strcasecmp(scheme, "https") == 0 ? 443 : 80));
    // The handler runs only inside soup_session_send below, while trust lives.
    g_signal_connect(message.get(), "accept-certificate", G_CALLBACK(on_accept_certificate),
                     &trust);

    GObjectPtr<GInputStream> stream(
        soup_session_send(session.get(), message.get(), deadline.cancellable(), &raw));
    g_signal_handlers_disconnect_by_data(message.get(), &trust);
    if (!stream) {
      GErrorPtr error(raw);
      return shell::fail(request_error(url, deadline.reason_for(error->message)));
    }

    unsigned status = soup_message_get_status(message.get());
    if (is_redirect(status)) {
      const char* location = soup_message_headers_get_one(
          soup_message_get_response_headers(message.get()), "Location");
      if (location != nullptr) {
        g_input_stream_close(stream.get(), deadline.cancellable(), nullptr);
        if (redirects == MAX_REDIRECTS)
          return shell::fail(request_error(url, "too many redirects"));
        GUriPtr next(g_uri_parse_relative(uri.get(), location,
                                          static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &raw));
        if (!next) {
          GErrorPtr error(raw);
          return shell::fail(
              request_error(url, std::string("invalid redirect location: ") + error->message));
        }
        uri = std::move(next);
        continue;
      }
    }

    HttpResponse response;
    response.status = status;
    response.final_url = url;
    if (status >= 200 && status <= 299) {
      if (auto ok = read_body(stream.get(), message.get(), request.max_body_bytes, deadline, url,
                              response.body);
          !ok) {
        return std::unexpected(ok.error());
      }
    }
    g_input_stream_close(stream.get(), deadline.cancellable(), nullptr);
    return response;
  }
}

// Looks up the usual phrase from the number alone, so the result does not depend on what the
// server wrote in its status line. The returned views refer to string literals and stay valid for
// the whole run.
std::string_view http_reason_phrase(unsigned status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      // Codes without an entry, such as 299 or 306, share this text, so callers need no check for
      // an empty phrase.
      return "<unknown status code>";
  }
}

}  // namespace velto_desk

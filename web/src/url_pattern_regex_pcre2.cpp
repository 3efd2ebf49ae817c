// The PCRE2 regular-expression engine for URL patterns.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

#include "url_pattern_regex_translate.h"
#include "web/url_pattern_regex.h"

namespace web {
namespace {

// Bounds on the work of one match, so that a pattern with catastrophic
// backtracking gives up instead of hanging its caller.
constexpr std::uint32_t MATCH_LIMIT = 1'000'000;
constexpr std::uint32_t DEPTH_LIMIT = 10'000;

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

class Pcre2Regex final : public CompiledRegex {
 public:
  Pcre2Regex(std::unique_ptr<pcre2_code, CodeDeleter> code,
             std::unique_ptr<pcre2_match_context, MatchContextDeleter> context)
      : code_(std::move(code)), context_(std::move(context)) {}

  std::optional<RegexCaptures> match(std::string_view text) const override {
    // Match data per call: a compiled pattern is shared between threads.
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    if (!data) return std::nullopt;
    int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                         data.get(), context_.get());
    if (rc < 0) return std::nullopt;  // no match, or a limit was reached
    std::uint32_t pairs = pcre2_get_ovector_count(data.get());
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    RegexCaptures captures;
    captures.reserve(pairs);
    for (std::uint32_t i = 0; i < pairs; ++i) {
      PCRE2_SIZE start = ovector[2 * i];
      PCRE2_SIZE end = ovector[2 * i + 1];
      if (start == PCRE2_UNSET || end < start) {
        captures.emplace_back(std::nullopt);
      } else {
        captures.emplace_back(std::string(text.substr(start, end - start)));
      }
    }
    return captures;
  }

 private:
  std::unique_ptr<pcre2_code, CodeDeleter> code_;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context_;
};

class Pcre2Engine final : public RegexEngine {
 public:
  std::expected<std::unique_ptr<CompiledRegex>, RegexError> compile(
      std::string_view ecmascript_source, RegexFlags flags) const override {
    auto translated = url_pattern::translate_ecmascript_regex(ecmascript_source, flags);
    if (!translated) return std::unexpected(translated.error());
    // UTF mode without PCRE2_UCP: \b and the translated \d, \w stay ASCII as in
    // ECMAScript, while case folding beyond ASCII still uses Unicode.
    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_MATCH_UNSET_BACKREF |
                            PCRE2_NEVER_BACKSLASH_C | PCRE2_DOLLAR_ENDONLY;
    if (flags.ignore_case) options |= PCRE2_CASELESS;
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(translated->pcre2_source.data()),
        translated->pcre2_source.size(), options, &error_code, &error_offset, nullptr));
    if (!code) {
      PCRE2_UCHAR buffer[256];
      pcre2_get_error_message(error_code, buffer, sizeof buffer);
      return std::unexpected(RegexError{"invalid regular expression: " +
                                        std::string(reinterpret_cast<const char*>(buffer))});
    }
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context(
        pcre2_match_context_create(nullptr));
    if (!context) return std::unexpected(RegexError{"out of memory"});
    pcre2_set_match_limit(context.get(), MATCH_LIMIT);
    pcre2_set_depth_limit(context.get(), DEPTH_LIMIT);
    return std::make_unique<Pcre2Regex>(std::move(code), std::move(context));
  }
};

}  // namespace

const RegexEngine& pcre2_regex_engine() {
  static const Pcre2Engine engine;
  return engine;
}

}  // namespace web

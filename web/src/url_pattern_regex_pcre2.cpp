// The PCRE2 regular-expression engine for URL patterns.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <vector>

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

// Fails the match path at a callout "(?C'N')" when group N, the empty
// capture at the start of the current iteration, starts where the iteration
// ends: the iteration consumed nothing.
int empty_iteration_callout(pcre2_callout_block* block, void*) {
  if (block->callout_string == nullptr) return 0;
  std::size_t group = 0;
  for (PCRE2_SIZE i = 0; i < block->callout_string_length; ++i) {
    group = group * 10 + static_cast<std::size_t>(block->callout_string[i] - '0');
  }
  if (group >= block->capture_top) return 0;
  return block->offset_vector[2 * group] == block->current_position ? 1 : 0;
}

class Pcre2Regex final : public CompiledRegex {
 public:
  Pcre2Regex(std::unique_ptr<pcre2_code, CodeDeleter> code,
             std::unique_ptr<pcre2_match_context, MatchContextDeleter> context,
             std::vector<std::size_t> group_numbers)
      : code_(std::move(code)),
        context_(std::move(context)),
        group_numbers_(std::move(group_numbers)) {}

  std::optional<RegexCaptures> match(std::string_view text) const override {
    // Match data per call: a compiled pattern is shared between threads.
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    if (!data) return std::nullopt;
    int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                         data.get(), context_.get());
    // No match, a limit reached, or text that is not UTF-8 (PCRE2 checks it;
    // its invalid-UTF mode would let \z match inside such text).
    if (rc < 0) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    std::uint32_t pairs = pcre2_get_ovector_count(data.get());
    auto capture = [&](std::size_t number) -> std::optional<std::string> {
      if (number >= pairs) return std::nullopt;
      PCRE2_SIZE start = ovector[2 * number];
      PCRE2_SIZE end = ovector[2 * number + 1];
      if (start == PCRE2_UNSET || end < start) return std::nullopt;
      return std::string(text.substr(start, end - start));
    };
    // Only the source's own groups; the added empty captures stay hidden.
    RegexCaptures captures;
    captures.reserve(group_numbers_.size() + 1);
    captures.push_back(capture(0));
    for (std::size_t number : group_numbers_) captures.push_back(capture(number));
    return captures;
  }

 private:
  std::unique_ptr<pcre2_code, CodeDeleter> code_;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context_;
  std::vector<std::size_t> group_numbers_;
};

class Pcre2Engine final : public RegexEngine {
 public:
  std::expected<std::unique_ptr<CompiledRegex>, RegexError> compile(
      std::string_view ecmascript_source, RegexFlags flags) const override {
    auto translated = url_pattern::translate_ecmascript_regex(ecmascript_source, flags);
    if (!translated) return std::unexpected(translated.error());
    // UTF mode without PCRE2_UCP: \b and the translated \d, \w stay ASCII as in
    // ECMAScript, while case folding beyond ASCII still uses Unicode.
    std::uint32_t options =
        PCRE2_UTF | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C | PCRE2_DOLLAR_ENDONLY;
    if (flags.ignore_case) options |= PCRE2_CASELESS;
    // Turning a repeat possessive assumes nothing after it can fail on its
    // own; the empty-iteration callouts can.
    if (translated->has_empty_checks) options |= PCRE2_NO_AUTO_POSSESS;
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
    if (translated->has_empty_checks) {
      pcre2_set_callout(context.get(), empty_iteration_callout, nullptr);
    }
    return std::make_unique<Pcre2Regex>(std::move(code), std::move(context),
                                        std::move(translated->group_numbers));
  }
};

}  // namespace

const RegexEngine& pcre2_regex_engine() {
  static const Pcre2Engine engine;
  return engine;
}

}  // namespace web

/*
 * Turns an ECMAScript regular expression, read with the strict Unicode-mode grammar, into source
 * text for PCRE2. The UTF-8 source is decoded to code points and walked twice by a single-use
 * Translator: a prescan counts and names the capturing groups, then a recursive-descent parse
 * appends PCRE2 text to one output string. Bracketed classes take a detour through ClassExpr,
 * which gathers their members before they are rendered. Optional repetitions of groups gain extra
 * captures, so final group numbers are unknown during the parse; it leaves marks in the output,
 * and a last step replaces them with real numbers. The first error is kept and ends the
 * translation.
 */
#include "url_pattern_regex_translate.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "url_pattern_unicode.h"

namespace web::url_pattern {
namespace {

// Larger than any code point, so comparing it with a character or testing it against a range fails
// by itself, and callers of peek need no separate bounds check.
constexpr char32_t END_OF_INPUT = 0xFFFFFFFF;

// Placeholders in the output, resolved once every group is numbered. The
// output never holds control characters otherwise: literals are escaped.
constexpr char BACKREFERENCE_MARK = '\x01';
// Written as the mark, a decimal id, END_MARK and then the literal "()" that becomes the added
// capture. The id follows the order in which repetitions were parsed; it is not a group number.
constexpr char SYNTHETIC_GROUP_MARK = '\x02';
// Carries the same id as the synthetic group it belongs to, so that the callout can name that
// group once its number is known.
constexpr char EMPTY_CHECK_MARK = '\x03';
// Ends the decimal number after any of the marks above; without it a literal digit next in the
// pattern would be read as part of the number.
constexpr char END_MARK = '\x04';
// Groups, lookarounds and classes share this limit, which bounds the recursion of the parser. The
// whole pattern counts as one level, so 199 nested groups pass and the 200th fails.
constexpr std::size_t MAX_NESTING = 200;
// PCRE2 refuses larger repeat counts.
constexpr unsigned long MAX_QUANTIFIER_BOUND = 65535;

// Code points that are not line terminators, for "." without the s flag.
constexpr std::string_view NOT_LINE_TERMINATOR = "[^\\n\\r\\x{2028}\\x{2029}]";
// The s option is switched on inside the group alone, so line terminators match here whatever
// applies to the rest of the pattern.
constexpr std::string_view ANY_CODE_POINT = "(?s:.)";
// An empty negative lookahead fails at every position; the group around it makes it an ordinary
// atom that a quantifier can follow.
constexpr std::string_view NOTHING = "(?:(?!))";
// The ECMAScript WhiteSpace and LineTerminator code points, as a class body.
constexpr std::string_view WHITE_SPACE_BODY =
    "\\t\\n\\x{b}\\f\\r \\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}"
    "\\x{3000}\\x{feff}";

// Maps long names and aliases to the short name written into the PCRE2 property. The lookup is
// exact and case-sensitive, so "Lu" and "Uppercase_Letter" are found but "lu" is not.
constexpr std::pair<std::u32string_view, std::string_view> GENERAL_CATEGORIES[] = {
    {U"L", "L"},
    {U"Letter", "L"},
    {U"LC", "LC"},
    {U"Cased_Letter", "LC"},
    {U"Lu", "Lu"},
    {U"Uppercase_Letter", "Lu"},
    {U"Ll", "Ll"},
    {U"Lowercase_Letter", "Ll"},
    {U"Lt", "Lt"},
    {U"Titlecase_Letter", "Lt"},
    {U"Lm", "Lm"},
    {U"Modifier_Letter", "Lm"},
    {U"Lo", "Lo"},
    {U"Other_Letter", "Lo"},
    {U"M", "M"},
    {U"Mark", "M"},
    {U"Combining_Mark", "M"},
    {U"Mn", "Mn"},
    {U"Nonspacing_Mark", "Mn"},
    {U"Mc", "Mc"},
    {U"Spacing_Mark", "Mc"},
    {U"Me", "Me"},
    {U"Enclosing_Mark", "Me"},
    {U"N", "N"},
    {U"Number", "N"},
    {U"Nd", "Nd"},
    {U"Decimal_Number", "Nd"},
    {U"digit", "Nd"},
    {U"Nl", "Nl"},
    {U"Letter_Number", "Nl"},
    {U"No", "No"},
    {U"Other_Number", "No"},
    {U"P", "P"},
    {U"Punctuation", "P"},
    {U"punct", "P"},
    {U"Pc", "Pc"},
    {U"Connector_Punctuation", "Pc"},
    {U"Pd", "Pd"},
    {U"Dash_Punctuation", "Pd"},
    {U"Ps", "Ps"},
    {U"Open_Punctuation", "Ps"},
    {U"Pe", "Pe"},
    {U"Close_Punctuation", "Pe"},
    {U"Pi", "Pi"},
    {U"Initial_Punctuation", "Pi"},
    {U"Pf", "Pf"},
    {U"Final_Punctuation", "Pf"},
    {U"Po", "Po"},
    {U"Other_Punctuation", "Po"},
    {U"S", "S"},
    {U"Symbol", "S"},
    {U"Sm", "Sm"},
    {U"Math_Symbol", "Sm"},
    {U"Sc", "Sc"},
    {U"Currency_Symbol", "Sc"},
    {U"Sk", "Sk"},
    {U"Modifier_Symbol", "Sk"},
    {U"So", "So"},
    {U"Other_Symbol", "So"},
    {U"Z", "Z"},
    {U"Separator", "Z"},
    {U"Zs", "Zs"},
    {U"Space_Separator", "Zs"},
    {U"Zl", "Zl"},
    {U"Line_Separator", "Zl"},
    {U"Zp", "Zp"},
    {U"Paragraph_Separator", "Zp"},
    {U"C", "C"},
    {U"Other", "C"},
    {U"Cc", "Cc"},
    {U"Control", "Cc"},
    {U"cntrl", "Cc"},
    {U"Cf", "Cf"},
    {U"Format", "Cf"},
    {U"Cs", "Cs"},
    {U"Surrogate", "Cs"},
    {U"Co", "Co"},
    {U"Private_Use", "Co"},
    {U"Cn", "Cn"},
};

// Binary properties a script engine knows, under their names and aliases.
// "Any", "ASCII" and "Assigned" are handled apart.
constexpr std::u32string_view BINARY_PROPERTIES[] = {
    U"ASCII_Hex_Digit",
    U"AHex",
    U"Alphabetic",
    U"Alpha",
    U"Bidi_Control",
    U"Bidi_C",
    U"Bidi_Mirrored",
    U"Bidi_M",
    U"Case_Ignorable",
    U"CI",
    U"Cased",
    U"Changes_When_Casefolded",
    U"CWCF",
    U"Changes_When_Casemapped",
    U"CWCM",
    U"Changes_When_Lowercased",
    U"CWL",
    U"Changes_When_NFKC_Casefolded",
    U"CWKCF",
    U"Changes_When_Titlecased",
    U"CWT",
    U"Changes_When_Uppercased",
    U"CWU",
    U"Dash",
    U"Default_Ignorable_Code_Point",
    U"DI",
    U"Deprecated",
    U"Dep",
    U"Diacritic",
    U"Dia",
    U"Emoji",
    U"Emoji_Component",
    U"EComp",
    U"Emoji_Modifier",
    U"EMod",
    U"Emoji_Modifier_Base",
    U"EBase",
    U"Emoji_Presentation",
    U"EPres",
    U"Extended_Pictographic",
    U"ExtPict",
    U"Extender",
    U"Ext",
    U"Grapheme_Base",
    U"Gr_Base",
    U"Grapheme_Extend",
    U"Gr_Ext",
    U"Hex_Digit",
    U"Hex",
    U"IDS_Binary_Operator",
    U"IDSB",
    U"IDS_Trinary_Operator",
    U"IDST",
    U"ID_Continue",
    U"IDC",
    U"ID_Start",
    U"IDS",
    U"Ideographic",
    U"Ideo",
    U"Join_Control",
    U"Join_C",
    U"Logical_Order_Exception",
    U"LOE",
    U"Lowercase",
    U"Lower",
    U"Math",
    U"Noncharacter_Code_Point",
    U"NChar",
    U"Pattern_Syntax",
    U"Pat_Syn",
    U"Pattern_White_Space",
    U"Pat_WS",
    U"Quotation_Mark",
    U"QMark",
    U"Radical",
    U"Regional_Indicator",
    U"RI",
    U"Sentence_Terminal",
    U"STerm",
    U"Soft_Dotted",
    U"SD",
    U"Terminal_Punctuation",
    U"Term",
    U"Unified_Ideograph",
    U"UIdeo",
    U"Uppercase",
    U"Upper",
    U"Variation_Selector",
    U"VS",
    U"White_Space",
    U"space",
    U"XID_Continue",
    U"XIDC",
    U"XID_Start",
    U"XIDS",
};

// These names stand for sets of sequences and not of single code points, so parse_property reports
// them with an error of their own.
bool is_property_of_strings(std::u32string_view name) {
  return name == U"Basic_Emoji" || name == U"Emoji_Keycap_Sequence" ||
         name == U"RGI_Emoji_Modifier_Sequence" || name == U"RGI_Emoji_Flag_Sequence" ||
         name == U"RGI_Emoji_Tag_Sequence" || name == U"RGI_Emoji_ZWJ_Sequence" ||
         name == U"RGI_Emoji";
}

// Narrows each code point by a cast, so the text must be ASCII already. The words parse_property
// reads hold just letters, digits and underscores.
std::string ascii(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) out += static_cast<char>(c);
  return out;
}

// These may follow a backslash to stand for themselves, both inside a class and outside it.
bool is_syntax_character(char32_t c) {
  return std::u32string_view(U"^$\\.*+?()[]{}|").find(c) != std::u32string_view::npos;
}

// These can't stand unescaped as a class member: "[(]" is an error, "[\(]" is a parenthesis.
bool is_class_set_syntax_character(char32_t c) {
  return std::u32string_view(U"()[]{}/-\\|").find(c) != std::u32string_view::npos;
}

// These may be escaped inside a class but not outside: "[\-]" is a hyphen, while "\-" on its own
// is an invalid escape.
bool is_class_set_reserved_punctuator(char32_t c) {
  return std::u32string_view(U"&-!#%,:;<=>@`~").find(c) != std::u32string_view::npos;
}

// A single one is an ordinary class member; a doubled one is reserved for set operators. So "[!]"
// is accepted and "[!!]" is an error.
bool is_class_set_reserved_double_punctuator_char(char32_t c) {
  return std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos;
}

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

bool is_ascii_alnum(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// Returns -1 for anything but a hex digit, END_OF_INPUT included, so callers can pass the result
// of peek directly.
int hex_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

// Digits are put in front from the lowest up, and the do-while gives zero a digit too: "\x{0}".
// Since other characters than ASCII letters and digits are written this way, no literal can be
// taken for PCRE2 syntax or for a placeholder: "(" becomes "\x{28}" and U+0001 becomes "\x{1}".
std::string hex_escape(char32_t c) {
  constexpr std::string_view DIGITS = "0123456789abcdef";
  std::string hex;
  do {
    hex.insert(hex.begin(), DIGITS[c % 16]);
    c /= 16;
  } while (c != 0);
  return "\\x{" + hex + "}";
}

// A code point inside a PCRE2 class body.
std::string class_body_literal(char32_t c) {
  if (is_surrogate(c)) return "";  // never in UTF-8 input
  if (is_ascii_alnum(c)) return std::string(1, static_cast<char>(c));
  return hex_escape(c);
}

// Writes the range as up to two pieces, one on each side of the surrogates: U+D000 to U+E0FF gives
// "\x{d000}-\x{d7ff}\x{e000}-\x{e0ff}". For "a-z" the second piece would run from U+E000 down to
// "z", so it is dropped. A range wholly within the surrogates yields an empty string, which the
// renderers must cope with.
std::string class_body_range(char32_t lo, char32_t hi) {
  std::string out;
  auto piece = [&](char32_t a, char32_t b) {
    if (a > b) return;
    out += class_body_literal(a);
    if (b > a) out += "-" + class_body_literal(b);
  };
  // Surrogates never occur in UTF-8 input, and PCRE2 refuses them as ends.
  piece(lo, std::min<char32_t>(hi, 0xD7FF));
  piece(std::max<char32_t>(lo, 0xE000), hi);
  return out;
}

// One member of a class: either text that can stand inside a PCRE2 "[...]"
// body (mergeable) or a whole PCRE2 expression matching one code point.
struct ClassItem {
  // False for text such as "[^a]" or "(?:...)", whose brackets would lose their meaning inside
  // another "[...]". Such items become alternatives beside the merged body.
  bool mergeable = true;
  std::string text;
};

// What a class, or a part of one, stands for: a union of code point items
// and of strings (any length other than one).
struct ClassExpr {
  std::vector<ClassItem> items;
  // Strings of one code point belong in items instead: render_class puts the items after these
  // strings and before the empty one.
  std::vector<std::u32string> strings;

  void append(ClassExpr other) {
    for (auto& item : other.items) items.push_back(std::move(item));
    for (auto& s : other.strings) strings.push_back(std::move(s));
  }
};

// Merges the bodies into one bracket and joins it with the other parts as alternatives; their
// order is free, as each part matches one code point. Without any text, as for "[]" or a class of
// surrogates only, the result matches nothing. The result is one atom in each case, so a
// quantifier can be appended to it. Strings are ignored here, so callers must deal with them
// first.
std::string render_single(const ClassExpr& expr) {
  std::string bodies;
  std::vector<std::string> parts;
  for (const ClassItem& item : expr.items) {
    if (item.mergeable) {
      bodies += item.text;
    } else {
      parts.push_back(item.text);
    }
  }
  if (!bodies.empty()) parts.insert(parts.begin(), "[" + bodies + "]");
  if (parts.empty()) return std::string(NOTHING);
  if (parts.size() == 1) return parts.front();
  std::string out = "(?:";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "|";
    out += parts[i];
  }
  return out + ")";
}

// One lone surrogate makes the whole string impossible to match, so the text gathered up to that
// point is dropped as well.
std::string literal_sequence(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (is_surrogate(c)) return std::string(NOTHING);
    out += is_ascii_alnum(c) ? std::string(1, static_cast<char>(c)) : hex_escape(c);
  }
  return out;
}

// Strings are tried longest first, as a script engine does; the empty string
// comes after every single code point.
std::string render_class(const ClassExpr& expr) {
  if (expr.strings.empty()) return render_single(expr);
  std::vector<std::u32string> strings = expr.strings;
  // Lengths are counted in code points, and the stable sort leaves strings of equal length in
  // source order.
  std::stable_sort(strings.begin(), strings.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::vector<std::string> alternatives;
  bool has_empty = false;
  for (const auto& s : strings) {
    if (s.empty()) {
      has_empty = true;
    } else {
      alternatives.push_back(literal_sequence(s));
    }
  }
  if (!expr.items.empty()) alternatives.push_back(render_single(expr));
  if (has_empty) alternatives.emplace_back();
  // For "[\q{abc|d|}x]" the strings are "abc" and the empty one, the items are "d" and "x", and
  // the result is "(?:abc|[dx]|)".
  std::string out = "(?:";
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    if (i > 0) out += "|";
    out += alternatives[i];
  }
  return out + ")";
}

// Gives an item that matches one code point outside the class, so "[^]" matches any code point.
// Strings aren't considered: parse_class refuses a negated class that has them.
ClassItem negate(const ClassExpr& expr) {
  if (expr.items.empty()) return {false, std::string(ANY_CODE_POINT)};
  bool all_mergeable = std::ranges::all_of(expr.items, [](const auto& i) { return i.mergeable; });
  if (all_mergeable) {
    std::string bodies;
    for (const auto& item : expr.items) bodies += item.text;
    // Items can exist and still have no text when they covered surrogates only. "[^]" would not be
    // a complete class for PCRE2, and the complement is any code point anyway.
    if (bodies.empty()) return {false, std::string(ANY_CODE_POINT)};
    return {false, "[^" + bodies + "]"};
  }
  // The parts can't share one negated bracket, so a lookahead first rules out the class and then
  // one code point is consumed.
  return {false, "(?:(?!" + render_single(expr) + ")" + std::string(ANY_CODE_POINT) + ")"};
}

// Good for one run, since position, output and counters are never reset. Parse methods read at
// pos_ and append to out_; failure is recorded in error_, and methods that return nothing leave it
// to their callers to look there before going on.
class Translator {
 public:
  Translator(std::u32string source, RegexFlags flags) : s_(std::move(source)) {
    modes_.ignore_case = flags.ignore_case;
  }

  std::expected<TranslatedRegex, RegexError> run() {
    // The prescan has to finish first, because references are checked against the group count and
    // names it collects.
    if (prescan()) {
      parse_disjunction();
      // The top-level parse stops at the end of the source or at a ")" that no group has claimed,
      // so input left over here means the latter.
      if (!error_ && pos_ < s_.size()) fail("unmatched ')'");
    }
    if (error_) return std::unexpected(RegexError{*error_});
    TranslatedRegex result;
    result.pcre2_source = number_groups(result.group_numbers);
    // Tells the engine that the pattern holds callouts, for which it must install the callout
    // function and adjust its compile options.
    result.has_empty_checks = synthetic_count_ > 0;
    return result;
  }

 private:
  // The modes in force at the current position. Only ignore_case can come from the caller's flags;
  // the other two start out false and change through modifier groups such as "(?s:...)".
  struct Modes {
    bool ignore_case = false;
    bool multiline = false;
    bool dot_all = false;
  };

  char32_t peek(std::size_t ahead = 0) const {
    return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : END_OF_INPUT;
  }

  // Keeps the first message, since later failures are mostly consequences of it. It returns false
  // so that callers can report and return in one statement.
  bool fail(std::string message) {
    if (!error_) error_ = "invalid regular expression: " + std::move(message);
    return false;
  }

  // Counts capturing groups and collects group names before the real parse,
  // because a backreference may come before the group it names.
  bool prescan();
  std::optional<std::u32string> parse_group_name_at(std::size_t& p) const;
  std::optional<char32_t> parse_unicode_escape_at(std::size_t& p) const;

  void parse_disjunction();
  void parse_alternative();
  void parse_term();
  void parse_atom();
  void parse_group();
  void parse_quantifier(std::size_t atom_start, bool atom_is_group);
  std::string number_groups(std::vector<std::size_t>& group_numbers) const;
  bool no_quantifier_follows();
  void parse_atom_escape();
  std::optional<char32_t> parse_character_escape(bool in_class);
  std::optional<ClassItem> parse_class_escape();
  std::optional<ClassItem> parse_property(bool negated);
  std::optional<ClassExpr> parse_class();
  std::optional<ClassExpr> parse_class_contents();
  std::optional<ClassExpr> parse_class_operand(bool allow_range, bool* was_range = nullptr);
  std::optional<ClassExpr> parse_class_string_disjunction();
  std::optional<char32_t> parse_class_set_character();

  // Each call emits a single PCRE2 atom, so a quantifier that comes next repeats the whole
  // character, even one written as a long escape.
  void emit_literal(char32_t c) {
    if (is_surrogate(c)) {
      out_ += NOTHING;  // a lone surrogate never occurs in UTF-8 input
    } else if (is_ascii_alnum(c)) {
      out_ += static_cast<char>(c);
    } else {
      out_ += hex_escape(c);
    }
  }

  // Consumes the character only when it matches; on a mismatch pos_ stays put and `what` becomes
  // the error message.
  bool expect(char32_t c, std::string_view what) {
    if (peek() != c) return fail(std::string(what));
    ++pos_;
    return true;
  }

  std::u32string s_;
  std::size_t pos_ = 0;
  // PCRE2 text with placeholders still in it, which must pass through number_groups before use.
  // Text is appended in source order, except that parse_quantifier cuts off the last atom to wrap
  // it.
  std::string out_;
  Modes modes_;
  std::size_t depth_ = 0;
  // The total for the whole source, fixed by the prescan, so a reference to a later group can be
  // checked.
  std::size_t capture_count_ = 0;
  std::size_t capture_index_ = 0;
  // Also serves as the next free id for a repetition that needs an empty check.
  std::size_t synthetic_count_ = 0;
  // Each name with the one-based number of its group in the source, before any synthetic groups
  // are counted.
  std::vector<std::pair<std::u32string, std::size_t>> group_names_;
  std::optional<std::string> error_;
};

bool Translator::prescan() {
  std::size_t class_depth = 0;
  for (std::size_t i = 0; i < s_.size(); ++i) {
    char32_t c = s_[i];
    if (c == U'\\') {
      // Skips the escaped character, so "\(" opens no group and "\[" opens no class.
      ++i;
      continue;
    }
    // A parenthesis inside a class is no group. Classes nest in this grammar, so the depth is
    // counted: in "[[a](]" the first "]" doesn't end the outer class.
    if (class_depth > 0) {
      if (c == U'[') ++class_depth;
      if (c == U']') --class_depth;
      continue;
    }
    if (c == U'[') {
      class_depth = 1;
      continue;
    }
    if (c != U'(') continue;
    bool special = i + 1 < s_.size() && s_[i + 1] == U'?';
    if (!special) {
      ++capture_count_;
      continue;
    }
    // "(?<=" and "(?<!" open lookbehinds and must not be counted, although they begin like a named
    // group.
    bool named = i + 2 < s_.size() && s_[i + 2] == U'<' && i + 3 < s_.size() && s_[i + 3] != U'=' &&
                 s_[i + 3] != U'!';
    if (!named) continue;
    ++capture_count_;
    std::size_t p = i + 3;
    auto name = parse_group_name_at(p);
    if (!name) return fail("invalid capture group name");
    // A name may occur once in the whole pattern, even where the two groups stand in different
    // alternatives.
    for (const auto& [existing, index] : group_names_) {
      if (existing == *name) return fail("duplicate capture group name");
    }
    group_names_.emplace_back(std::move(*name), capture_count_);
  }
  return true;
}

// RegExpIdentifierName followed by ">", starting at `p`; leaves `p` after ">".
std::optional<std::u32string> Translator::parse_group_name_at(std::size_t& p) const {
  std::u32string name;
  while (p < s_.size() && s_[p] != U'>') {
    char32_t c = s_[p];
    if (c == U'\\') {
      ++p;
      if (p >= s_.size() || s_[p] != U'u') return std::nullopt;
      auto escaped = parse_unicode_escape_at(p);
      if (!escaped) return std::nullopt;
      c = *escaped;
    } else {
      ++p;
    }
    bool first = name.empty();
    // Digits and other characters that can only continue an identifier are refused in first place,
    // as are the zero-width joiner and non-joiner.
    bool valid = c == U'$' || c == U'_' ||
                 (first ? is_id_start(c) : (is_id_continue(c) || c == 0x200C || c == 0x200D));
    if (!valid) return std::nullopt;
    name += c;
  }
  // Covers both a name cut off by the end of the source and an empty one, "(?<>". No error is
  // recorded here; the callers choose the message.
  if (p >= s_.size() || name.empty()) return std::nullopt;
  ++p;  // ">"
  return name;
}

// "\u" escape starting at the "u": "uHHHH" (a surrogate pair written as two
// escapes is one code point) or "u{H...}". Leaves `p` after the escape.
std::optional<char32_t> Translator::parse_unicode_escape_at(std::size_t& p) const {
  ++p;  // "u"
  auto hex4 = [&](std::size_t at) -> std::optional<char32_t> {
    if (at + 4 > s_.size()) return std::nullopt;
    char32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int h = hex_value(s_[at + k]);
      if (h < 0) return std::nullopt;
      v = v * 16 + static_cast<char32_t>(h);
    }
    return v;
  };
  if (p < s_.size() && s_[p] == U'{') {
    ++p;
    char32_t v = 0;
    std::size_t digits = 0;
    while (p < s_.size() && hex_value(s_[p]) >= 0) {
      v = v * 16 + static_cast<char32_t>(hex_value(s_[p]));
      // Testing after each digit keeps the value from overflowing however many digits follow,
      // while leading zeros remain allowed.
      if (v > 0x10FFFF) return std::nullopt;
      ++p;
      ++digits;
    }
    if (digits == 0 || p >= s_.size() || s_[p] != U'}') return std::nullopt;
    ++p;
    return v;
  }
  auto lead = hex4(p);
  if (!lead) return std::nullopt;
  p += 4;
  if (*lead >= 0xD800 && *lead <= 0xDBFF && p + 1 < s_.size() && s_[p] == U'\\' &&
      s_[p + 1] == U'u') {
    auto trail = hex4(p + 2);
    if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
      p += 6;
      return 0x10000 + ((*lead - 0xD800) << 10) + (*trail - 0xDC00);
    }
  }
  // May be a lone surrogate, which callers must expect; the output helpers turn it into something
  // that can't match.
  return lead;
}

// Stops in front of a ")" or at the end without consuming it, so that the caller decides whether a
// ")" belongs there. Depth isn't restored on the early return, as that error ends the parse.
void Translator::parse_disjunction() {
  if (++depth_ > MAX_NESTING) {
    fail("nesting too deep");
    return;
  }
  parse_alternative();
  while (!error_ && peek() == U'|') {
    ++pos_;
    out_ += '|';
    parse_alternative();
  }
  --depth_;
}

// May read no term at all: an empty alternative, as in "a|", is valid and adds nothing to the
// output.
void Translator::parse_alternative() {
  while (!error_ && pos_ < s_.size() && peek() != U'|' && peek() != U')') parse_term();
}

// Called right after an assertion is consumed. Its result may be ignored, because fail has already
// recorded the error that stops the parse.
bool Translator::no_quantifier_follows() {
  char32_t c = peek();
  if (c == U'*' || c == U'+' || c == U'?' || c == U'{') return fail("nothing to repeat");
  return true;
}

void Translator::parse_term() {
  char32_t c = peek();
  // Assertions, which take no quantifier in Unicode mode.
  if (c == U'^') {
    ++pos_;
    // The multiline form says that no character other than a line terminator stands just before,
    // which holds at the start of the text and after each terminator.
    out_ += modes_.multiline ? "(?<![^\\n\\r\\x{2028}\\x{2029}])" : "\\A";
    no_quantifier_follows();
    return;
  }
  if (c == U'$') {
    ++pos_;
    // "\z" holds at the very end only and, unlike PCRE2's plain "$" by default, not before a final
    // newline. The multiline form also holds in front of a line terminator.
    out_ += modes_.multiline ? "(?![^\\n\\r\\x{2028}\\x{2029}])" : "\\z";
    no_quantifier_follows();
    return;
  }
  if (c == U'\\' && (peek(1) == U'b' || peek(1) == U'B')) {
    out_ += peek(1) == U'b' ? "\\b" : "\\B";
    pos_ += 2;
    no_quantifier_follows();
    return;
  }
  // Lookarounds are recognised before atoms, so parse_group can take a "(?<" that reaches it as
  // the start of a named group. If none of the four openers fits, length stays zero and the text
  // is parsed as an atom.
  if (c == U'(' && peek(1) == U'?') {
    std::string_view opener;
    std::size_t length = 0;
    if (peek(2) == U'=') {
      opener = "(?=", length = 3;
    } else if (peek(2) == U'!') {
      opener = "(?!", length = 3;
    } else if (peek(2) == U'<' && peek(3) == U'=') {
      opener = "(?<=", length = 4;
    } else if (peek(2) == U'<' && peek(3) == U'!') {
      opener = "(?<!", length = 4;
    }
    if (length > 0) {
      pos_ += length;
      out_ += opener;
      parse_disjunction();
      if (error_ || !expect(U')', "unterminated group")) return;
      out_ += ')';
      no_quantifier_follows();
      return;
    }
  }
  // Remembers where the atom's output begins, so that parse_quantifier can cut it out again and
  // wrap it.
  std::size_t atom_start = out_.size();
  bool atom_is_group = peek() == U'(';
  parse_atom();
  if (!error_) parse_quantifier(atom_start, atom_is_group);
}

void Translator::parse_atom() {
  char32_t c = peek();
  switch (c) {
    case U'.':
      ++pos_;
      out_ += modes_.dot_all ? ANY_CODE_POINT : NOT_LINE_TERMINATOR;
      return;
    case U'(':
      parse_group();
      return;
    case U'[': {
      auto expr = parse_class();
      if (expr) out_ += render_class(*expr);
      return;
    }
    case U'\\':
      parse_atom_escape();
      return;
    case U'*':
    case U'+':
    case U'?':
    case U'{':
      // Also catches a second quantifier, as in "a**" or "a?+": the first one has been consumed
      // with its atom, so the next term starts here. PCRE2 would read "a?+" as a possessive
      // repeat.
      fail("nothing to repeat");
      return;
    case U'}':
    case U']':
      fail("lone quantifier bracket");
      return;
    default:
      ++pos_;
      emit_literal(c);
      return;
  }
}

// Handles capturing, named, non-capturing and modifier groups. Mode changes last until the closing
// parenthesis, which is why the old modes are saved first and restored after the body.
void Translator::parse_group() {
  ++pos_;  // "("
  Modes saved = modes_;
  if (peek() != U'?') {
    ++capture_index_;
    out_ += '(';
  } else if (peek(1) == U':') {
    pos_ += 2;
    out_ += "(?:";
  } else if (peek(1) == U'<') {
    pos_ += 2;
    // The name was already checked and stored by the prescan; this call serves to move pos_ past
    // the ">".
    if (!parse_group_name_at(pos_)) {
      fail("invalid capture group name");
      return;
    }
    // Named groups become plain groups: names are resolved to numbers here,
    // and numbering is the same either way.
    ++capture_index_;
    out_ += '(';
  } else {
    // Modifiers: "(?ims-ims:" with each flag at most once.
    ++pos_;
    std::u32string seen;
    bool removing = false;
    std::size_t removed = 0;
    Modes modes = modes_;
    while (true) {
      char32_t f = peek();
      if (f == U':') break;
      if (f == U'-' && !removing) {
        removing = true;
        ++pos_;
        continue;
      }
      // Each flag may occur once over both lists, so "(?i-i:" is refused. The end of the source
      // lands here too, which is what ends the loop for an unfinished group.
      if ((f != U'i' && f != U'm' && f != U's') || seen.find(f) != std::u32string::npos) {
        fail("invalid group");
        return;
      }
      seen += f;
      bool on = !removing;
      if (removing) ++removed;
      if (f == U'i') modes.ignore_case = on;
      if (f == U'm') modes.multiline = on;
      if (f == U's') modes.dot_all = on;
      ++pos_;
    }
    if (removing && removed == 0) {
      fail("invalid group");
      return;
    }
    ++pos_;  // ":"
    // Only case folding needs PCRE2's help, and only when it changes. The m and s modes leave no
    // option in the output, because the text chosen for "^", "$" and "." already reflects them.
    if (modes.ignore_case != modes_.ignore_case) {
      out_ += modes.ignore_case ? "(?i:" : "(?-i:";
    } else {
      out_ += "(?:";
    }
    modes_ = modes;
  }
  parse_disjunction();
  modes_ = saved;
  if (error_ || !expect(U')', "unterminated group")) return;
  out_ += ')';
}

// `atom_start` is the offset in out_ of the atom just written. Without a quantifier at pos_
// nothing is changed.
void Translator::parse_quantifier(std::size_t atom_start, bool atom_is_group) {
  char32_t c = peek();
  std::string quantifier;
  unsigned long min = 0;
  std::optional<unsigned long> max;
  if (c == U'*' || c == U'+' || c == U'?') {
    ++pos_;
    quantifier = static_cast<char>(c);
    min = c == U'+' ? 1 : 0;
    // An empty max means unbounded, which is right for "*" and "+"; "?" is the one with a limit of
    // one.
    if (c == U'?') max = 1;
  } else if (c == U'{') {
    ++pos_;
    auto number = [&]() -> std::optional<unsigned long> {
      std::size_t start = pos_;
      unsigned long v = 0;
      while (peek() >= U'0' && peek() <= U'9') {
        v = std::min<unsigned long>(v * 10 + (peek() - U'0'), 1'000'000'000UL);
        ++pos_;
      }
      if (pos_ == start) return std::nullopt;
      return v;
    };
    auto lower = number();
    if (!lower) {
      fail("incomplete quantifier");
      return;
    }
    min = *lower;
    // Assumes an exact count "{n}" until a comma shows otherwise. After the comma a missing number
    // leaves max empty: "{2,}" has no upper bound, while "{,3}" has already failed for want of a
    // lower one.
    max = min;
    bool open_ended = false;
    if (peek() == U',') {
      ++pos_;
      max = number();
      open_ended = !max;
    }
    if (!expect(U'}', "incomplete quantifier")) return;
    if (max && *max < min) {
      fail("numbers out of order in quantifier");
      return;
    }
    if (min > MAX_QUANTIFIER_BOUND || (max && *max > MAX_QUANTIFIER_BOUND)) {
      fail("quantifier bound above 65535, which this engine cannot express");
      return;
    }
    if (open_ended) {
      quantifier = "{" + std::to_string(min) + ",}";
    } else if (*max == min) {
      quantifier = "{" + std::to_string(min) + "}";
    } else {
      quantifier = "{" + std::to_string(min) + "," + std::to_string(*max) + "}";
    }
  } else {
    return;
  }
  // A "?" here makes the repeat lazy, in the same notation as PCRE2.
  if (peek() == U'?') {
    ++pos_;
    quantifier += '?';
  }
  // A script engine rejects an iteration of an optional repetition that
  // matches the empty string; PCRE2 accepts it (and sets the group's
  // captures). Each such group gets an empty capture at the start of every
  // iteration and a callout at its end that fails when nothing was consumed.
  // Repetitions with a minimum above zero keep PCRE2's behaviour.
  if (atom_is_group && min == 0 && (!max || *max > 0)) {
    // For "(a|)*" the output becomes, once numbered, "(?:()(a|)(?C'1'))*": group 1 is the added
    // capture and the source's group 1 moves to group 2. The quantifier is appended after the
    // wrapper, so the capture is set anew on each iteration.
    std::string atom = out_.substr(atom_start);
    out_.resize(atom_start);
    // Inner repetitions are parsed before the ones around them, so they get the lower ids although
    // their groups come later in the text.
    std::string id = std::to_string(synthetic_count_++);
    out_ += "(?:" + std::string(1, SYNTHETIC_GROUP_MARK) + id + END_MARK + "()" + atom +
            EMPTY_CHECK_MARK + id + END_MARK + ")";
  }
  out_ += quantifier;
}

void Translator::parse_atom_escape() {
  ++pos_;  // "\"
  char32_t c = peek();
  if (c == END_OF_INPUT) {
    fail("\\ at end of pattern");
    return;
  }
  if (c >= U'1' && c <= U'9') {
    unsigned long n = 0;
    // All the digits belong to the reference: "\10" is group 10, never group 1 followed by a zero.
    // The cap keeps a long run of digits from wrapping round to a small, valid-looking number.
    while (peek() >= U'0' && peek() <= U'9') {
      n = std::min<unsigned long>(n * 10 + (peek() - U'0'), 1'000'000UL);
      ++pos_;
    }
    if (n > capture_count_) {
      fail("invalid escape");
      return;
    }
    // Written as a mark because an empty capture added later may still shift the number: in
    // "(a)*\1" the referenced group ends up as PCRE2 group 2.
    out_ += BACKREFERENCE_MARK + std::to_string(n) + END_MARK;
    return;
  }
  if (c == U'k') {
    ++pos_;
    if (peek() != U'<') {
      fail("invalid named reference");
      return;
    }
    ++pos_;
    auto name = parse_group_name_at(pos_);
    if (!name) {
      fail("invalid named reference");
      return;
    }
    // The search covers the names of the whole source, so a reference may stand before its group.
    // Names leave no trace in the output; only the number is written.
    for (const auto& [existing, index] : group_names_) {
      if (existing == *name) {
        out_ += BACKREFERENCE_MARK + std::to_string(index) + END_MARK;
        return;
      }
    }
    fail("invalid named capture referenced");
    return;
  }
  if (std::u32string_view(U"dDsSwWpP").find(c) != std::u32string_view::npos) {
    auto item = parse_class_escape();
    if (!item) return;
    // Mergeable text is just the inside of a bracket, so it needs one of its own here; other items
    // are complete expressions.
    out_ += item->mergeable ? "[" + item->text + "]" : item->text;
    return;
  }
  auto code_point = parse_character_escape(false);
  if (code_point) emit_literal(*code_point);
}

// The escape after "\" (pos at the letter); returns the code point it means.
std::optional<char32_t> Translator::parse_character_escape(bool in_class) {
  char32_t c = peek();
  switch (c) {
    case U'f':
      ++pos_;
      return 0x0C;
    case U'n':
      ++pos_;
      return 0x0A;
    case U'r':
      ++pos_;
      return 0x0D;
    case U't':
      ++pos_;
      return 0x09;
    case U'v':
      ++pos_;
      return 0x0B;
    case U'c': {
      char32_t letter = peek(1);
      if ((letter >= U'a' && letter <= U'z') || (letter >= U'A' && letter <= U'Z')) {
        pos_ += 2;
        // Both cases of a letter give the same control character: "J" is 74 and "j" is 106, and
        // both leave 10, a line feed.
        return letter % 32;
      }
      fail("invalid unicode escape");
      return std::nullopt;
    }
    case U'0':
      // "\0" followed by a digit would look like an octal escape, which this grammar doesn't have.
      if (peek(1) >= U'0' && peek(1) <= U'9') {
        fail("invalid decimal escape");
        return std::nullopt;
      }
      ++pos_;
      return 0;
    case U'x': {
      int h1 = hex_value(peek(1));
      int h2 = hex_value(peek(2));
      if (h1 < 0 || h2 < 0) {
        fail("invalid escape");
        return std::nullopt;
      }
      pos_ += 3;
      return static_cast<char32_t>(h1 * 16 + h2);
    }
    case U'u': {
      auto v = parse_unicode_escape_at(pos_);
      if (!v) fail("invalid unicode escape");
      return v;
    }
    default:
      break;
  }
  // An unknown escape is an error and doesn't stand for the letter itself, so "\a" fails. Escaped
  // punctuation is wider inside a class than outside.
  if (is_syntax_character(c) || c == U'/' || (in_class && is_class_set_reserved_punctuator(c))) {
    ++pos_;
    return c;
  }
  fail("invalid escape");
  return std::nullopt;
}

// "\d", "\D", "\s", "\S", "\w", "\W", "\p{...}", "\P{...}" (pos at the letter).
std::optional<ClassItem> Translator::parse_class_escape() {
  char32_t c = peek();
  switch (c) {
    case U'd':
      ++pos_;
      return ClassItem{true, "0-9"};
    case U'D':
      ++pos_;
      return ClassItem{true, "\\D"};  // ASCII digits only, without PCRE2_UCP
    case U'w':
      ++pos_;
      return ClassItem{true, "A-Za-z0-9_"};
    case U'W':
      ++pos_;
      return ClassItem{true, "\\W"};
    case U's':
      ++pos_;
      // The code points are listed because PCRE2's own "\s" would miss the non-ASCII spaces when
      // Unicode properties are off for it.
      return ClassItem{true, std::string(WHITE_SPACE_BODY)};
    case U'S':
      ++pos_;
      // Already a negated bracket, so it can't be merged into another class body.
      return ClassItem{false, "[^" + std::string(WHITE_SPACE_BODY) + "]"};
    case U'p':
    case U'P':
      ++pos_;
      return parse_property(c == U'P');
    default:
      fail("invalid escape");
      return std::nullopt;
  }
}

std::optional<ClassItem> Translator::parse_property(bool negated) {
  if (!expect(U'{', "invalid property name")) return std::nullopt;
  // Reads ASCII letters, digits and underscores only, so the word can be copied into "\p{...}"
  // without closing the brace early.
  auto word = [&]() {
    std::u32string w;
    while ((peek() < 0x80 && is_ascii_alnum(peek())) || peek() == U'_') w += s_[pos_++];
    return w;
  };
  std::u32string name = word();
  std::optional<std::u32string> value;
  if (peek() == U'=') {
    ++pos_;
    value = word();
  }
  // If expect has already failed, the second report is ignored, as the first message is kept.
  if (name.empty() || (value && value->empty()) || !expect(U'}', "invalid property name")) {
    fail("invalid property name");
    return std::nullopt;
  }
  std::string_view p = negated ? "\\P" : "\\p";
  auto general_category = [&](std::u32string_view v) -> std::optional<std::string> {
    for (const auto& [js, pcre] : GENERAL_CATEGORIES) {
      if (js == v) return std::string(p) + "{" + std::string(pcre) + "}";
    }
    return std::nullopt;
  };
  if (value) {
    if (name == U"General_Category" || name == U"gc") {
      if (auto text = general_category(*value)) return ClassItem{true, *text};
    } else if (name == U"Script" || name == U"sc") {
      // The script name isn't checked against a list here; an unknown one shows up when PCRE2
      // compiles the pattern.
      return ClassItem{true, std::string(p) + "{sc:" + ascii(*value) + "}"};
    } else if (name == U"Script_Extensions" || name == U"scx") {
      return ClassItem{true, std::string(p) + "{scx:" + ascii(*value) + "}"};
    }
    fail("invalid property name");
    return std::nullopt;
  }
  if (auto text = general_category(name)) return ClassItem{true, *text};
  if (name == U"Any") {
    // The complement of every code point is empty, and an empty bracket body can't express that.
    if (negated) return ClassItem{false, std::string(NOTHING)};
    return ClassItem{true, "\\x{0}-\\x{10ffff}"};
  }
  if (name == U"ASCII") return ClassItem{true, negated ? "\\x{80}-\\x{10ffff}" : "\\x{0}-\\x{7f}"};
  // Assigned is the opposite of category Cn, so the two forms swap: "\p{Assigned}" is written
  // "\P{Cn}".
  if (name == U"Assigned") return ClassItem{true, negated ? "\\p{Cn}" : "\\P{Cn}"};
  if (is_property_of_strings(name)) {
    if (negated) {
      fail("invalid property name");
    } else {
      fail("properties of strings are not supported by this engine");
    }
    return std::nullopt;
  }
  // PCRE2 accepts more than this grammar, for instance a bare script name as in "\p{Greek}".
  // Checking the list keeps such names an error.
  if (std::ranges::find(BINARY_PROPERTIES, std::u32string_view(name)) !=
      std::end(BINARY_PROPERTIES)) {
    return ClassItem{true, std::string(p) + "{" + ascii(name) + "}"};
  }
  fail("invalid property name");
  return std::nullopt;
}

// "[" ... "]" (pos at "["). A negated class becomes a single item.
std::optional<ClassExpr> Translator::parse_class() {
  if (++depth_ > MAX_NESTING) {
    fail("nesting too deep");
    return std::nullopt;
  }
  ++pos_;
  bool negated = false;
  if (peek() == U'^') {
    negated = true;
    ++pos_;
  }
  auto contents = parse_class_contents();
  --depth_;
  if (!contents || !expect(U']', "unterminated character class")) return std::nullopt;
  if (!negated) return contents;
  // Only strings of another length than one count: "[^\q{ab}]" is refused, while "[^\q{a}]" is
  // fine because the single character became an item.
  if (!contents->strings.empty()) {
    fail("negated character class may contain strings");
    return std::nullopt;
  }
  ClassExpr result;
  result.items.push_back(negate(*contents));
  return result;
}

// The text after the first operand decides what the class is: a doubled "&" or "-" makes it a
// chain of one set operator, and anything else a plain union. The two can't be mixed without
// nested brackets. The closing "]" is left for parse_class.
std::optional<ClassExpr> Translator::parse_class_contents() {
  if (peek() == U']') return ClassExpr{};
  bool first_is_range = false;
  auto first = parse_class_operand(true, &first_is_range);
  if (!first) return std::nullopt;
  auto is_double = [&](char32_t c) { return peek() == c && peek(1) == c; };
  if (is_double(U'&') || is_double(U'-')) {
    bool intersection = is_double(U'&');
    // An operand of a set operation is a class, a class escape, a string
    // disjunction or one character; never a range.
    if (first_is_range) {
      fail("invalid set operation in character class");
      return std::nullopt;
    }
    std::vector<ClassExpr> operands;
    operands.push_back(std::move(*first));
    char32_t op = intersection ? U'&' : U'-';
    while (is_double(op)) {
      pos_ += 2;
      // Refuses "&&&", whose third "&" would otherwise be taken as the next operand.
      if (intersection && peek() == U'&') {
        fail("invalid character in character class");
        return std::nullopt;
      }
      auto next = parse_class_operand(false);
      if (!next) return std::nullopt;
      operands.push_back(std::move(*next));
    }
    // The loop follows one operator only, so "[a&&b--c]" ends up here, as does "[a&&bc]".
    if (peek() != U']') {
      fail("invalid set operation in character class");
      return std::nullopt;
    }
    // The lookaheads built below compare a single code point, which longer or empty strings don't
    // fit.
    for (const auto& operand : operands) {
      if (!operand.strings.empty()) {
        fail("strings in class set operations are not supported by this engine");
        return std::nullopt;
      }
    }
    // The later operands become lookaheads at the same position and the first one consumes the
    // code point. "[\w--\d]" gives "(?:(?![0-9])[A-Za-z0-9_])"; for "&&" the lookaheads are
    // positive.
    std::string text = "(?:";
    for (std::size_t k = 1; k < operands.size(); ++k) {
      text += intersection ? "(?=" : "(?!";
      text += render_single(operands[k]) + ")";
    }
    text += render_single(operands[0]) + ")";
    ClassExpr result;
    result.items.push_back(ClassItem{false, std::move(text)});
    return result;
  }
  ClassExpr result = std::move(*first);
  while (peek() != U']') {
    if (peek() == END_OF_INPUT) {
      fail("unterminated character class");
      return std::nullopt;
    }
    // An operator after two or more plain members, as in "[ab--c]", has no clear left operand and
    // is an error.
    if (is_double(U'&') || is_double(U'-')) {
      fail("invalid set operation in character class");
      return std::nullopt;
    }
    auto next = parse_class_operand(true);
    if (!next) return std::nullopt;
    result.append(std::move(*next));
  }
  return result;
}

// A nested class, a class escape, a string disjunction, a character or
// (when allowed) a range of characters.
std::optional<ClassExpr> Translator::parse_class_operand(bool allow_range, bool* was_range) {
  char32_t c = peek();
  // Leaves was_range unset even if the nested class holds a range, so "[[a-z]&&[aeiou]]" is a
  // valid operation while "[a-z&&b]" is not.
  if (c == U'[') return parse_class();
  if (c == U'\\' && peek(1) == U'q' && peek(2) == U'{') return parse_class_string_disjunction();
  if (c == U'\\' && std::u32string_view(U"dDsSwWpP").find(peek(1)) != std::u32string_view::npos &&
      peek(1) != END_OF_INPUT) {
    ++pos_;
    auto item = parse_class_escape();
    if (!item) return std::nullopt;
    ClassExpr result;
    result.items.push_back(std::move(*item));
    return result;
  }
  auto lo = parse_class_set_character();
  if (!lo) return std::nullopt;
  ClassExpr result;
  // A doubled hyphen is left alone for parse_class_contents to see as the difference operator.
  if (allow_range && peek() == U'-' && peek(1) != U'-') {
    ++pos_;
    // A range needs one character at each end, so a nested class, a class escape or a string
    // disjunction can't be its upper end.
    if (peek() == U'[' || (peek() == U'\\' && std::u32string_view(U"dDsSwWpPq").find(peek(1)) !=
                                                  std::u32string_view::npos)) {
      fail("invalid character class range");
      return std::nullopt;
    }
    auto hi = parse_class_set_character();
    if (!hi) return std::nullopt;
    if (*hi < *lo) {
      fail("range out of order in character class");
      return std::nullopt;
    }
    result.items.push_back(ClassItem{true, class_body_range(*lo, *hi)});
    if (was_range != nullptr) *was_range = true;
    return result;
  }
  result.items.push_back(ClassItem{true, class_body_literal(*lo)});
  return result;
}

// "\q{abc|d|}" (pos at "\").
std::optional<ClassExpr> Translator::parse_class_string_disjunction() {
  // Skips the backslash, the "q" and the "{" that the caller has already seen.
  pos_ += 3;
  ClassExpr result;
  std::u32string current;
  auto finish = [&]() {
    // Sorts each finished string by its length: "\q{abc|d|}" gives the strings "abc" and "" and
    // the item "d".
    if (current.size() == 1) {
      result.items.push_back(ClassItem{true, class_body_literal(current[0])});
    } else {
      result.strings.push_back(current);
    }
    current.clear();
  };
  while (peek() != U'}') {
    if (peek() == END_OF_INPUT) {
      fail("unterminated class string disjunction");
      return std::nullopt;
    }
    if (peek() == U'|') {
      ++pos_;
      finish();
      continue;
    }
    auto c = parse_class_set_character();
    if (!c) return std::nullopt;
    current += *c;
  }
  ++pos_;
  // The last string has no "|" after it. For "\q{}" this adds the empty string.
  finish();
  return result;
}

std::optional<char32_t> Translator::parse_class_set_character() {
  char32_t c = peek();
  if (c == END_OF_INPUT) {
    fail("unterminated character class");
    return std::nullopt;
  }
  if (c == U'\\') {
    ++pos_;
    // Inside a class "\b" is a backspace; the word boundary exists only outside and is handled by
    // parse_term.
    if (peek() == U'b') {
      ++pos_;
      return 0x08;
    }
    return parse_character_escape(true);
  }
  // Tested before the single-character rule, so that a doubled punctuator gets the message about
  // set operations.
  if (is_class_set_reserved_double_punctuator_char(c) && peek(1) == c) {
    fail("invalid set operation in character class");
    return std::nullopt;
  }
  if (is_class_set_syntax_character(c)) {
    fail("invalid character in character class");
    return std::nullopt;
  }
  ++pos_;
  return c;
}

// Numbers the PCRE2 groups: the groups of the source in their order, and
// the empty captures added for optional repetitions in between. Then writes
// backreferences and callouts with the final numbers.
std::string Translator::number_groups(std::vector<std::size_t>& group_numbers) const {
  // Indexed by id. For "((a)*b)*" the inner repetition has id 0 and the outer id 1, but numbering
  // runs by position: outer capture 1, source group 1 becomes 2, inner capture 3, source group 2
  // becomes 4. That gives synthetic_numbers {3, 1} and group_numbers {2, 4}.
  std::vector<std::size_t> synthetic_numbers(synthetic_count_);
  group_numbers.clear();
  std::size_t count = 0;
  auto read_number = [&](std::size_t& i) {
    std::size_t value = 0;
    while (out_[i] != END_MARK) value = value * 10 + static_cast<std::size_t>(out_[i++] - '0');
    ++i;
    return value;
  };
  // The first pass only assigns numbers and the second writes the text, because a reference can
  // come before the group it names.
  for (std::size_t i = 0; i < out_.size();) {
    char c = out_[i];
    if (c == SYNTHETIC_GROUP_MARK) {
      ++i;
      synthetic_numbers[read_number(i)] = ++count;
      // The added "()" was counted just now; read as ordinary text it would be counted again as a
      // group of the source.
      i += 2;  // "()"
    } else if (c == BACKREFERENCE_MARK || c == EMPTY_CHECK_MARK) {
      ++i;
      // Steps over the number, which means nothing until all groups have been counted.
      read_number(i);
    } else if (c == '(' && (i + 1 >= out_.size() || out_[i + 1] != '?')) {
      // Any "(" in the output that isn't followed by "?" opens a group of the source, since
      // literal parentheses were written as hex escapes.
      group_numbers.push_back(++count);
      ++i;
    } else {
      ++i;
    }
  }
  std::string result;
  result.reserve(out_.size());
  for (std::size_t i = 0; i < out_.size();) {
    char c = out_[i];
    if (c == SYNTHETIC_GROUP_MARK) {
      ++i;
      read_number(i);
    } else if (c == BACKREFERENCE_MARK) {
      ++i;
      // The index is in range because references were checked against the prescan's count, which
      // covers the same groups. The braces keep a following digit apart: "\1\x30" becomes "\g{1}0"
      // when nothing shifts the number.
      result += "\\g{" + std::to_string(group_numbers[read_number(i) - 1]) + "}";
    } else if (c == EMPTY_CHECK_MARK) {
      ++i;
      result += "(?C'" + std::to_string(synthetic_numbers[read_number(i)]) + "')";
    } else {
      result += c;
      ++i;
    }
  }
  return result;
}

// The whole source is validated before the loop, so decoding can then advance by each reported
// length without a check at every step.
std::optional<std::u32string> decode(std::string_view source) {
  if (!is_valid_utf8(source)) return std::nullopt;
  std::u32string out;
  for (std::size_t pos = 0; pos < source.size();) {
    DecodedCodePoint d = decode_code_point(source, pos);
    out += d.code_point;
    pos += d.length;
  }
  return out;
}

}  // namespace

// The entry point: a source that isn't UTF-8 is refused before parsing, and each call builds its
// own Translator, so calls share no state.
std::expected<TranslatedRegex, RegexError> translate_ecmascript_regex(std::string_view source,
                                                                      RegexFlags flags) {
  auto decoded = decode(source);
  if (!decoded) return std::unexpected(RegexError{"invalid regular expression: not UTF-8"});
  return Translator(std::move(*decoded), flags).run();
}

}  // namespace web::url_pattern

#include "bridge/access/bounded_regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace plyx::bridge {
namespace {

// Steps of the matcher before it gives up: a few milliseconds of work, some
// thousand times what matching a real address against a real pattern takes.
constexpr std::uint32_t matchStepLimit = 1'000'000;
constexpr std::uint32_t matchHeapLimitKib = 16 * 1024;

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

const pcre2_match_context* boundedContext() {
  static const std::unique_ptr<pcre2_match_context, MatchContextDeleter> context = [] {
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> made(pcre2_match_context_create(nullptr));
    if (made) {
      pcre2_set_match_limit(made.get(), matchStepLimit);
      pcre2_set_depth_limit(made.get(), matchStepLimit);
      pcre2_set_heap_limit(made.get(), matchHeapLimitKib);
    }
    return made;
  }();
  return context.get();
}

std::string errorText(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

// The first construct of the source that ECMAScript does not have, if any.
// Escapes and character classes are skipped whole; group openers and
// quantifiers are checked.
std::optional<std::string> nonEcmaScriptConstruct(std::string_view source) {
  bool inClass = false;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (inClass) {
      inClass = c != ']';
      continue;
    }
    if (c == '[') {
      inClass = true;
      if (i + 1 < source.size() && source[i + 1] == ']') ++i;  // "[]...]" keeps its first "]"
      continue;
    }
    if (c == '(' && i + 1 < source.size() && source[i + 1] == '?') {
      const std::string_view rest = source.substr(i + 2);
      const bool known = rest.starts_with(':') || rest.starts_with('=') || rest.starts_with('!') ||
                         rest.starts_with("<=") || rest.starts_with("<!");
      if (!known) return "the group " + std::string(source.substr(i, std::min<std::size_t>(4, source.size() - i)));
      continue;
    }
    const bool quantifier = c == '*' || c == '+' || c == '?' || c == '}';
    if (quantifier && i + 1 < source.size() && source[i + 1] == '+')
      return "the possessive quantifier " + std::string(source.substr(i, 2));
  }
  return std::nullopt;
}

}  // namespace

Result<BoundedRegex> BoundedRegex::compile(std::string_view source, bool ignoreCase) {
  if (auto construct = nonEcmaScriptConstruct(source)) return fail("unsupported regular expression: " + *construct);
  std::uint32_t options = PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
  if (ignoreCase) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options, &error,
                                   &offset, nullptr);
  if (!code) return fail(errorText(error) + " at " + std::to_string(offset));
  // The JIT is a speed-up only: without it the interpreter matches the same way.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return BoundedRegex(std::shared_ptr<const pcre2_real_code_8>(code, [](const pcre2_code* c) {
    pcre2_code_free(const_cast<pcre2_code*>(c));
  }));
}

Result<std::optional<BoundedRegex::Captures>> BoundedRegex::match(std::string_view subject) const {
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
  if (!data) return fail("out of memory");
  auto run = [&](std::uint32_t extra) {
    return pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                       PCRE2_ANCHORED | PCRE2_ENDANCHORED | extra, data.get(),
                       const_cast<pcre2_match_context*>(boundedContext()));
  };
  int found = run(0);
  // The JIT's own small stack can run out where the interpreter, with its
  // heap-held frames and limits, still finishes.
  if (found == PCRE2_ERROR_JIT_STACKLIMIT) found = run(PCRE2_NO_JIT);
  if (found == PCRE2_ERROR_NOMATCH) return std::optional<Captures>();
  if (found < 0) return fail(errorText(found));

  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  std::uint32_t groups = 0;
  pcre2_pattern_info(code_.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
  Captures captures(groups);
  for (std::uint32_t g = 1; g <= groups && g < static_cast<std::uint32_t>(found); ++g) {
    const PCRE2_SIZE start = ovector[2 * g], end = ovector[2 * g + 1];
    if (start != PCRE2_UNSET) captures[g - 1] = std::string(subject.substr(start, end - start));
  }
  return std::optional<Captures>(std::move(captures));
}

}  // namespace plyx::bridge

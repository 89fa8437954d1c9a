/*
 * Parses, prints and orders semantic versions. Parsing cuts the text into build, pre-release and
 * number parts before checking any of them, then validates numbers first and identifiers after.
 * Identifiers stay as strings, so numeric ones have no size limit and print back unchanged.
 * Comparison goes through the three numbers, then pre-release, then build; equality is derived
 * from it, so versions differing only in build are unequal.
 */
#include "core/semver.hpp"

#include <algorithm>
#include <charconv>

#include "core/try.hpp"

namespace plyx {
namespace {

// Empty text is not a number, which callers rely on.
bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isIdentifierChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The checks run from general to specific, so once they pass only overflow can make from_chars
// fail: 18446744073709551615 is accepted, one more is not.
std::expected<std::uint64_t, std::string> parseNumber(std::string_view s, std::string_view what) {
  if (s.empty()) return std::unexpected("empty string, expected a semver version");
  if (!isDigits(s)) return std::unexpected("unexpected character in " + std::string(what) + " version number");
  if (s.size() > 1 && s[0] == '0') return std::unexpected("invalid leading zero in " + std::string(what) + " version number");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size())
    return std::unexpected("value of " + std::string(what) + " version number exceeds u64::MAX");
  return value;
}

// Splits at dots and checks each piece. An empty string, a leading or trailing dot and two dots in
// a row all produce an empty piece, which is refused.
std::expected<std::vector<std::string>, std::string> parseIdentifiers(std::string_view s, bool preRelease) {
  std::vector<std::string> out;
  const std::string_view what = preRelease ? "pre-release" : "build metadata";
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return std::unexpected("empty identifier segment in " + std::string(what) + " identifier");
    if (!std::all_of(id.begin(), id.end(), isIdentifierChar))
      return std::unexpected("unexpected character in " + std::string(what) + " identifier");
    // Only purely numeric pre-release pieces are barred from leading zeros: "0" and "0a" pass,
    // "01" does not. Build metadata may hold "01".
    if (preRelease && id.size() > 1 && id[0] == '0' && isDigits(id))
      return std::unexpected("invalid leading zero in pre-release identifier");
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Pre-release identifiers: numeric ones by value and below alphanumeric ones.
std::strong_ordering comparePre(const std::string& a, const std::string& b) {
  const bool an = isDigits(a), bn = isDigits(b);
  if (an && bn) {
    // Without leading zeros the longer number is the larger, so 10 beats 9, and equal lengths
    // compare digit by digit. No conversion to an integer means no overflow.
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// Build identifiers: numeric ones by value ignoring leading zeros, then the
// one with more leading zeros is greater; numeric below alphanumeric.
std::strong_ordering compareBuild(const std::string& a, const std::string& b) {
  const bool an = isDigits(a), bn = isDigits(b);
  if (an && bn) {
    // A string of only zeros becomes empty, which sorts below any other number.
    const auto strip = [](const std::string& s) {
      std::size_t i = s.find_first_not_of('0');
      return std::string_view(s).substr(i == std::string::npos ? s.size() : i);
    };
    const std::string_view sa = strip(a), sb = strip(b);
    // "007" against "10" compares "7" with "10", and the shorter is less. "07" and "7" tie here
    // and are settled by full length, so "07" is greater.
    if (sa.size() != sb.size()) return sa.size() <=> sb.size();
    if (const auto c = sa.compare(sb) <=> 0; c != 0) return c;
    return a.size() <=> b.size();
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// The first differing pair decides. If one list is a prefix of the other, the shorter is less:
// alpha comes before alpha.1.
template <class Compare>
std::strong_ordering compareLists(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                  Compare compare) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (const auto c = compare(a[i], b[i]); c != 0) return c;
  return a.size() <=> b.size();
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  if (text.empty()) return std::unexpected("empty string, expected a semver version");
  SemVer v;
  std::string_view rest = text;
  std::string_view buildPart, prePart;
  // The flags tell a missing part from an empty one: "1.0.0" is valid, while "1.0.0-" reaches
  // parseIdentifiers with empty text and fails.
  bool hasBuild = false, hasPre = false;
  // Build metadata must be cut off first because it may contain dashes: "1.0.0+a-b" has the build
  // "a-b" and no pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    buildPart = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    hasBuild = true;
  }
  // The first dash separates; later ones belong to the identifiers, so "1.0.0-a-b" has the single
  // pre-release identifier "a-b".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    prePart = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    hasPre = true;
  }
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    const auto dot = rest.find('.');
    if (i < 2 && dot == std::string_view::npos)
      return std::unexpected(i == 0 ? "unexpected end of input while parsing major version number"
                                    : "unexpected end of input while parsing minor version number");
    if (i == 2 && dot != std::string_view::npos)
      return std::unexpected("unexpected character '.' after patch version number");
    parts[i] = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  static constexpr std::string_view names[3] = {"major", "minor", "patch"};
  std::uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) *fields[i] = PLYX_TRY(parseNumber(parts[i], names[i]));
  if (hasPre) v.pre = PLYX_TRY(parseIdentifiers(prePart, true));
  if (hasBuild) v.build = PLYX_TRY(parseIdentifiers(buildPart, false));
  return v;
}

std::string SemVer::toString() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // The separator precedes only the first identifier and dots join the rest; an empty list adds
  // nothing, so no stray dash or plus appears.
  const auto append = [&out](char sep, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      out += i == 0 ? sep : '.';
      out += ids[i];
    }
  };
  append('-', pre);
  append('+', build);
  return out;
}

// The steps give, for example, 1.0.0-alpha < 1.0.0 < 1.0.0+1 < 1.0.0+2 < 1.0.1-alpha.
std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (const auto c = major <=> other.major; c != 0) return c;
  if (const auto c = minor <=> other.minor; c != 0) return c;
  if (const auto c = patch <=> other.patch; c != 0) return c;
  // A version without a pre-release part is greater than one with one.
  if (pre.empty() != other.pre.empty()) return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (const auto c = compareLists(pre, other.pre, comparePre); c != 0) return c;
  // An absent build part is smaller than a present one.
  if (build.empty() != other.build.empty()) return build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compareLists(build, other.build, compareBuild);
}

}  // namespace plyx

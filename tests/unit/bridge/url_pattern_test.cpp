/*
 * Checks UrlPattern from two sides: what a pattern matches and captures, and which patterns, base
 * URLs and addresses end in an error. The main test builds a pattern from each table row with
 * make, runs exec and test on the same input, and compares the captures that groupsOf flattens to
 * text. Further tests cover the generated expression text, base URLs and options, limits on size
 * and time, and the syntax accepted inside groups. A call yields either an error or an answer, so
 * the tests hand value_or the wrong answer, which makes an error fail the check too.
 */
#include "bridge/access/url_pattern.hpp"

#include <gtest/gtest.h>

namespace plyx::bridge {
namespace {

// The order must follow result.components, since groupsOf pairs the two by index. It also gives
// the number for regexpSource, where pathname is 5.
const char* const componentNames[] = {"protocol", "username", "password", "hostname",
                                      "port",     "pathname", "search",   "hash"};

// "component.group=value" for every group, "<none>" for a group that took no part.
std::vector<std::string> groupsOf(const UrlPatternResult& result) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < result.components.size(); ++i) {
    for (const auto& [name, value] : result.components[i].groups) {
      // A component left out is "*", whose group "0" is the whole input; list only the pattern's own.
      if (name == "0" && value == result.components[i].input) continue;
      out.push_back(std::string(componentNames[i]) + "." + name + "=" + value.value_or("<none>"));
    }
  }
  return out;
}

// Chooses what the pattern text describes: a single component, with the others left open, or a
// complete URL that the parser has to split itself.
enum class Kind { pathname, whole, hostname };

// The views point at string literals in the table, so they outlive the case. Text built at run
// time would need an owning string here.
struct Case {
  Kind kind;
  std::string_view pattern;
  std::string_view input;
  bool matches;
  // An empty list turns the check off; it does not demand that the match has no groups. The order
  // is free because both sides are sorted before comparing.
  std::vector<std::string> groups = {};  // checked when the case matches
};

Result<UrlPattern> make(const Case& c, UrlPatternOptions options = {}) {
  switch (c.kind) {
    case Kind::pathname: return UrlPattern::create(UrlPatternInit{.pathname = std::string(c.pattern)}, options);
    case Kind::hostname: return UrlPattern::create(UrlPatternInit{.hostname = std::string(c.pattern)}, options);
    // Leaves the switch so that the function ends in a return. With no default label, a compiler
    // can warn when a new Kind is not handled.
    case Kind::whole: break;
  }
  // With no base URL the pattern must be absolute by itself.
  return UrlPattern::create(c.pattern, std::nullopt, options);
}

TEST(UrlPattern, MatchesTheTableOfCases) {
  using K = Kind;
  const Case cases[] = {
      // Fixed text.
      {K::pathname, "/foo/bar", "https://example.com/foo/bar", true},
      {K::pathname, "/foo/bar", "https://example.com/foo/bar/baz", false},
      {K::pathname, "/foo/bar", "https://example.com/foo/ba", false},
      {K::pathname, "/foo\\:bar", "https://example.com/foo:bar", true},
      {K::pathname, "/ä", "https://example.com/%C3%A4", true},  // fixed text is percent-encoded
      // Named groups and their modifiers.
      {K::pathname, "/foo/:bar", "https://example.com/foo/index.html", true, {"pathname.bar=index.html"}},
      {K::pathname, "/foo/:bar", "https://example.com/foo/bar/", false},
      {K::pathname, "/foo/:bar", "https://example.com/foo/", false},
      {K::pathname, "/foo/:bar?", "https://example.com/foo", true, {"pathname.bar=<none>"}},
      {K::pathname, "/foo/:bar?", "https://example.com/foo/x", true, {"pathname.bar=x"}},
      {K::pathname, "/foo/:bar?", "https://example.com/foo/", false},
      {K::pathname, "/foo/:bar+", "https://example.com/foo/a/b/c", true, {"pathname.bar=a/b/c"}},
      {K::pathname, "/foo/:bar+", "https://example.com/foo", false},
      {K::pathname, "/foo/:bar*", "https://example.com/foo", true, {"pathname.bar=<none>"}},
      {K::pathname, "/foo/:bar*", "https://example.com/foo/a/b", true, {"pathname.bar=a/b"}},
      {K::pathname, "/:a/:b", "https://example.com/x/y", true, {"pathname.a=x", "pathname.b=y"}},
      // Wildcards and regular-expression groups, named by number.
      {K::pathname, "/foo/*", "https://example.com/foo/a/b", true, {"pathname.0=a/b"}},
      {K::pathname, "/foo/*", "https://example.com/foo/", true, {"pathname.0="}},
      {K::pathname, "/foo/*", "https://example.com/foo", false},
      {K::pathname, "/foo/(\\d+)", "https://example.com/foo/123", true, {"pathname.0=123"}},
      {K::pathname, "/foo/(\\d+)", "https://example.com/foo/abc", false},
      {K::pathname, "/:id(\\d+)/*", "https://example.com/42/rest", true, {"pathname.0=rest", "pathname.id=42"}},
      {K::pathname, "/(a|b)", "https://example.com/b", true, {"pathname.0=b"}},
      {K::pathname, "/((?:a|b))c", "https://example.com/ac", true, {"pathname.0=a"}},
      // Group braces.
      {K::pathname, "/foo{/bar}?", "https://example.com/foo", true},
      {K::pathname, "/foo{/bar}?", "https://example.com/foo/bar", true},
      {K::pathname, "/foo{/bar}?", "https://example.com/foo/", false},
      {K::pathname, "/book{s}?", "https://example.com/books", true},
      {K::pathname, "{/:seg}+", "https://example.com/a/b", true, {"pathname.seg=a/b"}},
      // Hostnames: segments end at dots.
      {K::hostname, "{*.}?example.com", "https://example.com/", true, {"hostname.0=<none>"}},
      {K::hostname, "{*.}?example.com", "https://www.example.com/", true, {"hostname.0=www"}},
      {K::hostname, ":sub.example.com", "https://a.b.example.com/", false},
      {K::hostname, "[\\:\\:1]", "http://[::1]:8080/", true},
      // Whole-URL patterns split into components.
      {K::whole, "https://:sub.example.com/books/:id", "https://shop.example.com/books/42", true,
       {"hostname.sub=shop", "pathname.id=42"}},
      {K::whole, "https://:sub.example.com/books/:id", "http://shop.example.com/books/42", false},
      {K::whole, "https://*.example.com/*", "https://a.b.example.com/x", true, {"hostname.0=a.b", "pathname.0=x"}},
      {K::whole, "https://*.example.com/*", "https://example.com/x", false},
      {K::whole, "https://example.com:8080/*", "https://example.com:8080/a", true, {"pathname.0=a"}},
      {K::whole, "https://example.com:8080/*", "https://example.com/a", false},
      {K::whole, "https://example.com:443/*", "https://example.com/a", true, {"pathname.0=a"}},
      {K::whole, "https://example.com/*", "https://example.com:443/a", true, {"pathname.0=a"}},
      {K::whole, "https://example.com/path?q=:value#top", "https://example.com/path?q=abc#top", true,
       {"search.value=abc"}},
      {K::whole, "https://example.com/path?q=:value#top", "https://example.com/path?q=abc#bottom", false},
      {K::whole, "https://example.com/path", "https://example.com/path?any#x", true},  // later components stay "*"
      {K::whole, "https://example.com/path?#", "https://example.com/path?any", false},  // search given as ""
      {K::whole, "https://:user@example.com/*", "https://alice@example.com/", true,
       {"username.user=alice", "pathname.0="}},
      {K::whole, "http{s}?://example.com/", "http://example.com/", true},
      {K::whole, "http{s}?://example.com/", "https://example.com/", true},
      {K::whole, "foo://host/:x", "foo://host/path", true, {"pathname.x=path"}},
      // Inputs that are not URLs never match.
      {K::whole, "https://*.example.com/*", "not a url", false},
      {K::whole, "https://*.example.com/*", "", false},
  };
  for (const auto& c : cases) {
    auto pattern = make(c);
    // A failed ASSERT ends the whole table, because the pattern is dereferenced next.
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().message;
    auto result = pattern->exec(c.input);
    // There are two layers here: the outer one is an error, the inner optional is "no match". Even
    // "not a url" must arrive as an empty optional and not as an error.
    ASSERT_TRUE(result) << c.pattern;
    EXPECT_EQ(result->has_value(), c.matches) << c.pattern << " vs " << c.input;
    // Falling back to the opposite of the expected answer makes an error fail for matching and
    // non-matching rows alike.
    EXPECT_EQ(pattern->test(c.input).value_or(!c.matches), c.matches) << c.pattern << " vs " << c.input;
    // The EXPECT above does not stop the test, so the optional is checked again before it is
    // dereferenced.
    if (c.matches && *result && !c.groups.empty()) {
      auto groups = groupsOf(**result);
      std::sort(groups.begin(), groups.end());
      auto expected = c.groups;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(groups, expected) << c.pattern << " vs " << c.input;
    }
  }
}

TEST(UrlPattern, GeneratesTheStandardsRegularExpressions) {
  // The slash sits inside the optional part, as in (?:\/([^\/]+?))?, so it comes and goes with its
  // segment. For + and * one outer capture spans the repetition, which is how "/foo/a/b/c" yields
  // "a/b/c" and not just the last segment. The * form is the + form with a final question mark.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"/foo/:bar", "^\\/foo(?:\\/([^\\/]+?))$"},
      {"/foo/:bar?", "^\\/foo(?:\\/([^\\/]+?))?$"},
      {"/foo/:bar+", "^\\/foo(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))$"},
      {"/foo/:bar*", "^\\/foo(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?$"},
      {"/foo/*", "^\\/foo(?:\\/(.*))$"},
      {"/foo{/bar}?", "^\\/foo(?:\\/bar)?$"},
  };
  for (const auto& [pathname, source] : rows) {
    auto pattern = UrlPattern::create(UrlPatternInit{.pathname = std::string(pathname)});
    ASSERT_TRUE(pattern) << pathname;
    EXPECT_EQ(pattern->regexpSource(5), source) << pathname;
  }
}

TEST(UrlPattern, BaseUrlsOptionsAndErrors) {
  // The pattern's path starts with a slash, so it replaces the base's "/shelf"; the base supplies
  // the scheme and host.
  auto relative = UrlPattern::create("/books/:id", "https://example.com/shelf");
  ASSERT_TRUE(relative) << relative.error().message;
  EXPECT_TRUE(relative->test("https://example.com/books/1").value_or(false));
  EXPECT_FALSE(relative->test("https://other.example/books/1").value_or(true));
  EXPECT_FALSE(UrlPattern::create("/books/:id"));  // a relative pattern needs a base

  // Without a leading slash the path is resolved against the base's directory: "/a/b" keeps "/a/",
  // and "page" makes it "/a/page".
  auto inherits = UrlPattern::create(UrlPatternInit{.pathname = "page", .baseURL = "https://example.com/a/b"});
  ASSERT_TRUE(inherits);
  EXPECT_TRUE(inherits->test("https://example.com/a/page").value_or(false));
  EXPECT_FALSE(inherits->test("https://example.com/page").value_or(true));

  // Only the pathname is given, so scheme, credentials, host, port, query and fragment may be
  // anything. The first input below is relative and becomes a URL through the second argument.
  auto any = UrlPattern::create(UrlPatternInit{.pathname = "/foo/*"});
  ASSERT_TRUE(any);
  EXPECT_TRUE(any->test("/foo/x", "https://example.com").value_or(false));
  EXPECT_TRUE(any->test("wss://u:p@h:1/foo/?q#h").value_or(false));

  auto caseless = UrlPattern::create(UrlPatternInit{.pathname = "/FOO"}, {.ignoreCase = true});
  auto exact = UrlPattern::create(UrlPatternInit{.pathname = "/FOO"});
  ASSERT_TRUE(caseless && exact);
  EXPECT_TRUE(caseless->test("https://example.com/foo").value_or(false));
  EXPECT_FALSE(exact->test("https://example.com/foo").value_or(true));

  // "/(?:a|b)c" is refused because a group's text may not begin with a question mark; the table's
  // "/((?:a|b))c" is accepted since the non-capturing group lies one level deeper. Other rows have
  // an unclosed or empty group, a missing or repeated name, a trailing backslash, or a non-ASCII
  // letter.
  for (std::string_view bad : {"/(", "/:", "/(foo(bar))", "/:a/:a", "/foo\\", "/(?x)", "/()", "/(é)", "/(?:a|b)c"}) {
    EXPECT_FALSE(UrlPattern::create(UrlPatternInit{.pathname = std::string(bad)})) << bad;
  }
  // A huge address is an error (no match for access control), not a stack overflow.
  auto wide = UrlPattern::create("https://*.example.com/*");
  ASSERT_TRUE(wide);
  // 4000 characters must still match, so the limit cannot be lowered below that.
  EXPECT_TRUE(wide->test("https://a.example.com/" + std::string(4000, 'x')).value_or(false));
  // There is no value_or here: the result itself must be an error, and a plain "false" answer
  // would fail the check.
  EXPECT_FALSE(wide->test("https://a.example.com/" + std::string(1'000'000, 'x')));
  // Components are validated at creation: 99999 is above the highest port, 65535.
  EXPECT_FALSE(UrlPattern::create(UrlPatternInit{.port = "99999"}));
  EXPECT_FALSE(UrlPattern::create(UrlPatternInit{.protocol = "ht tp"}));
  EXPECT_FALSE(UrlPattern::create(UrlPatternInit{.hostname = "a/b"}));
  EXPECT_FALSE(UrlPattern::create(UrlPatternInit{.pathname = "/x", .baseURL = "not a url"}));
}

// Regular-expression groups with nested repetition: against an address that
// almost matches, a plain backtracking matcher runs for hours. Each match
// must end, as an error when it would take too long, and ordinary addresses
// still match the same patterns.
TEST(UrlPattern, NestedRepetitionEndsInsteadOfRunningForEver) {
  struct Row {
    std::string_view pathname;
    std::string matching;
    std::string almostMatching;
  };
  // Sixty letters can be split into pieces of one and two in about 2.5 trillion ways, and a plain
  // backtracking matcher would try them before giving up on the first row.
  const std::string as(60, 'a');
  // The "c" before or in place of the final "b" makes the match fail only after the repeated part
  // has taken its letters. In the third row the matching address has exactly six letters "a", so
  // its wildcards can be empty.
  const Row rows[] = {
      {"/((?:a|aa)+)b", "/aaab", "/" + as + "cb"},
      {"/((?:(?:a|a)*)*)b", "/ab", "/" + as + "cb"},
      {"/**a*a*a*a*a*a*b", "/aaaaaab", "/" + std::string(300, 'a') + "c"},
  };
  for (const auto& row : rows) {
    auto pattern = UrlPattern::create(UrlPatternInit{.pathname = std::string(row.pathname)});
    ASSERT_TRUE(pattern) << row.pathname << ": " << pattern.error().message;
    // A short address must get a real answer, so refusing such patterns outright or giving up too
    // early fails here.
    EXPECT_TRUE(pattern->test("https://example.com" + row.matching).value_or(false)) << row.pathname;
    auto gaveUp = pattern->test("https://example.com" + row.almostMatching);
    EXPECT_TRUE(!gaveUp || !*gaveUp) << row.pathname;  // an error or no match, and it returned
  }
}

TEST(UrlPattern, RefusesRegularExpressionsJavaScriptDoesNotHave) {
  // Possessive quantifiers (a++, a*+, a{2}+), atomic groups, inline options and recursion are
  // Perl-style syntax. An engine of that family would accept them, so they have to be caught
  // before it decides.
  for (std::string_view bad : {"/(a++)", "/(a*+b)", "/(?>a)", "/(a(?i)b)", "/(a(?R)?)", "/(a{2}+)"}) {
    auto pattern = UrlPattern::create(UrlPatternInit{.pathname = std::string(bad)});
    EXPECT_FALSE(pattern) << bad;
  }
  // Look-alikes that must pass: lookahead and lookbehind are JavaScript syntax, "?+" inside
  // brackets is two plain characters, and in "\\(?a" the parenthesis is escaped, so "(?" opens no
  // group.
  for (std::string_view good : {"/(a(?=b)b)", "/(a(?!c)b)", "/((?<=x)y|z)", "/((?<!x)y)", "/([a?+]b)", "/(\\(?a)"}) {
    auto pattern = UrlPattern::create(UrlPatternInit{.pathname = std::string(good)});
    // The message is asked for only when creation failed, since a pattern that was made carries no
    // error.
    EXPECT_TRUE(pattern) << good << ": " << (pattern ? "" : pattern.error().message);
  }
}

}  // namespace
}  // namespace plyx::bridge

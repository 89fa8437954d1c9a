// Fuzzes page-address classification and URL-pattern parsing and matching.
// Input: a pattern, a newline, then a URL. The whole input is also classified
// as a page address.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/access/local_address.hpp"
#include "bridge/access/url_pattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plyx::bridge;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const LocalAddressClassifier classifier("https://app.plyx.app/");
  (void)classifier.isLocalAddress(input);

  const auto newline = input.find('\n');
  const std::string_view pattern = input.substr(0, newline);
  const std::string_view url = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  if (auto whole = UrlPattern::create(pattern, "https://base.example/dir/")) (void)whole->exec(url);
  if (auto path = UrlPattern::create(UrlPatternInit{.pathname = std::string(pattern)})) (void)path->test(url);
  return 0;
}

// Release manifests from an update endpoint: any body must read into a
// release or a manifest-structure error, and the package choice must hold.
#include "update/manifest.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plyx::update;
  using plyx::SemVer;
  const auto value = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;
  auto release = readManifest(value);
  if (!release) {
    if (release.error().kind != UpdateErrorKind::ManifestStructure || release.error().message.empty()) std::abort();
    return 0;
  }
  for (const auto& target : {std::optional<std::string>{}, std::optional<std::string>("linux-x86_64")}) {
    auto package = choosePackage(*release, "linux", "x86_64", "app", target);
    if (!package && package.error().kind != UpdateErrorKind::PlatformMissing &&
        package.error().kind != UpdateErrorKind::NoPlatformKeyFound)
      std::abort();
    if (package && package->url.empty()) std::abort();
  }
  (void)isUpdate(*SemVer::parse("0.1.0"), *release);
  return 0;
}

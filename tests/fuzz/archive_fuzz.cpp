// The package reader on arbitrary bytes: unpacks into a fresh folder, and
// whatever it accepts or refuses, nothing may appear outside that folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "update/install/archive_extract.hpp"
#include "update/bundle/install_folders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  using namespace plyx::update;
  static const fs::path base = [] {
    const fs::path root = fs::temp_directory_path() / ("plyx-archive-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(root);
    return root;
  }();
  const fs::path inside = base / "inside";
  fs::create_directories(inside);
  (void)extractPackage({data, size}, inside);
  for (const auto& entry : fs::directory_iterator(base))
    if (entry.path() != inside) std::abort();
  removeTree(inside);
  return 0;
}

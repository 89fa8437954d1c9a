#include "app/startup.hpp"

namespace plyx {

ShellParts productShellParts() {
  ShellParts parts;
  parts.makePlatform = [] { return platform::createPlatform(); };
  parts.buildSettings = [] { return buildAppSettings(); };
  return parts;
}

}  // namespace plyx

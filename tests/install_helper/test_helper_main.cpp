// The install helper as the tests build it: the test key compiled in, and the
// package manager pointed at a private root, never the machine's own.
#include <string>
#include <vector>

#include "update/install_helper/privileged_install.hpp"

int main(int argc, char** argv) {
  using namespace plyx::update;
  const std::string root = PLYX_TEST_DPKG_ROOT;
  const HelperSettings settings{
      .pubkeyBase64 = PLYX_TEST_HELPER_PUBKEY,
      .identifier = "com.plyxapp.desktop",
      .debPackage = std::string(ourDebPackage),
      .debArchitecture = std::string(ourDebArchitecture),
      .dpkgCommand = {"/usr/bin/dpkg", "--root=" + root, "--admindir=" + root + "/var/lib/dpkg",
                      "--force-script-chrootless", "--log=/dev/null"},
      .dpkgDeb = "/usr/bin/dpkg-deb",
  };
  return runInstallHelper(settings, std::vector<std::string>(argv + 1, argv + argc));
}

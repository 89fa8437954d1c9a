// plyx-install-helper: the one program the shell runs with administrator
// rights (through pkexec, by its absolute path inside the root-owned bundle).
// Everything it trusts is compiled in: the maker's public key, the app
// identifier and the package manager's paths.
#include <string>
#include <vector>

#include "app/settings.hpp"
#include "core/compiled_settings.hpp"
#include "update/install_helper/privileged_install.hpp"

int main(int argc, char** argv) {
  using namespace plyx::update;
  const HelperSettings settings{
      .pubkeyBase64 = std::string(plyx::compiledSettings().updatePubkey),
      .identifier = std::string(plyx::appIdentifier),
      .debPackage = std::string(ourDebPackage),
      .debArchitecture = std::string(ourDebArchitecture),
      .dpkgCommand = {"/usr/bin/dpkg"},
      .dpkgDeb = "/usr/bin/dpkg-deb",
  };
  return runInstallHelper(settings, std::vector<std::string>(argv + 1, argv + argc));
}

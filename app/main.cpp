#include <cstdio>
#include <cstdlib>

#include "app/startup.hpp"
#include "update/install.hpp"

// The program runs the product shell and ends with its status.
int main() {
  const int status = plyx::runShell(plyx::productShellParts());
  // An update's bundle swap in progress is let finish, so the installed
  // bundle is never left half replaced; nothing else is waited for.
  plyx::update::waitForInstallSwapToFinish();
  std::fflush(nullptr);
  // Background work (an update download, page commands) is not waited for.
  std::_Exit(status);
}

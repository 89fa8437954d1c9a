// plyx-release: makes, signs, describes and checks releases of the shell.
#include <sodium.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/release/commands.hpp"

namespace {

constexpr std::string_view usage =
    "usage: plyx-release <command> [options]\n"
    "\n"
    "  keygen [-p key.pub] [-s key.sec] [-W] [-f]\n"
    "      a minisign key pair; the secret key is encrypted with a password (from\n"
    "      PLYX_RELEASE_PASSWORD or asked on the terminal) unless -W is given.\n"
    "      Prints PLYX_UPDATE_PUBKEY=<the value the build takes>.\n"
    "  bundle --executable <plyx-desktop> --out <dir> [--deb] [--resources <dir>] [--date <YYYY-MM-DD>]\n"
    "      lays out <dir>/Plyx (the bundle folder) and packs it as\n"
    "      plyx-desktop_<version>_linux-x86_64.tar.gz; --deb also builds plyx-desktop_<version>_amd64.deb.\n"
    "  sign -s <key.sec> [-t <trusted comment>] <file>...\n"
    "      writes <file>.sig (prehashed minisign signature).\n"
    "  manifest --dir <dir> --base-url <https://.../> --version <x.y.z> --package app=<file> [--package deb=<file>]\n"
    "           [--notes <text>] [--pub-date <RFC 3339>]\n"
    "      writes or updates <dir>/latest.json.\n"
    "  verify --dir <dir> --pubkey <base64 | key.pub> [--running <x.y.z>]\n"
    "      checks the release folder as the shell will: manifest, signatures, bundle versions.\n";

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return plyx::release::reportFailure("the system's random source is not available");
  if (argc < 2) {
    std::fputs(usage.data(), stderr);
    return 2;
  }
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "keygen") return plyx::release::keygenCommand(args);
  if (command == "sign") return plyx::release::signCommand(args);
  if (command == "bundle") return plyx::release::bundleCommand(args);
  if (command == "manifest") return plyx::release::manifestCommand(args);
  if (command == "verify") return plyx::release::verifyCommand(args);
  if (command == "help" || command == "--help" || command == "-h") {
    std::fputs(usage.data(), stdout);
    return 0;
  }
  std::fputs(usage.data(), stderr);
  return 2;
}

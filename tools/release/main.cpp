// plyx-release: makes, signs, describes and checks releases of the shell.
// The command line is read with CLI11: "--opt value" and "--opt=value",
// "<command> --help" on standard output, usage errors exit with 2.
#include <sodium.h>

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>

#include "tools/release/commands.hpp"

namespace {

using namespace plyx::release;

// Binds an option whose absence matters (no default value) to a std::optional.
CLI::Option* optionalValue(CLI::App& command, const std::string& name, std::optional<std::string>& target,
                           const std::string& description) {
  // The callback runs only when the option is given, so an empty optional means it was absent. It
  // keeps a reference to target, which must therefore outlive the parse.
  return command.add_option_function<std::string>(name, [&target](const std::string& value) { target = value; },
                                                  description);
}

// Differs from the 1 that reportFailure returns, so scripts can tell a mistyped command line from
// a release that was refused.
constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv) {
  // This has to come before the commands use libsodium. Only a negative result is a failure; 1
  // means the library was already initialised.
  if (sodium_init() < 0) return reportFailure("the system's random source is not available");
  CLI::App app{"Makes, signs, describes and checks releases of plyx-desktop.", "plyx-release"};
  app.set_version_flag("--version", std::string("plyx-release ") + PLYX_VERSION);
  // Exactly one command has to be given, and the dispatch at the end of main relies on that.
  app.require_subcommand(1);

  // CLI11 holds references to the fields of this and the other option structs and fills them
  // during the parse, so they live in main until a command has run.
  KeygenOptions keygen;
  auto* keygenApp = app.add_subcommand(
      "keygen", "Makes a minisign key pair; the secret key is encrypted with a password (from PLYX_RELEASE_PASSWORD "
                "or asked on the terminal) unless -W is given. Prints PLYX_UPDATE_PUBKEY=<the value the build takes>.");
  keygenApp->add_option("-p,--public-key", keygen.publicPath, "where the public key goes")->capture_default_str();
  keygenApp->add_option("-s,--secret-key", keygen.secretPath, "where the secret key goes")->capture_default_str();
  keygenApp->add_flag("-W,--without-password", keygen.withoutPassword, "store the secret key without a password");
  keygenApp->add_flag("-f,--force", keygen.force, "replace existing key files");

  BundleOptions bundle;
  // Set before the options are declared, since capture_default_str copies the value of that moment
  // into the help text.
  bundle.resources = PLYX_PACKAGING_DIR;
  auto* bundleApp = app.add_subcommand(
      "bundle", "Lays out <out>/Plyx (the bundle folder) and packs it as plyx-desktop_<version>_linux-x86_64.tar.gz; "
                "--deb also builds plyx-desktop_<version>_amd64.deb.");
  bundleApp->add_option("--executable", bundle.executable, "the release build's plyx-desktop")->required();
  bundleApp->add_option("--out", bundle.out, "the release folder")->required();
  bundleApp->add_flag("--deb", bundle.deb, "also build the Debian package");
  bundleApp->add_option("--resources", bundle.resources, "the packaging files")->capture_default_str();
  optionalValue(*bundleApp, "--date", bundle.date, "the release date in the metainfo (YYYY-MM-DD; default today)");
  optionalValue(*bundleApp, "--notes", bundle.notes,
                "the release notes, for the metainfo's release description and the .deb's changelog");
  optionalValue(*bundleApp, "--install-helper", bundle.installHelper,
                "the build's plyx-install-helper, carried by the bundle and the .deb");
  bundleApp->add_flag("--allow-extra-ca", bundle.allowExtraCa, "pack a build made with PLYX_EXTRA_CA (demo and tests)");
  bundleApp->add_flag("--allow-placeholder-key", bundle.allowPlaceholderKey,
                      "pack a build made with the placeholder update key (demo and tests)");

  SignOptions sign;
  auto* signApp = app.add_subcommand(
      "sign", "Writes <file>.sig (prehashed minisign signature). A .tar.gz or .deb must hold a shell that trusts "
              "the secret key's public half.");
  signApp->add_option("-s,--secret-key", sign.secretPath, "the secret key")->required();
  optionalValue(*signApp, "-t,--trusted-comment", sign.trustedComment, "the signature's trusted comment");
  // A positional argument that takes one or more names; signCommand handles them in the order
  // given.
  signApp->add_option("files", sign.files, "the files to sign")->required();
  signApp->add_flag("--allow-key-mismatch", sign.allowKeyMismatch,
                    "sign packages whose shell trusts another key (tests only)");

  ManifestOptions manifest;
  auto* manifestApp = app.add_subcommand("manifest", "Writes or updates <dir>/latest.json.");
  manifestApp->add_option("--dir", manifest.dir, "the release folder")->required();
  manifestApp->add_option("--base-url", manifest.baseUrl, "https URL of the folder the packages are served from")
      ->required();
  manifestApp->add_option("--version", manifest.version, "the release's version")->required();
  // This option needs a callback because each value becomes a pair. The callback receives the
  // values of all repeated --package options together.
  manifestApp
      ->add_option_function<std::vector<std::string>>(
          "--package",
          [&manifest](const std::vector<std::string>& values) {
            for (const auto& value : values) {
              // The split is at the first equals sign, so "deb=a=b.deb" gives the kind "deb" and
              // the file name "a=b.deb". The check below runs before this callback and makes sure
              // there is one; without it, npos + 1 would wrap to 0 and both halves would be the
              // whole value.
              const auto equals = value.find('=');
              manifest.packages.emplace_back(value.substr(0, equals), value.substr(equals + 1));
            }
          },
          "<kind>=<file> (kind app or deb); repeat for each package")
      ->required()
      ->check([](const std::string& value) {
        // CLI11 takes an empty string from a check as acceptance and any other text as the error
        // message.
        return value.find('=') == std::string::npos ? "--package takes <kind>=<file>, got " + value : std::string();
      });
  optionalValue(*manifestApp, "--notes", manifest.notes, "the release notes");
  optionalValue(*manifestApp, "--pub-date", manifest.pubDate, "the publication time (RFC 3339; default now)");

  VerifyOptions verify;
  auto* verifyApp = app.add_subcommand(
      "verify", "Checks the release folder as the shell will: manifest, signatures, bundle versions, the key "
                "each shell trusts.");
  verifyApp->add_option("--dir", verify.dir, "the release folder")->required();
  verifyApp->add_option("--pubkey", verify.pubkey, "the public key (a .pub file or its base64 text)")->required();
  optionalValue(*verifyApp, "--running", verify.running, "a version the release must be an update for");
  verifyApp->add_flag("--allow-extra-ca", verify.allowExtraCa, "accept builds made with PLYX_EXTRA_CA (demo and tests)");
  verifyApp->add_flag("--allow-key-mismatch", verify.allowKeyMismatch,
                      "accept shells that trust another key (tests only)");

  // CLI11 would only say that a command is required.
  const auto isCommand = [&app](const std::string& name) {
    // The empty filter asks for all declared commands. Calling get_subcommands without an argument
    // would list only those already parsed, which is none at this point.
    for (const auto* command : app.get_subcommands({})) if (command->get_name() == name) return true;
    return false;
  };
  // Only the first argument is looked at. One that starts with a dash, such as --help or
  // --version, is left to CLI11.
  if (argc > 1 && argv[1][0] != '-' && !isCommand(argv[1])) {
    std::cerr << "plyx-release: unknown command " << argv[1] << "\nRun with --help for more information.\n";
    return kUsageError;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version requests also arrive as exceptions: exit prints them on standard output and
    // returns 0. For real errors it returns one of the library's own codes, and these are all
    // mapped to the one usage status.
    const int status = app.exit(error, std::cout, std::cerr);
    return status == 0 ? 0 : kUsageError;
  }
  // Parsing only filled the structs; the work starts here, after the whole command line has been
  // accepted.
  if (keygenApp->parsed()) return keygenCommand(keygen);
  if (bundleApp->parsed()) return bundleCommand(bundle);
  if (signApp->parsed()) return signCommand(sign);
  if (manifestApp->parsed()) return manifestCommand(manifest);
  // The parse fails unless one command was given, so when none of the four above matched it was
  // verify.
  return verifyCommand(verify);
}

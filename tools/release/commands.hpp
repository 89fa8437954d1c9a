#pragma once
// The tool's subcommands, each with the options main() reads from its command
// line; each returns the exit status (0 done, 1 refused or failed; usage
// errors, exit status 2, never reach them).

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plyx::release {

struct KeygenOptions {
  std::string publicPath = "plyx-release.pub";
  std::string secretPath = "plyx-release.key";
  bool withoutPassword = false;
  bool force = false;
};

struct SignOptions {
  std::string secretPath;
  std::optional<std::string> trustedComment;
  std::vector<std::string> files;
  bool allowKeyMismatch = false;  // test releases only
};

struct BundleOptions {
  std::string executable;
  std::string out;
  bool deb = false;
  std::string resources;
  std::optional<std::string> date;
  std::optional<std::string> notes;  // the release notes for the metainfo and the changelog
  std::optional<std::string> installHelper;  // the build's plyx-install-helper, for the packages
  bool allowExtraCa = false;         // demo and test builds only
  bool allowPlaceholderKey = false;  // demo and test builds only
};

struct ManifestOptions {
  std::string dir;
  std::string baseUrl;
  std::string version;
  std::vector<std::pair<std::string, std::string>> packages;  // kind, file name
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;
};

struct VerifyOptions {
  std::string dir;
  std::string pubkey;
  std::optional<std::string> running;
  bool allowExtraCa = false;
  bool allowKeyMismatch = false;
};

int keygenCommand(const KeygenOptions& options);
int signCommand(const SignOptions& options);
int bundleCommand(const BundleOptions& options);
int manifestCommand(const ManifestOptions& options);
int verifyCommand(const VerifyOptions& options);

// Writes "plyx-release: <message>" on standard error and returns 1.
int reportFailure(const std::string& message);

}  // namespace plyx::release

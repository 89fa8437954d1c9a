/*
 * Runs the minisign command line tool through runCommand() and reads back the files it writes. A
 * key pair holds only paths, so its folder must outlive every use of it. A nonzero exit status, or
 * -1 when the tool did not start, becomes a runtime_error with the tool's output.
 */
#include "tests/support/minisign_tool.hpp"

#include <stdexcept>

#include "tests/support/scratch_folder.hpp"
#include "update/verify/base64.hpp"

namespace plyx::test {

std::string MinisignKeyPair::publicKeyBase64() const { return update::encodeBase64(readFile(publicKeyFile)); }

MinisignKeyPair makeMinisignKeyPair(const std::filesystem::path& folder, const std::string& name) {
  MinisignKeyPair keys{folder / (name + ".pub"), folder / (name + ".key")};
  // -W makes a key without a password; runCommand() gives the tool no input to answer a prompt
  // with.
  const auto outcome = runCommand({"minisign", "-G", "-f", "-W", "-p", keys.publicKeyFile.string(), "-s",
                                   keys.secretKeyFile.string()});
  if (outcome.status != 0) throw std::runtime_error("minisign -G failed: " + outcome.output);
  return keys;
}

std::string minisignSign(const MinisignKeyPair& keys, const std::filesystem::path& file, bool legacy,
                         const std::string& trustedComment) {
  const std::filesystem::path sig = file.string() + ".minisig";
  std::vector<std::string> argv = {"minisign", "-S", "-s", keys.secretKeyFile.string(), "-x", sig.string(),
                                   "-t", trustedComment, "-m", file.string()};
  // Lands right after -S: minisign -S -l -s and so on.
  if (legacy) argv.insert(argv.begin() + 2, "-l");
  const auto outcome = runCommand(argv);
  if (outcome.status != 0) throw std::runtime_error("minisign -S failed: " + outcome.output);
  return readFile(sig);
}

}  // namespace plyx::test

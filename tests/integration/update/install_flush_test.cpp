// What reaches the disk, in which order, when a bundle is exchanged: the
// unpacked tree is flushed before the exchange, the exchange (the parent
// folder) after it, and only then is the old bundle removed. A power cut at
// any point therefore leaves a whole old or a whole new bundle on disk. The
// order is read from the system calls of a real installation under strace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/bundle_fixture.hpp"
#include "tests/support/scratch_folder.hpp"
#include "update/install/install.hpp"

namespace plyx::update {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::ptrdiff_t firstMatch(const std::vector<std::string>& trace, const std::regex& pattern, std::size_t from = 0) {
  for (std::size_t i = from; i < trace.size(); ++i)
    if (std::regex_search(trace[i], pattern)) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

TEST(InstallFlush, UnpackedTreeThenExchangeReachTheDiskBeforeTheOldBundleGoes) {
  // The traced child: one installation, then out.
  if (const char* bundle = std::getenv("PLYX_FLUSH_BUNDLE")) {
    const auto result = installPackageFile(InstallTarget{.bundlePath = bundle, .identifier = test::testIdentifier},
                                           std::getenv("PLYX_FLUSH_PACKAGE"));
    ASSERT_TRUE(result.has_value()) << result.error().message;
    return;
  }
  test::ScratchFolder scratch{"plyx-flush"};
  const fs::path bundle = scratch / "apps" / "Plyx";
  test::makeTree(bundle, {{"old-only.txt", "old"}});
  test::markBundle(bundle, "old exe");
  test::makeTree(scratch / "build" / "Plyx", {{"new-only.txt", "new"}});
  test::markBundle(scratch / "build" / "Plyx", "new exe");
  const fs::path package = scratch / "package.tar.gz";
  const auto bytes = test::gnuTarPackage(scratch / "build", "Plyx");
  test::writeFile(package, std::string(bytes.begin(), bytes.end()));
  const auto expected = test::snapshotTree(scratch / "build" / "Plyx");

  const fs::path trace = scratch / "trace";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const auto traced = test::runCommand(
      {"env", "PLYX_FLUSH_BUNDLE=" + bundle.string(), "PLYX_FLUSH_PACKAGE=" + package.string(), "strace", "-f", "-qq", "-s", "4096",
       "-e", "trace=syncfs,fsync,fdatasync,sync,renameat2,rename,renameat,unlink,unlinkat", "-o", trace.string(), self,
       "--gtest_filter=InstallFlush.UnpackedTreeThenExchangeReachTheDiskBeforeTheOldBundleGoes"});
  if (traced.status != 0 && traced.output.find("PTRACE") != std::string::npos)
    GTEST_SKIP() << "strace may not trace here: " << traced.output;
  ASSERT_EQ(traced.status, 0) << traced.output;
  EXPECT_EQ(test::snapshotTree(bundle), expected);

  const auto calls = lines(trace);
  const std::string quotedBundle = "\"" + bundle.string() + "\"";
  const auto flushed = firstMatch(calls, std::regex(R"(\bsyncfs\(\d+\) += 0)"));
  std::ptrdiff_t exchanged = -1;
  for (std::size_t i = 0; i < calls.size() && exchanged < 0; ++i)
    if (calls[i].find("renameat2(") != std::string::npos &&
        calls[i].find(quotedBundle + ", RENAME_EXCHANGE) = 0") != std::string::npos)
      exchanged = static_cast<std::ptrdiff_t>(i);
  ASSERT_GE(flushed, 0) << "no syncfs of the unpacked tree";
  ASSERT_GE(exchanged, 0) << "no exchange of the bundle";
  const auto parentFlushed = firstMatch(calls, std::regex(R"(\bfsync\(\d+\) += 0)"), static_cast<std::size_t>(exchanged));
  const auto oldRemoved = firstMatch(calls, std::regex(R"(unlink(at)?\(.*old-only\.txt)"));
  ASSERT_GE(parentFlushed, 0) << "the parent folder was not flushed after the exchange";
  ASSERT_GE(oldRemoved, 0) << "the old bundle was not removed";
  EXPECT_LT(flushed, exchanged);
  EXPECT_LT(exchanged, parentFlushed);
  EXPECT_LT(parentFlushed, oldRemoved);
  // Nothing of the new bundle was written after its flush: the exchange moves a tree already on disk.
  EXPECT_EQ(firstMatch(calls, std::regex(R"(unlink(at)?\(.*new-only\.txt)")), -1);
}

}  // namespace
}  // namespace plyx::update

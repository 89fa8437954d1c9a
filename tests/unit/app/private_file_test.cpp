/*
 * Exercises writing a file through a temporary that replaces the target on commit, and reading
 * small files with limits on what is accepted. The write tests look at mode, content and the
 * number of folder entries, which together show whether the target was replaced completely. The
 * read tests offer FIFOs, links, folders and sizes around the limit. The fixture gives every test
 * an empty folder and removes it afterwards.
 */
#include "core/private_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class PrivateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("plyx-private-file-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Counting all entries exposes a leftover temporary without knowing its name.
  std::size_t entriesInFolder() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  fs::path folder_;
};

TEST_F(PrivateFileTest, WritesTheModeAskedWhateverTheUmaskAndLeavesNoTemporary) {
  // The target stays in place between rounds, so after the first round each write also replaces an
  // existing file whose mode may differ.
  for (const mode_t umaskValue : {0000, 0022, 0077}) {
    for (const mode_t mode : {0600, 0644, 0755}) {
      // The umask belongs to the whole process. It is restored right after the write, before any
      // assertion can leave the test early.
      const mode_t previous = ::umask(umaskValue);
      const auto target = folder_ / "state.json";
      const auto written = plyx::writeFileAtomically(target, "{\"a\":1}", mode);
      ::umask(previous);
      ASSERT_TRUE(written) << written.error().message;
      struct stat status{};
      ASSERT_EQ(::stat(target.c_str(), &status), 0);
      // The mask drops the file type bits from st_mode. With umask 0077 a file simply created as
      // 0644 would come out as 0600, so the writer has to set the mode itself.
      EXPECT_EQ(status.st_mode & 07777, mode) << "umask " << umaskValue;
      EXPECT_EQ(contentOf(target), "{\"a\":1}");
      EXPECT_EQ(entriesInFolder(), 1u);
    }
  }
}

// The new file takes over the name, so the link goes away and the file it pointed to keeps its
// text.
TEST_F(PrivateFileTest, ReplacesALinkAtTheTargetWithoutWritingThroughIt) {
  const auto victim = folder_ / "victim";
  std::ofstream(victim) << "keep";
  const auto target = folder_ / "release.key";
  fs::create_symlink(victim, target);
  ASSERT_TRUE(plyx::writeFileAtomically(target, "secret", 0600));
  EXPECT_EQ(contentOf(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(contentOf(target), "secret");
}

TEST_F(PrivateFileTest, AWriterNeverCommittedLeavesNothingBehind) {
  const auto target = folder_ / "package.tar.gz";
  {
    // The inner block ends the writer's life without a commit, and its destructor has to remove
    // the temporary.
    auto writer = plyx::AtomicFileWriter::create(target, 0644);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write("half"));
    EXPECT_TRUE(fs::exists(writer->temporaryPath()));
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(entriesInFolder(), 0u);
}

TEST_F(PrivateFileTest, AFolderOthersCannotWriteIsReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  // Reading and entering stay allowed, so creating a file is what fails.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  const auto written = plyx::writeFileAtomically(folder_ / "x", "x", 0644);
  // Write permission returns before the assertions, because TearDown could not empty the folder
  // without it.
  fs::permissions(folder_, fs::perms::owner_all);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("cannot write"), std::string::npos);
}

TEST_F(PrivateFileTest, ReadsRefuseWhatIsNotASmallRegularFile) {
  const auto fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zeroLink = folder_ / "zero";
  // This reader follows links, so it meets a device that yields bytes without end and must refuse
  // it for not being a regular file.
  fs::create_symlink("/dev/zero", zeroLink);
  const auto large = folder_ / "large";
  // The limit is inclusive: 4097 bytes is one too many, while the file of exactly 4096 is read in
  // full.
  std::ofstream(large) << std::string(4097, 'x');
  const auto exact = folder_ / "exact";
  std::ofstream(exact) << std::string(4096, 'y');

  struct Case {
    fs::path path;
    bool readable;
  };
  for (const auto& [path, readable] : {Case{fifo, false}, Case{zeroLink, false}, Case{large, false},
                                       Case{folder_, false}, Case{folder_ / "missing", false}, Case{exact, true}}) {
    const auto content = plyx::readSmallRegularFile(path, 4096);
    EXPECT_EQ(content.has_value(), readable) << path;
    if (content) EXPECT_EQ(content->size(), 4096u);
  }
}

// For a folder others may write to: links at the name and files of another
// user are refused; our own regular file is read.
TEST_F(PrivateFileTest, OwnReadsRefuseLinksAndOtherUsersFiles) {
  const auto own = folder_ / "own";
  std::ofstream(own) << "mine";
  const auto link = folder_ / "link";
  fs::create_symlink(own, link);
  const auto fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(plyx::readOwnSmallRegularFile(own, 4096).value_or(""), "mine");
  EXPECT_FALSE(plyx::readOwnSmallRegularFile(link, 4096));
  EXPECT_FALSE(plyx::readOwnSmallRegularFile(fifo, 4096));
  // The same link is accepted by the general reader, which shows that the refusal above comes from
  // the stricter function and not from the file.
  EXPECT_TRUE(plyx::readSmallRegularFile(link, 4096));
  // The checks above have already run by now; without root the test is reported as skipped, but
  // their failures still count.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const auto theirs = folder_ / "theirs";
  std::ofstream(theirs) << "planted";
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(plyx::readOwnSmallRegularFile(theirs, 4096));
}

}  // namespace

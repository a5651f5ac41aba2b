#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "file_io.hpp"
#include "size_limited.hpp"
#include "small_disk.hpp"
#include "temp_dir.hpp"

namespace {

using tessaline::read_text_file;
using tessaline::write_text_file;

TEST(ReadFile, ReturnsTheBytesUnchanged) {
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty.txt", ""},
      {"bom.txt", "\xEF\xBB\xBFwith a mark"},
      {"crlf.txt", "one\r\ntwo\r\n\r\n"},
      {"utf8.txt", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\x96"},
      {"nul.txt", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    TempDir::put(dir / c.name, c.bytes);
    auto r = read_text_file(dir / c.name);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r.value(), c.bytes) << c.name;
  }
}

TEST(ReadFile, FailuresNameThePathAndTheCause) {
  TempDir dir;
  TempDir::put(dir / "latin1.txt", "caf\xE9");
  TempDir::put(dir / "overlong.txt", "\xC0\xAF");
  TempDir::put(dir / "surrogate.txt", "\xED\xA0\x80");
  const std::string missing = dir / "missing.txt";
  const std::string folder = dir / "";
  const std::string nul = std::string("a\0b.txt", 7);
  const struct {
    std::string path;
    std::string cause;
  } cases[] = {
      {missing, "No such file or directory (os error 2)"},
      {folder, "Is a directory (os error 21)"},
      {dir / "latin1.txt", "stream did not contain valid UTF-8"},
      {dir / "overlong.txt", "stream did not contain valid UTF-8"},
      {dir / "surrogate.txt", "stream did not contain valid UTF-8"},
      {nul, "file name contained an unexpected NUL byte"},
  };
  for (const auto& c : cases) {
    auto r = read_text_file(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), "Couldn't read " + c.path + ": " + c.cause);
  }
}

TEST(ReadFile, RefusesAFileBeyondTheLimitWithItsSize) {
  TempDir dir;
  const std::string path = dir / "huge.txt";
  TempDir::put(path, "");
  // A sparse file: as large as it says, without the disk space.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(tessaline::kMaxReadBytes) + 1), 0);
  auto r = read_text_file(path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Couldn't read " + path + ": the file is too large to open (257 MB; the limit is 256 MB)");
}

TEST(WriteFile, CreatesWithDefaultPermissionsLessUmaskAndAddsNothing) {
  TempDir dir;
  const mode_t old = umask(022);
  const std::string path = dir / "new.txt";
  ASSERT_TRUE(write_text_file(path, "no final line end").ok());
  umask(old);
  EXPECT_EQ(TempDir::get(path), "no final line end");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  ASSERT_TRUE(write_text_file(path, "").ok());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(WriteFile, ReplacesAnExistingFileKeepingItsPermissions) {
  TempDir dir;
  const std::string path = dir / "old.txt";
  TempDir::put(path, "a much longer previous content that must disappear");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(write_text_file(path, "short").ok());
  EXPECT_EQ(TempDir::get(path), "short");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WriteFile, FollowsASymbolicLinkToItsTarget) {
  TempDir dir;
  const std::string target = dir / "target.txt";
  const std::string link = dir / "link.txt";
  TempDir::put(target, "before");
  std::filesystem::create_symlink(target, link);
  ASSERT_TRUE(write_text_file(link, "after").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TempDir::get(target), "after");
  auto r = read_text_file(link);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), "after");
}

TEST(WriteFile, FailuresNameThePathAndTheCauseAndCreateNothing) {
  TempDir dir;
  const std::string in_missing_folder = dir / "no-such-folder/file.txt";
  auto r = write_text_file(in_missing_folder, "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Couldn't write " + in_missing_folder + ": No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));

  const std::string nul = std::string("a\0b.txt", 7);
  r = write_text_file(nul, "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Couldn't write " + nul + ": file name contained an unexpected NUL byte");

  r = write_text_file("/dev/full", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Couldn't write /dev/full: No space left on device (os error 28)");
}

TEST(WriteFile, ANewContentThatDoesNotFitLeavesTheOldFileWhole) {
  TempDir dir;
  SmallDisk disk(dir);
  if (!disk.mounted()) {
    const char* required = std::getenv("TESSALINE_PRIVILEGED_TESTS");
    if (required && std::string(required) == "1") FAIL() << "cannot mount a tmpfs (" << disk.why() << ")";
    GTEST_SKIP() << "NOT RUN: the full-disk test needs to mount a tmpfs, which was refused here (" << disk.why()
                 << "); run the native tests as root, as CI does";
  }

  const std::string path = disk / "notes.html";
  const std::string old = "<p>the words that were saved before</p>";
  ASSERT_TRUE(write_text_file(path, old).ok());
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  disk.fill();

  const std::string too_big(64 * 1024, 'x');
  auto r = write_text_file(path, too_big);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Couldn't write " + path + ": No space left on device (os error 28)");
  EXPECT_EQ(TempDir::get(path), old);

  // Within the space the file already has, replacing still works, shorter and as long.
  for (const std::string& text : {std::string("<p>shorter</p>"), old, std::string()}) {
    ASSERT_TRUE(write_text_file(path, text).ok()) << text;
    EXPECT_EQ(TempDir::get(path), text);
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WriteFile, AFileSizeLimitFailsTheWriteAndLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir / "limited.txt";
  const std::string old = "old content, shorter than the limit";
  TempDir::put(path, old);

  const std::string reported = reported_under_size_limit(1000, [&] {
    auto r = write_text_file(path, std::string(5000, 'y'));
    return r.ok() ? std::string("ok") : r.error();
  });
  EXPECT_EQ(reported, "Couldn't write " + path + ": File too large (os error 27)");
  EXPECT_EQ(TempDir::get(path), old);
}

}  // namespace

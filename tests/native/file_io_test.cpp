/*
 * Drives read_text_file and replace_file against real files in a fresh TempDir, and compares
 * contents, exact error texts and the state of the folder afterwards. Most replace tests take the
 * inode and the set of names first, write, then compare: a changed inode means a new file was
 * renamed in, the same inode means the old one was written in place, and an extra name means a
 * temporary file was left. Failures are provoked by a size limit, a refused rename, another user's
 * rights or a full disk. The cases that need root are left out or skipped without it.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "file_io.hpp"
#include "size_limited.hpp"
#include "small_disk.hpp"
#include "temp_dir.hpp"

namespace {

using tessaline::read_text_file;
using tessaline::replace_file;
using tessaline::ReplaceOptions;

// What is read must match byte for byte: the byte order mark stays, CRLF is not turned into LF,
// and an empty file is a success with an empty value. A NUL inside the content is accepted, unlike
// one in the path.
TEST(ReadFile, ReturnsTheBytesUnchanged) {
  TempDir dir;
  const struct {
    const char* name;
    // Held as std::string, not const char*, because the last row has a NUL in the middle: its
    // length of 3 is given so that the "b" after it is kept.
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

// Three files are invalid UTF-8 in different ways: E9 opens a three-byte sequence that never
// continues, C0 AF is an overlong form of "/", and ED A0 80 encodes the surrogate U+D800. A check
// of lead and continuation bytes alone would let the surrogate through.
TEST(ReadFile, FailuresNameThePathAndTheCause) {
  TempDir dir;
  TempDir::put(dir / "latin1.txt", "caf\xE9");
  TempDir::put(dir / "overlong.txt", "\xC0\xAF");
  TempDir::put(dir / "surrogate.txt", "\xED\xA0\x80");
  const std::string missing = dir / "missing.txt";
  const std::string folder = dir / "";
  // The length of 7 counts the NUL, so the path keeps its whole tail. Cut at the NUL, it would
  // name a file "a" and fail with another cause.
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

// One byte over the limit is reported as 51 MB, so the size shown is rounded up. Rounded down, the
// message would say that 50 MB is over a limit of 50 MB.
TEST(ReadFile, RefusesAFileBeyondTheLimitWithItsSize) {
  TempDir dir;
  const std::string path = dir / "huge.txt";
  TempDir::put(path, "");
  // A sparse file: as large as it says, without the disk space.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(tessaline::kMaxTextBytes) + 1), 0);
  auto r = read_text_file(path);
  ASSERT_FALSE(r.ok());
  // Refused as the opening it is, before a byte is read.
  EXPECT_EQ(r.error(), "Couldn't open " + path + ": the file is too large to open (51 MB; the limit is 50 MB).");
}

// Follows symbolic links, so for a link it describes the target. The result of the call is not
// looked at: for a path that does not exist the zeroed struct comes back, which is what `before`
// holds in the cases of new files.
struct stat stat_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

// Every name in the folder and the folders in it, relative to it.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    names.insert(std::filesystem::relative(e.path(), folder).string());
  }
  return names;
}

// Goes by the effective user, since that is what decides whether chown to another user and
// switching to one are permitted.
bool privileged() { return ::geteuid() == 0; }

// How a replace went: the new file renamed over the old, the old file written in place, or a new file.
enum class Went { renamed, in_place, created };

// The process's umask for as long as it lives, the one before given back whichever way a test ends.
class Umask {
 public:
  // umask() sets the new mask and returns the old one in the same call, so a single initializer
  // does both. The mask belongs to the whole process. Copying is deleted because a second
  // destructor would set the old mask again at some other time.
  explicit Umask(mode_t mask) : before_(::umask(mask)) {}
  ~Umask() { ::umask(before_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t before_;
};

TEST(Replace, KeepsWhatTheFileWasAndLeavesNothingBeside) {
  // Fixes the mode of new files whatever shell runs the test: a new file comes out as 0666 less
  // 022, which is 0644, and the draft's 0600 loses nothing to the mask.
  const Umask umask(022);
  const std::string old = "an older content, longer than the new one, that must be gone";
  struct Case {
    const char* name;
    // Makes what was there before in `dir`, and gives the path written.
    std::function<std::string(const TempDir& dir)> make;
    std::string bytes;
    ReplaceOptions options;
    // Decides what is asked of the inode below: changed for renamed, the same for in_place, not
    // compared for created.
    Went went;
    // The permission bits together with the set-ID bits, as left after the write; it is compared
    // under the mask 07777.
    unsigned mode;
    // Further names that must read the new content, and a link that must stay a link.
    std::vector<std::string> also;
    bool link;
    // Runs the write as the user kNobody, while the file itself is still made by root.
    bool as_nobody;
  };
  std::vector<Case> cases = {
      {"a plain file", [&](const TempDir& d) { TempDir::put(d / "a.html", old); return d / "a.html"; },
       "<p>new</p>", {}, Went::renamed, 0644, {}, false, false},
      {"a file emptied", [&](const TempDir& d) { TempDir::put(d / "a.txt", old); return d / "a.txt"; },
       "", {}, Went::renamed, 0644, {}, false, false},
      {"a file of mode 0640",
       [&](const TempDir& d) {
         // 0640 differs from the 0644 a new file gets under this umask, so the case passes only if
         // the old file's mode is carried over to its replacement.
         TempDir::put(d / "a.html", old);
         ::chmod((d / "a.html").c_str(), 0640);
         return d / "a.html";
       },
       "<p>new</p>", {}, Went::renamed, 0640, {}, false, false},
      {"a set-ID file",
       [&](const TempDir& d) {
         // 06750 is set-user-ID (04000) and set-group-ID (02000) on top of 0750.
         TempDir::put(d / "run", old);
         ::chmod((d / "run").c_str(), 06750);
         return d / "run";
       },
       "new", {}, Went::renamed, 06750, {}, false, false},
      {"a symbolic link, through another",
       [&](const TempDir& d) {
         // The chain is link.html to hop.html by an absolute path, then to real/target.html by a
         // relative one, which must be resolved from the folder of hop.html. The rename has to
         // land on the target: done on link.html, it would put a plain file where the link was and
         // leave the target with the old text.
         std::filesystem::create_directory(d / "real");
         TempDir::put(d / "real/target.html", old);
         std::filesystem::create_symlink("real/target.html", d / "hop.html");
         std::filesystem::create_symlink(d / "hop.html", d / "link.html");
         return d / "link.html";
       },
       "<p>new</p>", {}, Went::renamed, 0644, {"real/target.html", "hop.html"}, true, false},
      {"a file with two hard links",
       [&](const TempDir& d) {
         TempDir::put(d / "a.html", old);
         // A rename would give a.html a new inode and leave b.html with the old text, so this file
         // must be written in place. Its link count of 2 has to survive as well.
         std::filesystem::create_hard_link(d / "a.html", d / "b.html");
         return d / "a.html";
       },
       "<p>new</p>", {}, Went::in_place, 0644, {"b.html"}, false, false},
      {"a new file", [](const TempDir& d) { return d / "new.html"; }, "<p>new</p>", {}, Went::created, 0644, {}, false, false},
      {"a new draft", [](const TempDir& d) { return d / "new.draft"; }, "draft", {.new_file_mode = 0600},
       Went::created, 0600, {}, false, false},
      {"an existing file is not made private by the new-file mode",
       [&](const TempDir& d) { TempDir::put(d / "a.draft", old); return d / "a.draft"; }, "draft",
       {.new_file_mode = 0600}, Went::renamed, 0644, {}, false, false},
  };
  // These cases give files to kNobody or write as that user, and both need root.
  if (privileged()) {
    cases.push_back({"another user's set-ID file, written by root",
                     [&](const TempDir& d) {
                       TempDir::put(d / "theirs.html", old);
                       ::chown((d / "theirs.html").c_str(), kNobody, kNobody);
                       ::chmod((d / "theirs.html").c_str(), 06640);
                       return d / "theirs.html";
                     },
                     "<p>new</p>", {}, Went::renamed, 06640, {}, false, false});
    // Written by anyone but root, a file loses its set-ID bits: they must be put back after the bytes.
    cases.push_back({"a user's own set-ID file, written by that user",
                     [&](const TempDir& d) {
                       ::chmod((d / "").c_str(), 0777);
                       // The folder was opened to everyone just before, so that this user can put
                       // a new file beside the old one and rename it.
                       TempDir::put(d / "run", old);
                       ::chown((d / "run").c_str(), kNobody, kNobody);
                       ::chmod((d / "run").c_str(), 06750);
                       return d / "run";
                     },
                     "new", {}, Went::renamed, 06750, {}, false, true});
    // Only root may give a file away: renamed, the file would become nobody's own.
    cases.push_back({"root's file, written by a user who may write it",
                     [&](const TempDir& d) {
                       ::chmod((d / "").c_str(), 0777);
                       // The folder is open to everyone here too, so what forces the write in
                       // place is the file's owner and not the folder's rights.
                       TempDir::put(d / "shared.html", old);
                       ::chmod((d / "shared.html").c_str(), 0666);
                       return d / "shared.html";
                     },
                     "<p>new</p>", {}, Went::in_place, 0666, {}, false, true});
  } else {
    // Printed rather than skipped, because the other cases in the list still run.
    std::printf("NOT RUN: the cases of other users' files need root, as CI has\n");
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = c.make(dir);
    // Looked up before the write, which would create the file and make every case look like an
    // existing one.
    const bool existed = std::filesystem::exists(path);
    const struct stat before = stat_of(path);
    std::set<std::string> names = names_in(dir / "");
    // A new file is the one name the write may add; everything else in the folder must be as it
    // was.
    if (!existed) names.insert(std::filesystem::path(path).filename().string());

    // Gives text instead of a bool, so that a failure in either way of running it shows its
    // message in the assertion.
    const auto write = [&] {
      auto r = replace_file(path, c.bytes, c.options);
      return r.ok() ? std::string("ok") : r.error();
    };
    ASSERT_EQ(c.as_nobody ? reported_as_nobody(write) : write(), "ok");

    EXPECT_EQ(TempDir::get(path), c.bytes);
    for (const std::string& name : c.also) EXPECT_EQ(TempDir::get(dir / name), c.bytes) << name;
    EXPECT_EQ(names_in(dir / ""), names) << "a temporary file was left, or a name lost";
    EXPECT_EQ(std::filesystem::is_symlink(path), c.link);
    const struct stat after = stat_of(path);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    if (c.went != Went::created) {
      // Both sides must agree: the inode is unchanged exactly when the write was in place. A
      // replacement is made while the old file still exists, so the two cannot share a number.
      EXPECT_EQ(after.st_ino == before.st_ino, c.went == Went::in_place) << "inode " << before.st_ino;
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
      EXPECT_EQ(after.st_nlink, before.st_nlink);
    }
  }
}

TEST(Replace, DevicesAndPipesTakeTheBytesAsTheyAre) {
  TempDir dir;
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The reader is opened first and without blocking: opening a pipe for writing alone waits until
  // someone has it open for reading. The bytes then rest in the pipe's buffer, so one thread can
  // write and read in turn.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(replace_file(pipe, "through the pipe").ok());
  char buf[64] = {};
  // A failed read gives -1, which is raised to 0 and so compares as an empty string; cast as it
  // is, it would become an enormous length.
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(0, ::read(reader, buf, sizeof buf)))),
            "through the pipe");
  ::close(reader);
  // A rename would have put a regular file where the pipe was.
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  EXPECT_EQ(names_in(dir / ""), std::set<std::string>{"pipe"});
}

TEST(Replace, FailuresNameThePathAndTheCauseAndCreateNothing) {
  TempDir dir;
  const std::string in_missing_folder = dir / "no-such-folder/file.txt";
  std::filesystem::create_directory(dir / "folder.html");
  // Gives the folder something to lose: the list of names at the end shows that it was not
  // replaced.
  TempDir::put(dir / "folder.html/inside", "");
  const std::string nul = std::string("a\0b.txt", 7);
  const struct {
    std::string path;
    std::string cause;
  } cases[] = {
      {in_missing_folder, "No such file or directory (os error 2)"},
      {dir / "folder.html", "Is a directory (os error 21)"},
      {nul, "file name contained an unexpected NUL byte"},
      {"/dev/full", "No space left on device (os error 28)"},
  };
  // /dev/full can be opened but answers each write with "no space", so that row fails at the bytes
  // and not at the path.
  for (const auto& c : cases) {
    auto r = replace_file(c.path, "x");
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), "Couldn't write " + c.path + ": " + c.cause);
  }
  EXPECT_EQ(names_in(dir / ""), (std::set<std::string>{"folder.html", "folder.html/inside"}));
}

// What a failed write leaves: the old file as it was, the same file (no new one renamed in), and no
// temporary file beside it.
TEST(Replace, AFailedWriteLeavesTheOldFileWholeAndNothingBeside) {
  // The limit of 1000 bytes used below lies between the two contents: the old one has 35 bytes and
  // fits, the new one has 5000 and is cut off on the way.
  const std::string old = "old content, shorter than the limit";
  const std::string too_long(5000, 'y');
  using Restricted = std::function<std::string(std::function<std::string()>)>;
  // A Restricted takes the write, runs it with one thing forbidden and returns the text it
  // reported, so the loop can treat a size limit and a refused rename alike.
  const Restricted size_limit = [](auto write) { return reported_under_size_limit(1000, write); };
  const Restricted no_rename = [](auto write) { return reported_without_rename(write); };
  struct Case {
    const char* name;
    bool hard_linked;
    Restricted restricted;
    std::string cause;
  };
  std::vector<Case> cases = {
      {"a file-size limit", false, size_limit, "File too large (os error 27)"},
      {"a file-size limit, in place", true, size_limit, "File too large (os error 27)"},
      // The new content is all written before the rename: what the old file holds until then shows
      // what a crash at that moment would leave.
      {"a rename refused", false, no_rename, "Operation not permitted (os error 1)"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "sub/notes.txt";
    std::filesystem::create_directory(dir / "sub");
    TempDir::put(path, old);
    // The second name sends the write down the in-place path, where the old content itself is at
    // stake and not just a temporary file.
    if (c.hard_linked) std::filesystem::create_hard_link(path, dir / "sub/other.txt");
    const struct stat before = stat_of(path);
    const std::set<std::string> names = names_in(dir / "sub");

    const std::string reported = c.restricted([&] {
      auto r = replace_file(path, too_long);
      return r.ok() ? std::string("ok") : r.error();
    });
    EXPECT_EQ(reported, "Couldn't write " + path + ": " + c.cause);
    EXPECT_EQ(TempDir::get(path), old);
    // The same inode shows that the old file itself is still there, not a copy of it put back
    // under its name.
    EXPECT_EQ(stat_of(path).st_ino, before.st_ino);
    EXPECT_EQ(names_in(dir / "sub"), names);
  }
}

// A file the writer may change in a folder the writer may not add to is written in place: no
// new file can stand beside it, and a save that fails there would leave the writer no way to keep
// the work.
TEST(Replace, AFileInAFolderTheWriterMayNotAddToIsWrittenInPlace) {
  if (!privileged()) GTEST_SKIP() << "NOT RUN: needs root, to write as another user";
  TempDir dir;
  const std::string path = dir / "sub/notes.txt";
  std::filesystem::create_directory(dir / "sub");
  // The file is given to kNobody next, while "sub" stays root's. The 0755 on the outer folder lets
  // that user pass through to the file without being able to add anything there.
  TempDir::put(path, "old content");
  ::chmod((dir / "").c_str(), 0755);
  ::chown(path.c_str(), kNobody, kNobody);
  const struct stat before = stat_of(path);
  const std::set<std::string> names = names_in(dir / "sub");
  const std::string reported = reported_as_nobody([&] {
    auto r = replace_file(path, "new content, longer than the old");
    return r.ok() ? std::string("ok") : r.error();
  });
  EXPECT_EQ(reported, "ok");
  EXPECT_EQ(TempDir::get(path), "new content, longer than the old");
  // The unchanged inode proves the write in place; a renamed file could have held the same
  // content.
  EXPECT_EQ(stat_of(path).st_ino, before.st_ino);
  EXPECT_EQ(names_in(dir / "sub"), names);
}

TEST(Replace, ANewContentThatDoesNotFitLeavesTheOldFileWhole) {
  TempDir dir;
  SmallDisk disk(dir);
  if (!disk.mounted()) {
    // With this variable set to 1 a refused mount is a failure, so a run that is meant to have the
    // rights cannot pass by skipping the test.
    const char* required = std::getenv("TESSALINE_PRIVILEGED_TESTS");
    if (required && std::string(required) == "1") FAIL() << "cannot mount a tmpfs (" << disk.why() << ")";
    GTEST_SKIP() << "NOT RUN: the full-disk test needs to mount a tmpfs, which was refused here (" << disk.why()
                 << "); run the native tests as root, as CI does";
  }

  const std::string old = "<p>the words that were saved before</p>";
  const std::string plain = disk / "notes.html";
  const std::string linked = disk / "linked.html";
  // The two files stand for the two ways of writing: "plain" is replaced by a rename, while
  // "linked" gets its second name below and is then written in place.
  for (const std::string& path : {plain, linked}) {
    ASSERT_TRUE(replace_file(path, old).ok());
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  }
  ASSERT_EQ(::link(linked.c_str(), (disk / "other-name.html").c_str()), 0);
  disk.fill();
  // Listed after the fill, so that whatever the fill adds is in both lists.
  const std::set<std::string> names = names_in(disk / "");

  const std::string too_big(64 * 1024, 'x');
  for (const std::string& path : {plain, linked}) {
    auto r = replace_file(path, too_big);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), "Couldn't write " + path + ": No space left on device (os error 28)");
    EXPECT_EQ(TempDir::get(path), old) << path;
  }
  EXPECT_EQ(names_in(disk / ""), names) << "a temporary file was left";

  // Written in place, a file with other names still takes any content within the space it has.
  for (const std::string& text : {std::string("<p>shorter</p>"), old, std::string()}) {
    // The disk is still full. None of the three texts is longer than the first one saved, and the
    // second grows the file back to that length after a shorter one. Reading through the other
    // name shows that both still share one file.
    ASSERT_TRUE(replace_file(linked, text).ok()) << text;
    EXPECT_EQ(TempDir::get(disk / "other-name.html"), text);
  }
  // The mode set at the start has outlasted the failed write and the three in place.
  EXPECT_EQ(stat_of(linked).st_mode & 0777, 0640u);
}

}  // namespace

// read_bytes and write_bytes: binary files over the bridge as base64, written whole or not at all.
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "commands.hpp"
#include "file_io.hpp"
#include "size_limited.hpp"
#include "small_disk.hpp"
#include "temp_dir.hpp"

namespace {

using json = nlohmann::ordered_json;
using tessaline::invoke_command;

// Takes its length from the string, not from a terminator, so zero bytes are encoded too. GLib
// allocates the text, which is copied into the result before it is freed.
std::string base64(const std::string& bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// The names in a folder: a write that failed or succeeded leaves no file of its own behind.
std::set<std::string> names_in(const std::string& folder) {
  // A directory is listed in no set order, so the names go into a set, which compares the same
  // whatever the order. Links are listed under their own names, even ones that lead nowhere.
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

std::string all_byte_values() {
  std::string s;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int i = 0; i < 256; i++) s.push_back(static_cast<char>(i));
  return s;
}

TEST(Bytes, WriteThenReadGivesTheSameBytes) {
  TempDir dir;
  // The first four lengths, 0 to 3, cover every remainder of base64's three-byte groups: "a" gives
  // YQ==, "ab" gives YWI=, "abc" gives YWJj. The explicit 10 keeps the two zero bytes that would
  // otherwise end the literal. The large case is 3145729 bytes, one past a multiple of three, so
  // it ends in padding as well.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty.bin", ""},
      {"one.bin", "a"},  // two padding characters
      {"two.bin", "ab"},  // one
      {"three.bin", "abc"},  // none
      {"every-byte.bin", all_byte_values()},
      {"not-utf8.docx", std::string("PK\x03\x04\xff\xfe\x00\x00\xc0\xaf", 10)},
      {"large.odt", std::string(3 * 1024 * 1024 + 1, '\x9c')},
  };
  for (const auto& c : cases) {
    const std::string path = dir / c.name;
    auto w = invoke_command("write_bytes", json{{"path", path}, {"base64", base64(c.bytes)}});
    ASSERT_TRUE(w.ok()) << c.name << ": " << w.error();
    EXPECT_TRUE(w.value().is_null());
    // The disk is checked apart from read_bytes, so a mistake made alike in writing and reading
    // cannot cancel itself out.
    EXPECT_EQ(TempDir::get(path), c.bytes) << c.name;
    auto r = invoke_command("read_bytes", json{{"path", path}});
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r.value(), base64(c.bytes)) << c.name;
  }
  std::set<std::string> want;
  for (const auto& c : cases) want.insert(c.name);
  // Exactly the written names may be there; a temporary file left by any of the writes would show
  // as an extra one.
  EXPECT_EQ(names_in(dir / ""), want);
}

TEST(Bytes, ArgumentsAreCheckedInOrderBeforeAnythingIsTouched) {
  TempDir dir;
  const std::string path = dir / "untouched.docx";
  // The order shows where two things could be reported: with only base64 given, the missing path
  // is named. A key the command does not know, such as contents, does not stand in for base64, and
  // a value of the wrong type is told apart from a missing one.
  const struct {
    const char* command;
    json args;
    std::string error;
  } cases[] = {
      {"read_bytes", json::object(),
       "invalid args `path` for command `read_bytes`: command read_bytes missing required key path"},
      {"read_bytes", json{{"path", 1}},
       "invalid args `path` for command `read_bytes`: invalid type: integer `1`, expected a string"},
      {"write_bytes", json{{"base64", ""}},
       "invalid args `path` for command `write_bytes`: command write_bytes missing required key path"},
      {"write_bytes", json{{"path", path}},
       "invalid args `base64` for command `write_bytes`: command write_bytes missing required key base64"},
      {"write_bytes", json{{"path", path}, {"contents", "QQ=="}},
       "invalid args `base64` for command `write_bytes`: command write_bytes missing required key base64"},
      {"write_bytes", json{{"path", path}, {"base64", json::array()}},
       "invalid args `base64` for command `write_bytes`: invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = invoke_command(c.command, c.args);
    ASSERT_FALSE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.error(), c.error);
  }
  // Two cases carry a usable path but no usable data, so a file opened before all arguments were
  // checked would be found here.
  EXPECT_TRUE(names_in(dir / "").empty());
}

TEST(Bytes, TextThatIsNotBase64FailsAndLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir / "sermon.docx";
  const std::string old = "the document as it was";
  TempDir::put(path, old);
  // Each text breaks one strict rule: a length that is no multiple of four (QUJ, QUJDR), padding
  // too early or too long (QU=D, Q===, ====), data after padding, white space, the URL alphabet's
  // - and _, or a character outside ASCII. A lenient decoder, as g_base64_decode is with foreign
  // characters, would accept some of them and write wrong content.
  for (const char* text : {"QUJ", "QUJDR", "QU=D", "Q===", "====", "QQ==QQ==", "QUJD\n", "QU JD", "QUJ-", "QUJ_",
                           "QUJDé==="}) {
    auto r = invoke_command("write_bytes", json{{"path", path}, {"base64", text}});
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), "Couldn't write " + path + ": the data is not valid base64") << text;
  }
  // Checked once after all the refusals, since a single write that got through would have changed
  // the content.
  EXPECT_EQ(TempDir::get(path), old);
  EXPECT_EQ(names_in(dir / ""), std::set<std::string>{"sermon.docx"});
}

TEST(Bytes, ReplacingKeepsPermissionsAndFollowsLinks) {
  TempDir dir;
  const std::string file = dir / "kept.odt";
  TempDir::put(file, "a longer previous content than the new one");
  // 0640 differs from the 0644 a new file gets under the common umask 022, so permissions that
  // were not carried over would show.
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(invoke_command("write_bytes", json{{"path", file}, {"base64", base64("new")}}).ok());
  EXPECT_EQ(TempDir::get(file), "new");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type from st_mode and keeps the permission bits with setuid, setgid
  // and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link, relative and through a second link, is followed: the links stay, the target is replaced.
  const std::string target = dir / "target.docx";
  TempDir::put(target, "before");
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  // A bare name in a link is resolved from the link's own folder, not from the working directory,
  // so the writer has to do the same.
  std::filesystem::create_symlink("target.docx", dir / "first-link.docx");
  std::filesystem::create_symlink(dir / "first-link.docx", dir / "second-link.docx");
  ASSERT_TRUE(invoke_command("write_bytes", json{{"path", dir / "second-link.docx"}, {"base64", base64("after")}}).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "first-link.docx"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "second-link.docx"));
  EXPECT_EQ(TempDir::get(target), "after");
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A link to a file not there yet makes that file.
  std::filesystem::create_symlink(dir / "made.docx", dir / "dangling.docx");
  ASSERT_TRUE(invoke_command("write_bytes", json{{"path", dir / "dangling.docx"}, {"base64", base64("x")}}).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.docx"));
  EXPECT_EQ(TempDir::get(dir / "made.docx"), "x");

  // A new file has the permissions any new file gets.
  const mode_t old_mask = umask(027);
  // Empty base64 is valid and makes an empty file. With the mask at 027 a new file's 0666 becomes
  // 0640, which a fixed mode or the private 0600 of a temporary file would not match.
  ASSERT_TRUE(invoke_command("write_bytes", json{{"path", dir / "new.docx"}, {"base64", ""}}).ok());
  // The mask belongs to the whole process, so it is put back before later tests make files.
  umask(old_mask);
  ASSERT_EQ(stat((dir / "new.docx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_size, 0);

  EXPECT_EQ(names_in(dir / ""), (std::set<std::string>{"kept.odt", "target.docx", "first-link.docx", "second-link.docx",
                                                        "dangling.docx", "made.docx", "new.docx"}));
}

TEST(Bytes, FailuresNameThePathAndTheCauseAndCreateNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  TempDir::put(dir / "huge.docx", "");
  // Growing the file by truncate writes no data, so going past the limit is cheap. One byte over
  // is reported as 257 MB, which shows that the size is rounded up and never reads as equal to the
  // limit.
  ASSERT_EQ(truncate((dir / "huge.docx").c_str(), static_cast<off_t>(tessaline::kMaxReadBytes) + 1), 0);
  // The length 8 counts the zero byte; without it the string would end after "a" and name an
  // ordinary file.
  const std::string nul = std::string("a\0b.docx", 8);
  // The two links point at each other, so following either never reaches a file and the system
  // gives up with error 40.
  std::filesystem::create_symlink("loop-b", dir / "loop-a");
  std::filesystem::create_symlink("loop-a", dir / "loop-b");
  const struct {
    const char* command;
    std::string path;
    std::string error;
  } cases[] = {
      {"read_bytes", dir / "missing.docx", "Couldn't read " + (dir / "missing.docx") + ": No such file or directory (os error 2)"},
      {"read_bytes", dir / "folder", "Couldn't read " + (dir / "folder") + ": Is a directory (os error 21)"},
      {"read_bytes", dir / "huge.docx",
       "Couldn't open " + (dir / "huge.docx") + ": the file is too large to open (257 MB; the limit is 256 MB)."},
      {"read_bytes", nul, "Couldn't read " + nul + ": file name contained an unexpected NUL byte"},
      {"write_bytes", dir / "no-such-folder/x.docx",
       "Couldn't write " + (dir / "no-such-folder/x.docx") + ": No such file or directory (os error 2)"},
      {"write_bytes", dir / "folder", "Couldn't write " + (dir / "folder") + ": Is a directory (os error 21)"},
      {"write_bytes", nul, "Couldn't write " + nul + ": file name contained an unexpected NUL byte"},
      {"write_bytes", dir / "loop-a",
       "Couldn't write " + (dir / "loop-a") + ": Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& c : cases) {
    // The command is a C string, so one side is made a std::string to compare the text and not the
    // pointers.
    const json args = c.command == std::string("read_bytes") ? json{{"path", c.path}} : json{{"path", c.path}, {"base64", "QQ=="}};
    auto r = invoke_command(c.command, args);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.error);
  }
  // Only what the test set up remains: no file for a failed write, and both links of the loop
  // still in place.
  EXPECT_EQ(names_in(dir / ""), (std::set<std::string>{"folder", "huge.docx", "loop-a", "loop-b"}));
  EXPECT_TRUE(names_in(dir / "folder").empty());

  // Devices are written as they are, not replaced.
  auto r = invoke_command("write_bytes", json{{"path", "/dev/full"}, {"base64", "QQ=="}});
  ASSERT_FALSE(r.ok());
  // Every write to /dev/full fails for lack of space, so this error shows that the data went to
  // the device itself.
  EXPECT_EQ(r.error(), "Couldn't write /dev/full: No space left on device (os error 28)");
  EXPECT_TRUE(invoke_command("write_bytes", json{{"path", "/dev/null"}, {"base64", "QQ=="}}).ok());
}

TEST(Bytes, AWriteThatFailsPartWayLeavesTheOldFileWholeAndNothingBehind) {
  TempDir dir;
  SmallDisk disk(dir);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.why() << "); needs root";
  const std::string path = disk / "sermon.docx";
  const std::string old = "the exported document from before";
  TempDir::put(path, old);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // The old file and its mode have to be in place before this, as there is no room for them
  // afterwards.
  disk.fill();
  // Listed after the filling, so anything that leaves on the disk counts as already there and only
  // the write's own leftovers can differ.
  const auto before = names_in(disk / "");

  auto r = invoke_command("write_bytes", json{{"path", path}, {"base64", base64(std::string(64 * 1024, 'x'))}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Couldn't write " + path + ": No space left on device (os error 28)");
  EXPECT_EQ(TempDir::get(path), old);
  EXPECT_EQ(names_in(disk / ""), before);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Bytes, AFileSizeLimitFailsTheWriteAndLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir / "limited.odt";
  const std::string old = "old content, shorter than the limit";
  TempDir::put(path, old);

  // The 5000 decoded bytes pass the limit of 1000 while the old content stays well below it, so
  // only the new data can fail. The lambda turns the outcome into text, the form in which it is
  // reported back.
  const std::string reported = reported_under_size_limit(1000, [&] {
    auto r = invoke_command("write_bytes", json{{"path", path}, {"base64", base64(std::string(5000, 'y'))}});
    return r.ok() ? std::string("ok") : r.error();
  });
  EXPECT_EQ(reported, "Couldn't write " + path + ": File too large (os error 27)");
  EXPECT_EQ(TempDir::get(path), old);
  EXPECT_EQ(names_in(dir / ""), std::set<std::string>{"limited.odt"});
}

TEST(PaperSize, TheLocalesPaperAsTheExportersNameIt) {
  const struct {
    const char* gtk;
    const char* paper;
  } cases[] = {
      {"iso_a4", "a4"}, {"na_letter", "letter"}, {"na_legal", "letter"}, {"iso_a5", "a4"}, {"jis_b5", "a4"}, {"", "a4"},
  };
  // Both North American sizes come out as letter; the other names, the empty one included, fall to
  // a4.
  for (const auto& c : cases) EXPECT_EQ(tessaline::paper_for(c.gtk), c.paper) << c.gtk;
  auto r = invoke_command("paper_size", json::object());
  ASSERT_TRUE(r.ok());
  // GTK's default depends on the locale the tests run in, so the answer is compared with the same
  // mapping of that default and not with a fixed name.
  EXPECT_EQ(r.value(), tessaline::paper_for(gtk_paper_size_get_default()));
}

}  // namespace

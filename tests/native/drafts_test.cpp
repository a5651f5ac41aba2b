/*
 * Follows a window's unsaved document to disk and back, and checks the window settings file as
 * well. A DraftKeeper passes its writes to a CommandWorker, so the tests call flush() before they
 * look at last_error() or at the folder. A lock file beside each draft marks it as owned, and
 * claim_unowned() hands out the drafts whose owner is gone to a starting window. The recovery text
 * is then worked out from a draft's time, path and file stamp.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_worker.hpp"
#include "drafts.hpp"
#include "recovery.hpp"
#include "settings.hpp"
#include "temp_dir.hpp"

namespace {

using namespace tessaline;

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type. If
// stat fails the zeroed struct gives 0, which matches none of the modes expected here.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Counts entries of every kind, directories included, but does not descend into them. A missing
// folder makes the iterator throw.
std::size_t files_in(const std::string& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

const std::string kDocument = R"({"kind":"html","content":"<p>Unsaved \u00e9 words</p>","path":"/x/a.html","dirty":true})";

TEST(Drafts, ADraftIsWholeAndPrivateAndReplacesTheLastWithNothingBeside) {
  TempDir dir;
  const std::string folder = dir / "drafts";
  CommandWorker worker;
  DraftKeeper keeper(worker, folder);
  // Six is the length of ".draft": the lock shares the draft's stem, so a.draft goes with a.lock.
  const std::string lock = keeper.file().substr(0, keeper.file().size() - 6) + ".lock";
  const std::string longer = R"({"kind":"html","content":"<p>A much longer second copy of the words</p>","dirty":true})";
  // Two writes go out with no wait between them; after the flush the file must hold the second
  // one, with time 2.
  keeper.write(kDocument, "/x/a.html", 1);
  keeper.write(longer, std::nullopt, 2);
  // No main loop runs here: waiting for the draft needs none.
  keeper.flush();
  ASSERT_TRUE(keeper.last_error().empty()) << keeper.last_error();
  const auto draft = read_draft(keeper.file());
  ASSERT_TRUE(draft.ok()) << draft.error();
  EXPECT_EQ(draft.value().document, longer);
  EXPECT_EQ(draft.value().time_us, 2);
  EXPECT_EQ(mode_of(keeper.file()), 0600u);
  EXPECT_EQ(files_in(folder), 2u) << "the draft and its lock, no temporary file beside them";

  // A draft that cannot be written says why (the cause the status bar gives after "Unsaved changes
  // can't be kept as a draft: "), and leaves nothing behind either.
  keeper.clean(std::nullopt, false);
  // The removal has to finish before the next line, which needs the draft's path free to put a
  // directory there.
  keeper.flush();
  std::filesystem::create_directory(keeper.file());
  keeper.write(kDocument, std::nullopt, 3);
  keeper.flush();
  EXPECT_EQ(keeper.last_error(), "Is a directory (os error 21)");
  // The two entries are now the directory standing in the draft's place and the lock, so the
  // failed write left no temporary file.
  EXPECT_EQ(files_in(folder), 2u);
  EXPECT_TRUE(std::filesystem::exists(lock));
}

TEST(Drafts, ADraftReadsBackAsWrittenAndADamagedOneSaysWhy) {
  TempDir dir;
  const std::string file = dir / "a.draft";
  TempDir::put(file, draft_text(kDocument, "/x/a.html", 1234567890123456, FileStamp{42, 99}));
  const auto draft = read_draft(file);
  ASSERT_TRUE(draft.ok()) << draft.error();
  EXPECT_EQ(draft.value().document, kDocument);
  EXPECT_EQ(draft.value().path, std::optional<std::string>("/x/a.html"));
  EXPECT_EQ(draft.value().time_us, 1234567890123456);
  EXPECT_EQ(draft.value().base, std::optional<FileStamp>(FileStamp{42, 99}));

  // A draft is a header line of JSON, a newline, then the document. The third row has a good
  // header and a document that breaks off; the last is well formed but carries a version this
  // reader refuses.
  const struct {
    const char* bytes;
    const char* why;
  } cases[] = {{"", "incomplete"},
               {"not json\n{}", "not a draft"},
               {R"({"format":"tessaline-draft","version":1,"time":1})" "\n{\"content\":", "damaged"},
               {R"({"format":"tessaline-draft","version":9,"time":1})" "\n{}", "newer version"}};
  for (const auto& c : cases) {
    TempDir::put(file, c.bytes);
    const auto bad = read_draft(file);
    ASSERT_FALSE(bad.ok()) << c.bytes;
    EXPECT_NE(bad.error().find(c.why), std::string::npos) << bad.error();
  }
}

TEST(Drafts, ALockBelongsToOneOwnerAndGoesWithItsProcess) {
  TempDir dir;
  const std::string draft = dir / "a.draft";
  {
    // The optional holds the lock for as long as it lives, so the end of this block is what lets
    // it go.
    auto mine = DraftLock::take(draft);
    ASSERT_TRUE(mine.has_value());
    EXPECT_FALSE(DraftLock::take(draft).has_value()) << "a second owner while the first holds it";
  }
  // The temporary is destroyed at the end of this statement, which frees the lock again for the
  // child process below.
  EXPECT_TRUE(DraftLock::take(draft).has_value()) << "free once its owner let go";

  // A process that takes the lock and dies without letting go: the system drops the lock.
  int ready[2];
  // The child reports over this pipe whether it got the lock. Without that signal the parent could
  // try first and take the lock itself.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  // The child must never return into the test runner, or the remaining tests would run twice. It
  // waits in pause() with the lock held until it is killed.
  if (child == 0) {
    auto lock = DraftLock::take(draft);
    const char c = lock ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has tried for the lock, so the next check cannot run too early.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_FALSE(DraftLock::take(draft).has_value()) << "another process owns it";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // waitpid has returned by now, so the child has really ended and is not merely signalled.
  EXPECT_TRUE(DraftLock::take(draft).has_value()) << "its owner was killed";
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(Drafts, OnlyDraftsNoWindowOwnsAreClaimedNewestFirstAndUnreadableOnesAreNamedAndLeft) {
  TempDir dir;
  const std::string folder = dir / "drafts";
  CommandWorker worker;
  // A window still running: its draft is its own.
  DraftKeeper running(worker, folder);
  // This draft has the latest time of the three, so its absence from the claimed list comes from
  // its owner and not from its age.
  running.write(kDocument, "/x/a.html", 3'000'000);
  running.flush();
  ASSERT_TRUE(running.last_error().empty()) << running.last_error();
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(running.file()), 0600u);
  // Windows that ended with unsaved changes, an older and a newer one.
  std::string older, newer;
  // Each keeper is destroyed at the end of its turn without clean(), which leaves its draft on
  // disk with no owner. The older one is written first, so the newest-first result cannot be
  // mistaken for an oldest-first order of creation.
  for (auto [time, file] : {std::pair{1'000'000, &older}, std::pair{2'000'000, &newer}}) {
    DraftKeeper ended(worker, folder);
    ended.write(kDocument, std::nullopt, time);
    ended.flush();
    *file = ended.file();
  }
  const std::string broken = folder + "/broken.draft";
  TempDir::put(broken, "garbage");

  Unowned found = claim_unowned(folder);
  // The count is asserted because the lines below index into the list.
  ASSERT_EQ(found.drafts.size(), 2u);
  EXPECT_EQ(found.drafts[0].draft.file, newer);
  EXPECT_EQ(found.drafts[1].draft.file, older);
  ASSERT_EQ(found.unreadable.size(), 1u);
  EXPECT_NE(found.unreadable[0].find(broken), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(broken)) << "an unreadable draft stays where it is";
  // Claimed now: a second look, as another starting window would take, finds none of them.
  EXPECT_TRUE(claim_unowned(folder).drafts.empty());
  // Claiming by file name is refused too while the first claim stands.
  EXPECT_FALSE(claim_draft(newer).ok());

  // Adopted by a window and then saved there: the draft goes, the lock file with it.
  DraftKeeper* adopted = new DraftKeeper(worker, folder, std::move(found.drafts[0]));
  adopted->clean("/nowhere", true);
  delete adopted;
  EXPECT_FALSE(std::filesystem::exists(newer));
  EXPECT_FALSE(std::filesystem::exists(newer.substr(0, newer.size() - 6) + ".lock"));
  EXPECT_TRUE(std::filesystem::exists(running.file()));
}

TEST(Drafts, TheRecoveryNoticeGivesTheTimeAndSaysWhenTheFileChangedOnDisk) {
  TempDir dir;
  const std::string path = dir / "sermon.html";
  TempDir::put(path, "<p>as saved</p>");
  Draft draft;
  draft.path = path;
  // The stamp is taken while the file still has its saved text, and is what a later look at the
  // file is compared with.
  draft.base = stamp_of(path);
  // Built in local time, as the notice shows it, so the expected 09:05 holds in whatever time zone
  // the test runs.
  g_autoptr(GDateTime) at = g_date_time_new_local(2026, 3, 4, 9, 5, 0);
  draft.time_us = g_date_time_to_unix(at) * G_USEC_PER_SEC;
  const gint64 same_day = draft.time_us + gint64{3600} * G_USEC_PER_SEC;
  // The factor is widened first because seven days are 604,800 seconds, or 604,800,000,000
  // microseconds, far beyond a 32-bit int.
  const gint64 next_week = draft.time_us + gint64{7 * 24 * 3600} * G_USEC_PER_SEC;
  EXPECT_EQ(recovery_text(draft, same_day), "Recovered unsaved changes from 09:05.");
  EXPECT_EQ(recovery_text(draft, next_week), "Recovered unsaved changes from 2026-03-04 09:05.");
  // Rewriting the file leaves draft.base describing the earlier one, which is what adds the second
  // sentence to the notice.
  TempDir::put(path, "<p>changed by another program</p>");
  EXPECT_EQ(recovery_text(draft, same_day),
            "Recovered unsaved changes from 09:05. sermon.html changed on disk since; saving replaces it.");
}

TEST(Settings, KeptValuesComeBackAndABrokenFileGivesTheDefaults) {
  TempDir dir;
  const std::string file = dir / "config/tessaline/settings.ini";
  WindowSettings kept;
  kept.width = 1111;
  kept.height = 777;
  kept.maximized = true;
  kept.panel = false;
  kept.spelling = std::vector<std::string>{"en_GB", "es_ES"};
  ASSERT_TRUE(save_settings(file, kept).ok());
  const WindowSettings back = load_settings(file);
  EXPECT_EQ(back.width, 1111);
  EXPECT_EQ(back.height, 777);
  EXPECT_TRUE(back.maximized);
  EXPECT_EQ(back.panel, std::optional<bool>(false));
  EXPECT_EQ(back.spelling, kept.spelling);

  // The first text cannot be parsed at all. The second is a proper key file whose values are
  // unusable: a word for the width, a negative height, and a maximized that is neither true nor
  // false.
  for (const char* bytes : {"\x01\x02 not a key file [", "[window]\nwidth=huge\nheight=-4\nmaximized=perhaps\n"}) {
    TempDir::put(file, bytes);
    const WindowSettings none = load_settings(file);
    EXPECT_EQ(none.width, 0) << bytes;
    EXPECT_EQ(none.height, 0);
    EXPECT_FALSE(none.maximized);
    // Panel and spelling are optional, so a value that was never kept stays distinct from a panel
    // kept as false.
    EXPECT_FALSE(none.panel.has_value());
    EXPECT_FALSE(none.spelling.has_value());
  }
  EXPECT_EQ(load_settings(dir / "missing.ini").width, 0);
}

}  // namespace

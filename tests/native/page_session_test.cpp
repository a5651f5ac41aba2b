/*
 * These tests pin down the texts a PageSession gives its user: the name of the open document, the
 * message after the page is lost, and ages in words. Each session is built on a null pointer, so
 * only its bookkeeping is exercised. Calls build on each other within a test: note_change, keep
 * and page_lost leave state that the next restart_text reads.
 */
#include <gtest/gtest.h>

#include <string>

#include "page_session.hpp"

namespace {

using tessaline::PageSession;

TEST(PageSession, NamesTheDocumentByTheLastPartOfItsPath) {
  PageSession session(nullptr);
  EXPECT_EQ(session.name(), "Untitled");
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"/home/ann/notes.txt", "notes.txt"}, {"C:\\docs\\sermon.html", "sermon.html"},
               {"/a\\b/c\\d.htm", "d.htm"}, {"plain", "plain"}, {"/folder/", ""}};
  for (const auto& c : cases) {
    // Both slash kinds separate parts, even mixed: "/a\b/c\d.htm" gives "d.htm". A path ending in
    // a slash gives an empty name, not "Untitled".
    session.set_mark(true, c.path);
    EXPECT_EQ(session.name(), c.name) << c.path;
  }
  session.set_mark(false, std::nullopt);
  EXPECT_EQ(session.name(), "Untitled");
}

TEST(PageSession, TheRestartSaysWhetherTheCopyWasUpToDate) {
  const std::string restarted = "It stopped unexpectedly and has been started again. ";
  PageSession session(nullptr);
  EXPECT_EQ(session.document(), "null");
  session.page_lost();
  EXPECT_EQ(session.restart_text(), restarted + "Nothing was lost: the document is as it was.");

  // With a change noted and no copy ever kept, there is nothing to go back to.
  session.note_change();
  session.page_lost();
  EXPECT_EQ(session.restart_text(), restarted + "The changes made before that could not be kept.");

  session.keep(R"({"kind":"html","content":"<p>x</p>"})");
  session.page_lost();
  EXPECT_EQ(session.restart_text(), restarted + "Nothing was lost: the document is as it was.");
  EXPECT_EQ(session.document(), R"({"kind":"html","content":"<p>x</p>"})");

  // This change is newer than the kept copy, so the message gives the copy's age; an age near zero
  // still reads "1 second".
  session.note_change();
  session.page_lost();
  EXPECT_EQ(session.restart_text(),
            restarted + "The document is back as it was 1 second before; what was changed after that could not be kept.");
}

TEST(PageSession, AgesInWords) {
  const struct {
    gint64 seconds;
    const char* words;
  } cases[] = {{0, "1 second"}, {1, "1 second"}, {2, "2 seconds"}, {119, "119 seconds"}, {120, "2 minutes"},
               {3599, "59 minutes"}};
  // Seconds run up to 119 and minutes start at 120. Minutes round down: 3599 seconds is 59
  // minutes.
  for (const auto& c : cases) EXPECT_EQ(tessaline::age_in_words(c.seconds * G_USEC_PER_SEC), c.words) << c.seconds;
}

}  // namespace

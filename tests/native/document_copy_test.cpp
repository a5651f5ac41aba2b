#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "document_copy.hpp"

namespace {

using tessaline::DocumentCopy;

TEST(DocumentCopy, NamesTheDocumentByTheLastPartOfItsPath) {
  DocumentCopy copy;
  EXPECT_EQ(copy.name(), "Untitled");
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"/home/ann/notes.txt", "notes.txt"}, {"C:\\docs\\sermon.html", "sermon.html"},
               {"/a\\b/c\\d.htm", "d.htm"}, {"plain", "plain"}, {"/folder/", ""}};
  for (const auto& c : cases) {
    copy.set_mark(true, c.path);
    EXPECT_EQ(copy.name(), c.name) << c.path;
  }
  copy.set_mark(false, std::nullopt);
  EXPECT_EQ(copy.name(), "Untitled");
}

TEST(DocumentCopy, TheRestartSaysWhetherTheCopyWasUpToDate) {
  const std::string restarted = "It stopped unexpectedly and has been started again. ";
  DocumentCopy copy;
  EXPECT_EQ(copy.document(), "null");
  copy.page_lost();
  EXPECT_EQ(copy.restart_text(), restarted + "Nothing was lost: the document is as it was.");

  copy.note_change();
  copy.page_lost();
  EXPECT_EQ(copy.restart_text(), restarted + "The changes made before that could not be kept.");

  copy.keep(R"({"kind":"html","content":"<p>x</p>"})");
  copy.page_lost();
  EXPECT_EQ(copy.restart_text(), restarted + "Nothing was lost: the document is as it was.");
  EXPECT_EQ(copy.document(), R"({"kind":"html","content":"<p>x</p>"})");

  copy.note_change();
  copy.page_lost();
  EXPECT_EQ(copy.restart_text(),
            restarted + "The document is back as it was 1 second before; what was changed after that could not be kept.");
}

// The close fallback writes what the page serialized for the path, whatever the path's extension
// says and whatever kind of document it is; a copy made for another path, or a broken one, is refused.
TEST(DocumentCopy, TheFallbackWritesOnlyACopyMadeForThePath) {
  using json = nlohmann::ordered_json;
  const auto copy_of = [](const char* kind, const char* content, json path) {
    return json{{"kind", kind}, {"content", content}, {"path", path}, {"dirty", true}}.dump();
  };
  const struct {
    std::string document;
    const char* path;
    const char* written;  // nullptr: refused
  } cases[] = {
      {copy_of("html", "<p>a</p>", "/d/a.html"), "/d/a.html", "<p>a</p>"},
      {copy_of("html", "<p>a</p>", "/d/a.HTM"), "/d/a.HTM", "<p>a</p>"},
      // A text document saved under an HTML name: the page made its HTML form for that path.
      {copy_of("text", "<p>line</p>", "/d/a.html"), "/d/a.html", "<p>line</p>"},
      {copy_of("text", "one\r\ntwo", "/d/a.txt"), "/d/a.txt", "one\r\ntwo"},
      {copy_of("html", "x", "/d/a.md"), "/d/a.md", "x"},
      {copy_of("html", "", "/d/empty.txt"), "/d/empty.txt", ""},
      // Made before a Save As, or while untitled: its form was decided for another path.
      {copy_of("html", "<p>a</p>", "/d/old.html"), "/d/new.html", nullptr},
      {copy_of("html", "<p>a</p>", nullptr), "/d/a.html", nullptr},
      {copy_of("html", "<p>a</p>", "/d/a.html"), "/d/a.html/", nullptr},
      {"null", "/d/a.html", nullptr},
      {"not json", "/d/a.html", nullptr},
      {R"({"kind":"html","content":7,"path":"/d/a.html"})", "/d/a.html", nullptr},
      {R"({"kind":"html","path":"/d/a.html"})", "/d/a.html", nullptr},
      {R"(["<p>a</p>","/d/a.html"])", "/d/a.html", nullptr},
  };
  for (const auto& c : cases) {
    DocumentCopy copy;
    copy.keep(c.document);
    const auto content = copy.content_for(c.path);
    if (c.written) {
      ASSERT_TRUE(content.ok()) << c.document << " for " << c.path;
      EXPECT_EQ(content.value(), c.written) << c.document;
    } else {
      ASSERT_FALSE(content.ok()) << c.document << " for " << c.path;
      EXPECT_EQ(content.error(),
                "The page is not responding, and the shell holds no copy of the document to save in its place.");
    }
  }
}

// A long document's copy comes in parts: only the parts of the copy that ends are joined to its last
// part; the parts of a copy the page gave up, or of a page that died, never reach a later copy.
TEST(DocumentCopy, PartsJoinOnlyTheirOwnCopy) {
  const struct {
    std::vector<std::pair<std::string, std::string>> parts;  // id and text, in the order sent
    bool lost;                                              // the page died after the parts
    std::string id;                                         // the last part's
    std::string last;
    std::string kept;
  } cases[] = {
      {{}, false, "a", R"({"content":"x"})", R"({"content":"x"})"},
      {{{"a", R"({"con)"}, {"a", R"(tent":"x)"}}, false, "a", R"("})", R"({"content":"x"})"},
      // Given up half-way: the next copy starts afresh.
      {{{"a", R"({"content":"old)"}, {"b", R"({"content":"n)"}}, false, "b", R"(ew"})", R"({"content":"new"})"},
      {{{"a", R"({"content":"old)"}}, false, "b", R"({"content":"new"})", R"({"content":"new"})"},
      {{{"a", R"({"content":"old)"}}, true, "a", R"({"content":"new"})", R"({"content":"new"})"},
      {{}, false, "a", "", "null"},
  };
  for (const auto& c : cases) {
    DocumentCopy copy;
    for (const auto& [id, text] : c.parts) copy.add_part(id, text);
    if (c.lost) copy.page_lost();
    copy.keep_last(c.id, c.last);
    EXPECT_EQ(copy.document(), c.kept) << c.last;
  }
}

TEST(DocumentCopy, AgesInWords) {
  const struct {
    gint64 seconds;
    const char* words;
  } cases[] = {{0, "1 second"}, {1, "1 second"}, {2, "2 seconds"}, {119, "119 seconds"}, {120, "2 minutes"},
               {3599, "59 minutes"}};
  for (const auto& c : cases) EXPECT_EQ(tessaline::age_in_words(c.seconds * G_USEC_PER_SEC), c.words) << c.seconds;
}

}  // namespace

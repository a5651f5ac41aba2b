// The library's parts below the window: the documents' text, the page's grammar run outside the page,
// and the index in SQLite, searched and rebuilt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library.hpp"
#include "library_store.hpp"
#include "library_text.hpp"
#include "scripture_refs.hpp"
#include "temp_dir.hpp"

namespace {

using namespace tessaline;

// Book places in the Bible's order.
constexpr int kPsalms = 18;
// Places count from zero, with Genesis as 0: Psalms, the nineteenth book, is 18, John, the
// forty-third, is 42, and Romans, the forty-fifth, is 44.
constexpr int kJohn = 42;
constexpr int kRomans = 44;

// The kind goes by the extension, whatever its case. In HTML the title is taken from the h1 and
// not from the title element, style text is dropped, and each block becomes a line; "Grace",
// "See", "Rom", "5:8.", "one" and "two" make the 6 words. In plain text the title is empty, blank
// lines go and runs of spaces shrink to one.
TEST(LibraryText, EachKindGivesItsLinesTitleAndWords) {
  const struct {
    const char* name;
    std::string bytes;
    const char* title;
    const char* text;
    std::size_t words;
  } cases[] = {
      {"a.html", "<html><head><title>no</title><style>p{}</style></head><body><h1>Grace</h1><p>See <b>Rom</b> 5:8.</p>"
                 "<ul><li>one</li><li>two</li></ul></body></html>",
       "Grace", "Grace\nSee Rom 5:8.\none\ntwo", 6},
      {"b.TXT", "First line\n\n  second   line\r\n", "", "First line\nsecond line", 4},
      // Windows-1252, as a writer's older text files are: the right single quote is 0x92.
      {"c.txt", std::string("don\x92t"), "", "don\u2019t", 1},
  };
  for (const auto& c : cases) {
    auto read = document_text_from_bytes(c.name, c.bytes);
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    EXPECT_EQ(read.value().title, c.title) << c.name;
    EXPECT_EQ(read.value().text, c.text) << c.name;
    EXPECT_EQ(read.value().words, c.words) << c.name;
  }
  // A package that is not one says so, and a kind the library does not read is refused.
  auto bad = document_text_from_bytes("x.docx", "plain words, no zip");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "it is not a Word document");
  EXPECT_FALSE(document_text_from_bytes("x.pdf", "%PDF"));
}

// The expected rows read: book, chapter, first verse, last verse, place, length. Places count
// characters and not UTF-8 bytes: "Jn" stands at 44, just after a curly quote at 43 that takes
// three bytes. A psalm without verses covers the whole of it, so Psalm 23 gives 1 to 6. "Hezekiah"
// is no book and gives nothing.
TEST(LibraryGrammar, ThePagesGrammarFindsEachReferenceWithItsVersesAndPlace) {
  auto made = ScriptureReader::create();
  ASSERT_TRUE(made) << made.error();
  auto found = made.value()->read("See Rom 5:8 and John 3:16-18.\nPsalm 23 and “Jn 3:16”\nnot Hezekiah 4:2");
  ASSERT_TRUE(found) << found.error();
  const std::vector<std::vector<int>> expected{
      {kRomans, 5, 8, 8, 4, 7}, {kJohn, 3, 16, 18, 16, 12}, {kPsalms, 23, 1, 6, 30, 8}, {kJohn, 3, 16, 16, 44, 7}};
  std::vector<std::vector<int>> got;
  for (const Citation& c : found.value()) {
    got.push_back({c.book, c.chapter, c.first, c.last, static_cast<int>(c.at), static_cast<int>(c.length)});
  }
  EXPECT_EQ(got, expected);
}

TEST(LibraryStore, WordsAndPassagesFindTheirDocumentsAndADamagedIndexIsMadeAnew) {
  TempDir dir;
  const std::string file = dir / "cache/library.sqlite";
  {
    auto opened = LibraryStore::open(file);
    ASSERT_TRUE(opened) << opened.error();
    LibraryStore& store = *opened.value();
    // The last list holds the citations, whose place and length point into the text: "Grace
    // abounds" and its line break take 14 characters, so "Rom 5:8" is at 14 with length 7.
    ASSERT_TRUE(store.put("/l/a.txt", {1, 10}, "A", "Grace abounds\nRom 5:8 here", 5, {{kRomans, 5, 8, 8, 14, 7}}));
    ASSERT_TRUE(store.put("/l/b.txt", {1, 20}, "B", "grace and peace\nRomans 5:1-2 and Rom 5:20",
                          8, {{kRomans, 5, 1, 2, 16, 12}, {kRomans, 5, 20, 20, 33, 8}}));
    ASSERT_TRUE(store.put_problem("/l/c.docx", {1, 30}, "c.docx", "it is not a Word document"));
    const struct {
      const char* words;
      std::vector<std::string> paths;
    } word_cases[] = {{"grace", {"/l/a.txt", "/l/b.txt"}}, {"GRACE peace", {"/l/b.txt"}}, {"\"grace abounds\"", {"/l/a.txt"}},
                      {"grace NOT", {}}, {"", {}}, {"( * :", {}}};
    // Case is ignored, all the words must occur, and quotes ask for a phrase. What a writer types
    // is not read as query syntax: "NOT" is one more word to find, and bare punctuation gives no
    // hits rather than an error.
    for (const auto& c : word_cases) {
      auto hits = store.search_words(c.words);
      ASSERT_TRUE(hits) << c.words << ": " << hits.error();
      std::vector<std::string> paths;
      for (const auto& h : hits.value()) paths.push_back(h.document.path);
      // Sorted because the test fixes which documents are found, not their order.
      std::sort(paths.begin(), paths.end());
      EXPECT_EQ(paths, c.paths) << c.words;
    }
    const struct {
      PassageQuery q;
      std::vector<std::pair<std::string, std::int64_t>> hits;
    } passage_cases[] = {
        {{kRomans, 5, 5, 1, 999}, {{"/l/b.txt", 2}, {"/l/a.txt", 1}}},
        {{kRomans, 5, 5, 2, 8}, {{"/l/a.txt", 1}, {"/l/b.txt", 1}}},
        {{kRomans, 5, 5, 3, 7}, {}},
        {{kRomans, 1, 999, 1, 999}, {{"/l/b.txt", 2}, {"/l/a.txt", 1}}},
        {{kJohn, 1, 999, 1, 999}, {}},
    };
    // A query gives book, first and last chapter, first and last verse, with 999 as an open end. A
    // citation counts when its verses overlap: 2 to 8 meets 5:1-2 at verse 2 and 5:8 at verse 8,
    // but not 5:20, while 3 to 7 falls between them. `times` is the number of such citations in
    // the document.
    for (const auto& c : passage_cases) {
      auto hits = store.search_passage(c.q);
      ASSERT_TRUE(hits) << hits.error();
      std::vector<std::pair<std::string, std::int64_t>> got;
      for (const auto& h : hits.value()) got.emplace_back(h.document.path, h.times);
      std::sort(got.begin(), got.end());
      auto want = c.hits;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want) << c.q.first << "-" << c.q.last;
    }
    auto one = store.search_passage({kRomans, 5, 5, 8, 8});
    ASSERT_TRUE(one && one.value().size() == 1);
    // The bytes 02 and 03 enclose the citation, and the context stops at its line: "Grace abounds"
    // from the line before is not in it.
    EXPECT_EQ(one.value()[0].context, "\x02Rom 5:8\x03 here");
    auto docs = store.documents();
    ASSERT_TRUE(docs);
    ASSERT_EQ(docs.value().size(), 3u);
    EXPECT_EQ(docs.value()[0].path, "/l/c.docx");
    EXPECT_EQ(docs.value()[0].problem, "it is not a Word document");
  }
  // An index of another form than this program writes is made anew; so is garbage where it was.
  {
    // The store above has gone out of scope by now, so this connection alone holds the file. With
    // user_version at 0 the documents put in earlier must be gone after the next open.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "PRAGMA user_version = 0", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    auto older = LibraryStore::open(file);
    ASSERT_TRUE(older) << older.error();
    auto kept = older.value()->stamps();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept.value().empty());
  }
  TempDir::put(file, std::string(8192, 'x'));
  auto again = LibraryStore::open(file);
  ASSERT_TRUE(again) << again.error();
  auto stamps = again.value()->stamps();
  ASSERT_TRUE(stamps);
  EXPECT_TRUE(stamps.value().empty());
}

}  // namespace

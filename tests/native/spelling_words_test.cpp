// The Bible's words for the spell checker: which words a text gives, and the word lists kept from it.
#include <gtest/gtest.h>
#include <glib.h>

#include <string>
#include <vector>

#include "spelling_words.hpp"

namespace {

using tessaline::bible_words;
using tessaline::keep_learned;
using tessaline::keep_word_lists;
using tessaline::reference_words;

const std::string kBible =
    R"({"Song of Solomon":[["Let him kiss me"]],"Haggai":[["Zerubbabel the son of Shealtiel, [was] the LORD'S.","Selah"]]})";

std::string read(const std::string& path) {
  g_autofree gchar* text = nullptr;
  gsize length = 0;
  return g_file_get_contents(path.c_str(), &text, &length, nullptr) ? std::string(text, length) : std::string();
}

TEST(SpellingWords, EveryDistinctWordOfTheTextAndItsBookNamesInOrder) {
  const std::vector<std::string> want = {"Song", "of", "Solomon", "Let", "him", "kiss", "me", "Haggai",
                                         "Zerubbabel", "the", "son", "Shealtiel", "was", "LORD'S", "Selah"};
  EXPECT_EQ(bible_words(kBible), want);
  EXPECT_TRUE(bible_words("not json").empty());
}

TEST(SpellingWords, AReferencesAbbreviationsAndEveryChapterAndVerseNumber) {
  const std::vector<std::string> want = {"Hag", "Hg", "Song", "of", "Songs", "SOS", "1", "2"};
  EXPECT_EQ(reference_words(kBible, R"({"Haggai":["Hag","Hg"],"Song of Solomon":["Song of Songs","SOS","Song"]})"), want);
  EXPECT_EQ(reference_words("not json", "not json"), std::vector<std::string>());
}

TEST(SpellingWords, ListsAreWrittenOnceForATextAndKeepWhatWasLearned) {
  g_autofree gchar* dir = g_dir_make_tmp("tsl-spelling-XXXXXX", nullptr);
  const std::string folder = std::string(dir) + "/spelling";
  const std::vector<std::string> languages = {"en_US", "en_GB"};
  auto first = keep_word_lists(folder, languages, {kBible});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first.value());
  const std::string us = read(folder + "/en_US.dic");
  EXPECT_EQ(us, read(folder + "/en_GB.dic"));
  EXPECT_TRUE(us.starts_with("# tessaline Bible words "));
  EXPECT_NE(us.find("\nZerubbabel\n"), std::string::npos);
  // Unchanged text: nothing is read or written again.
  auto again = keep_word_lists(folder, languages, {kBible});
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value());
  // A word the checker learned stays when another text replaces the list.
  g_file_set_contents((folder + "/en_US.dic").c_str(), (us + "Onesimus\n").c_str(), -1, nullptr);
  auto other = keep_word_lists(folder, languages, {R"({"Philemon":[["Onesimus my son"]]})"});
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(other.value());
  const std::string replaced = read(folder + "/en_US.dic");
  EXPECT_NE(replaced.find("\nOnesimus\n"), std::string::npos);
  EXPECT_EQ(replaced.find("Onesimus\nOnesimus"), std::string::npos);
  EXPECT_EQ(replaced.find("Zerubbabel"), std::string::npos);
  EXPECT_FALSE(keep_word_lists("/proc/none/spelling", languages, {kBible}).ok());
  // A second text's words are known beside the first's, each once.
  ASSERT_TRUE(keep_word_lists(folder, {"en_US"}, {kBible, R"({"Haggai":[["Hallelujah, Zerubbabel"]]})"}).ok());
  const std::string both = read(folder + "/en_US.dic");
  EXPECT_NE(both.find("\nHallelujah\n"), std::string::npos);
  EXPECT_EQ(both.find("\nZerubbabel\n"), both.rfind("\nZerubbabel\n"));
  EXPECT_NE(both.find("\nZerubbabel\n"), std::string::npos);
}

TEST(SpellingWords, LearnedWordsGoIntoTheWordsFileAndFromItIntoEveryList) {
  g_autofree gchar* dir = g_dir_make_tmp("tsl-spelling-XXXXXX", nullptr);
  const std::string folder = std::string(dir) + "/spelling";
  const std::string words = std::string(dir) + "/words";
  const std::string aliases = R"({"Haggai":["Hag"]})";
  ASSERT_TRUE(keep_word_lists(folder, {"en_US", "es"}, {kBible}, aliases, words).ok());
  // Nothing learned yet: the file is not made.
  EXPECT_EQ(keep_learned(folder, words).value(), 0U);
  EXPECT_EQ(read(words), "");
  // The checker appends what it learns to a list; the words file takes it once, whichever list.
  const std::string us = read(folder + "/en_US.dic");
  EXPECT_NE(us.find("\nHag\n1\n2\n"), std::string::npos);
  g_file_set_contents((folder + "/en_US.dic").c_str(), (us + "Tessaline\n").c_str(), -1, nullptr);
  g_file_set_contents((folder + "/es.dic").c_str(), (read(folder + "/es.dic") + "Tessaline\nhomiletics\n").c_str(), -1,
                      nullptr);
  auto added = keep_learned(folder, words);
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_EQ(added.value(), 2U);
  EXPECT_EQ(read(words), "Tessaline\nhomiletics\n");
  EXPECT_EQ(keep_learned(folder, words).value(), 0U);
  // The next start: a list that lacks a word of the file (a language chosen later) is given it,
  // and the Bible's words are not learned words.
  g_file_set_contents(words.c_str(), "Tessaline\nhomiletics\n  sermonette \nZerubbabel\n\n", -1, nullptr);
  auto next = keep_word_lists(folder, {"en_US", "en_GB"}, {kBible}, aliases, words);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_TRUE(next.value());
  for (const char* language : {"en_US", "en_GB"}) {
    const std::string list = read(folder + "/" + language + ".dic");
    EXPECT_TRUE(list.ends_with("\nTessaline\nhomiletics\nsermonette\n")) << language << ": " << list;
  }
  EXPECT_FALSE(keep_word_lists(folder, {"en_US", "en_GB"}, {kBible}, aliases, words).value());
}

}  // namespace

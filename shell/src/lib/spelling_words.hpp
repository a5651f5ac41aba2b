// The words the engine's spell checker knows besides its dictionaries: every word of the Bible text
// the program carries (its names, its archaic forms), so that a writer quoting "Zerubbabel" or
// "suffereth" in prose is not told it is misspelt; the pieces of a typed reference ("Ps", "119",
// "176"); and the words the writer taught it. The checker reads a word list per language from a
// folder of the program's own; the lists are written once for each Bible text.
#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>
#include <vector>

#include "gobject_ptr.hpp"
#include "result.hpp"

namespace tessaline {

// Every distinct word of a Bible text as the asset holds it (book name -> chapters -> verses), book
// names included, in order of first appearance: runs of letters, an apostrophe between letters kept.
// Empty when the text cannot be read.
std::vector<std::string> bible_words(std::string_view bible_json);

// The words a typed reference is made of besides the book names: each abbreviation's words (the
// asset maps a book to its abbreviations) and every chapter and verse number the text has.
std::vector<std::string> reference_words(std::string_view bible_json, std::string_view aliases_json);

// The folder the spell checker's word lists are kept in.
std::string spelling_folder();

// The file the writer's learned words are kept in, one a line.
std::string learned_words_file();

// Points the engine's spell checker at the folder; before the checker first starts.
void use_spelling_folder(const std::string& folder);

// Makes `<folder>/<language>.dic` hold the words of the Bible texts (the first the KJV, whose
// chapters and verses give a reference's numbers) and a reference's for each language, a stamp of
// the texts on its first line so that unchanged texts are not read again, and after them the words
// learned: those the checker added to a list meanwhile and those of `learned_file`. Gives whether
// anything was written.
Result<bool> keep_word_lists(const std::string& folder, const std::vector<std::string>& languages,
                             const std::vector<std::string_view>& bibles, std::string_view aliases_json = {},
                             const std::string& learned_file = {});

// Adds to `learned_file` the words the checker learned into any list of the folder (its "Learn
// Spelling" writes there) that the file does not hold yet. Gives how many were added.
Result<std::size_t> keep_learned(const std::string& folder, const std::string& learned_file);

// Keeps the writer's learned words file up to date while the program runs: whenever the checker
// writes a word list, what it learned goes into the file.
class LearnedWords {
 public:
  LearnedWords(std::string folder, std::string learned_file);
  ~LearnedWords();
  LearnedWords(const LearnedWords&) = delete;
  LearnedWords& operator=(const LearnedWords&) = delete;

 private:
  static void on_changed(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer self);

  std::string folder_;
  std::string learned_file_;
  GObjectPtr<GFileMonitor> monitor_;
};

}  // namespace tessaline

// The words the engine's spell checker knows besides its dictionaries: every word of the Bible text
// the program carries (its names, its archaic forms), so that a writer quoting "Zerubbabel" or
// "suffereth" in prose is not told it is misspelt. The checker reads a word list per language from
// a folder of the program's own; the lists are written once for each Bible text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tessaline {

// Every distinct word of a Bible text as the asset holds it (book name -> chapters -> verses), book
// names included, in order of first appearance: runs of letters, an apostrophe between letters kept.
// Empty when the text cannot be read.
std::vector<std::string> bible_words(std::string_view bible_json);

// The folder the spell checker's word lists are kept in.
std::string spelling_folder();

// Points the engine's spell checker at the folder; before the checker first starts.
void use_spelling_folder(const std::string& folder);

// Makes `<folder>/<language>.dic` hold the Bible's words for each language, the asset's `stamp` on
// its first line so that an unchanged text is not read again. Words learned into a list meanwhile
// are kept. Gives whether anything was written.
Result<bool> keep_word_lists(const std::string& folder, const std::vector<std::string>& languages,
                             std::string_view bible_json);

}  // namespace tessaline

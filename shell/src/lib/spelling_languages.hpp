// The languages the spell checker may read a document in: the dictionaries installed on the machine,
// each named in its own language, and which of them the writer chose.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessaline {

struct Dictionary {
  std::string tag;   // as the dictionaries name it: "en_US", "es_MX", "he"
  std::string name;  // in its own language: "English (United States)", "Español (México)", "עברית"
};

// The dictionaries installed, by name. A language with one dictionary is named alone ("Ελληνικά");
// one with several, each with its country ("English (United Kingdom)").
std::vector<Dictionary> installed_dictionaries();

// The name of the language of a tag, in that language, as the locale data gives it.
std::string language_name(const std::string& tag, bool with_country);

// The languages to check: those chosen that are installed, when the writer chose; else the locale's
// language (the dictionary of its country when there is one, else another of its language), else
// English. `locale` is the first of the user's locale names ("en_GB", "de", "C").
std::vector<std::string> checked_languages(const std::optional<std::vector<std::string>>& chosen,
                                           const std::vector<std::string>& installed, const std::string& locale);

}  // namespace tessaline

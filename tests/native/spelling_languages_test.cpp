// The spell checker's languages: their own names, and which are checked with.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "spelling_languages.hpp"

namespace {

using tessaline::checked_languages;
using tessaline::language_name;

TEST(SpellingLanguages, EachNamedInItsOwnLanguage) {
  // The flag asks for the country in brackets. Without it the country is dropped even when the tag
  // has one, so el_GR gives only the language's name.
  const std::vector<std::tuple<std::string, bool, std::string>> cases = {
      {"en_US", true, "English (United States)"},
      {"en_GB", true, "English (United Kingdom)"},
      {"es", false, "Español"},
      {"es_MX", true, "Español (México)"},
      {"el_GR", false, "Ελληνικά"},
      {"he_IL", false, "עברית"},
  };
  for (const auto& [tag, with_country, name] : cases) EXPECT_EQ(language_name(tag, with_country), name) << tag;
}

TEST(SpellingLanguages, TheChoiceInstalledElseTheLocalesLanguage) {
  const std::vector<std::string> installed = {"el_GR", "en_GB", "en_US", "es_AR", "es_ES"};
  using Chosen = std::optional<std::vector<std::string>>;
  // A locale's encoding suffix is ignored, and a country that is not installed falls back to the
  // first installed entry of the same language: es_CL gives es_AR. With no such language, en_US is
  // used. A choice keeps its own order, losing repeats and what is not installed; if nothing is
  // left of it, the locale decides as though no choice had been made.
  const std::vector<std::tuple<Chosen, std::string, std::vector<std::string>>> cases = {
      {std::nullopt, "en_GB", {"en_GB"}},
      {std::nullopt, "es_ES.UTF-8", {"es_ES"}},
      {std::nullopt, "es_CL", {"es_AR"}},
      {std::nullopt, "el", {"el_GR"}},
      {std::nullopt, "C", {"en_US"}},
      {std::nullopt, "de_DE", {"en_US"}},
      {Chosen({"xx_YY", "es_ES", "en_GB", "es_ES"}), "el_GR", {"es_ES", "en_GB"}},
      {Chosen({"xx_YY"}), "en_GB", {"en_GB"}},
      {Chosen(std::vector<std::string>{}), "el_GR", {"el_GR"}},
  };
  for (const auto& [chosen, locale, want] : cases) EXPECT_EQ(checked_languages(chosen, installed, locale), want) << locale;
}

}  // namespace

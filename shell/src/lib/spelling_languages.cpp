/*
 * Lists the spelling dictionaries Enchant offers, names each in its own language through ICU, and
 * settles which of them the checker reads. Both the names and the choice rest on the part of a tag
 * before its country: it tells when a name needs the country, and which dictionary can stand in
 * for the locale's own.
 */
#include "spelling_languages.hpp"

#include <enchant.h>
#include <glib.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace tessaline {

namespace {

// "en_US" and "en-GB" both give "en"; a tag with no separator comes back whole.
std::string language_of(const std::string& tag) {
  return tag.substr(0, tag.find_first_of("_-"));
}

std::string utf8_of(const UChar* text, int32_t length) {
  std::array<char, 512> out{};
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, text, length, &status);
  return U_SUCCESS(status) ? std::string(out.data(), static_cast<std::size_t>(written)) : std::string();
}

// A name opens with a capital, as a menu's entries do ("español" is "Español" there).
std::string capitalized(const std::string& name) {
  if (name.empty() || !g_utf8_validate(name.c_str(), -1, nullptr)) return name;
  const gunichar first = g_utf8_get_char(name.c_str());
  std::array<gchar, 8> buffer{};
  const gint length = g_unichar_to_utf8(g_unichar_totitle(first), buffer.data());
  return std::string(buffer.data(), static_cast<std::size_t>(length)) + g_utf8_next_char(name.c_str());
}

}  // namespace

// The tag is passed twice, as what to name and as the language to name it in. A failure, a name
// too long for the buffer included, gives the tag itself back.
std::string language_name(const std::string& tag, bool with_country) {
  std::array<UChar, 256> name{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = with_country
                             ? uloc_getDisplayName(tag.c_str(), tag.c_str(), name.data(), name.size(), &status)
                             : uloc_getDisplayLanguage(tag.c_str(), tag.c_str(), name.data(), name.size(), &status);
  if (U_FAILURE(status) || length <= 0) return tag;
  const std::string text = utf8_of(name.data(), length);
  return text.empty() ? tag : capitalized(text);
}

std::vector<Dictionary> installed_dictionaries() {
  std::set<std::string> tags;
  EnchantBroker* broker = enchant_broker_init();
  if (!broker) return {};
  enchant_broker_list_dicts(
      broker,
      +[](const char* tag, const char*, const char*, const char*, void* into) {
        static_cast<std::set<std::string>*>(into)->insert(tag);
      },
      &tags);
  enchant_broker_free(broker);
  std::map<std::string, int> per_language;
  for (const std::string& tag : tags) ++per_language[language_of(tag)];
  std::vector<Dictionary> out;
  // With en_US and en_GB installed the count for "en" is 2 and both names carry their country;
  // es_ES alone is named by its language.
  for (const std::string& tag : tags) out.push_back({tag, language_name(tag, per_language[language_of(tag)] > 1)});
  std::ranges::sort(out, [](const Dictionary& a, const Dictionary& b) {
    // Collation keys compare byte by byte in the order of the current locale, which the plain
    // UTF-8 text does not give.
    g_autofree gchar* ka = g_utf8_collate_key(a.name.c_str(), -1);
    g_autofree gchar* kb = g_utf8_collate_key(b.name.c_str(), -1);
    return std::string_view(ka) < std::string_view(kb);
  });
  return out;
}

// The result is never empty, but its last resort may name a dictionary that is not installed: with
// only French installed, de_DE gives en_US.
std::vector<std::string> checked_languages(const std::optional<std::vector<std::string>>& chosen,
                                           const std::vector<std::string>& installed, const std::string& locale) {
  const auto has = [&](const std::string& tag) { return std::ranges::find(installed, tag) != installed.end(); };
  std::vector<std::string> out;
  if (chosen) {
    for (const std::string& tag : *chosen) {
      if (has(tag) && std::ranges::find(out, tag) == out.end()) out.push_back(tag);
    }
    if (!out.empty()) return out;
  }
  std::string plain = locale.substr(0, locale.find_first_of(".@"));
  if (plain.empty() || plain == "C" || plain == "POSIX") plain = "en_US";
  if (has(plain)) return {plain};
  const std::string language = language_of(plain);
  for (const std::string& tag : installed) {
    // The first in the caller's order wins: es_MX with es_AR and es_ES installed in that order
    // gives es_AR.
    if (language_of(tag) == language) return {tag};
  }
  // The documents quote an English Bible; without its dictionary the checker has the locale's
  // name and marks nothing it cannot read.
  return {language == "en" ? plain : "en_US"};
}

}  // namespace tessaline

#include "spelling_words.hpp"

#include <glib.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <unordered_set>

#include "build_config.hpp"

namespace tessaline {

namespace {

bool is_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

void words_of(std::string_view text, std::unordered_set<std::string>& seen, std::vector<std::string>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_letter(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && (is_letter(static_cast<unsigned char>(text[end])) ||
                                 (text[end] == '\'' && end + 1 < text.size() &&
                                  is_letter(static_cast<unsigned char>(text[end + 1])) && end > i))) {
      ++end;
    }
    std::string word(text.substr(i, end - i));
    if (seen.insert(word).second) out.push_back(std::move(word));
    i = end;
  }
}

// The first line of a list, naming the text it was made from: a comment to the checker.
std::string stamp_line(std::string_view bible_json) {
  std::ostringstream s;
  s << "# " << config::kProductSlug << " Bible words " << bible_json.size() << ' '
    << std::hash<std::string_view>{}(bible_json);
  return s.str();
}

}  // namespace

std::vector<std::string> bible_words(std::string_view bible_json) {
  std::vector<std::string> out;
  const nlohmann::ordered_json books = nlohmann::ordered_json::parse(bible_json, nullptr, false);
  if (!books.is_object()) return out;
  std::unordered_set<std::string> seen;
  for (const auto& [book, chapters] : books.items()) {
    words_of(book, seen, out);
    if (!chapters.is_array()) continue;
    for (const auto& chapter : chapters) {
      if (!chapter.is_array()) continue;
      for (const auto& verse : chapter) {
        if (verse.is_string()) words_of(verse.get_ref<const std::string&>(), seen, out);
      }
    }
  }
  return out;
}

std::string spelling_folder() {
  g_autofree gchar* folder = g_build_filename(g_get_user_data_dir(), config::kProductSlug, "spelling", nullptr);
  return folder;
}

void use_spelling_folder(const std::string& folder) {
  // The checker (Enchant) reads each language's word list from its configuration folder.
  g_setenv("ENCHANT_CONFIG_DIR", folder.c_str(), TRUE);
}

Result<bool> keep_word_lists(const std::string& folder, const std::vector<std::string>& languages,
                             std::string_view bible_json) {
  const std::string stamp = stamp_line(bible_json);
  std::vector<std::string> stale;
  for (const std::string& language : languages) {
    g_autofree gchar* path = g_build_filename(folder.c_str(), (language + ".dic").c_str(), nullptr);
    g_autofree gchar* old = nullptr;
    gsize length = 0;
    if (g_file_get_contents(path, &old, &length, nullptr) && std::string_view(old, length).starts_with(stamp + "\n")) {
      continue;
    }
    stale.emplace_back(path);
  }
  if (stale.empty()) return false;
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return Error("the spelling folder " + folder + " cannot be made: " + g_strerror(errno));
  }
  const std::vector<std::string> words = bible_words(bible_json);
  if (words.empty()) return Error(std::string("the Bible text holds no words"));
  // The second line counts the Bible's words, so that the words the checker adds after them (those
  // the writer taught it) are told apart when the list is made again.
  std::string list = stamp + "\n# " + std::to_string(words.size()) + "\n";
  const std::set<std::string> known(words.begin(), words.end());
  for (const std::string& w : words) {
    list += w;
    list += '\n';
  }
  for (const std::string& path : stale) {
    std::string content = list;
    g_autofree gchar* old = nullptr;
    gsize length = 0;
    if (g_file_get_contents(path.c_str(), &old, &length, nullptr)) {
      std::istringstream lines(std::string(old, length));
      std::string line;
      std::size_t skip = 0;
      if (std::getline(lines, line) && line.starts_with("# ") && std::getline(lines, line) && line.starts_with("# ")) {
        skip = std::strtoul(line.c_str() + 2, nullptr, 10);
      }
      for (std::size_t n = 0; std::getline(lines, line); ++n) {
        if (n >= skip && !line.empty() && line[0] != '#' && !known.contains(line)) content += line + "\n";
      }
    }
    GError* error = nullptr;
    if (!g_file_set_contents(path.c_str(), content.data(), static_cast<gssize>(content.size()), &error)) {
      std::string message = error->message;
      g_error_free(error);
      return Error(message);
    }
  }
  return true;
}

}  // namespace tessaline

/*
 * Builds the spell checker's word list for each language and carries the words a writer taught it
 * between those lists and a separate file. Bible and alias JSON are cut into distinct words, and
 * keep_word_lists writes them under two header lines, a stamp and a count, with the learned words
 * last. keep_learned reads back whatever stands beyond that count and appends it to the learned
 * words file, from which the next rebuild refills the lists. LearnedWords runs keep_learned on
 * folder changes. Both directions rely on the same layout, so the writer and learned_in must
 * change together.
 */
#include "spelling_words.hpp"

#include <glib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <unordered_set>

#include "build_config.hpp"

namespace tessaline {

namespace {

bool is_letter(unsigned char c) {
  // Every byte of a multi-byte UTF-8 character is 0x80 or above, so such a character is never cut
  // in two.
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
    // An apostrophe stays only with a letter on both sides: "Aaron's rod" gives "Aaron's" and
    // "rod", while "sons' " gives "sons".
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

// The first line of a list, naming the texts it was made from: a comment to the checker.
std::string stamp_line(const std::vector<std::string_view>& bibles, std::string_view aliases_json) {
  std::ostringstream s;
  s << "# " << config::kProductSlug << " Bible words";
  // Size and hash only have to match the stamp of an earlier run; a hash that comes out
  // differently costs a rewrite, which still carries the learned words over.
  for (const std::string_view bible : bibles) s << ' ' << bible.size() << ' ' << std::hash<std::string_view>{}(bible);
  if (!aliases_json.empty()) s << ' ' << std::hash<std::string_view>{}(aliases_json);
  return s.str();
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) out.push_back(line);
  return out;
}

std::optional<std::string> read_file(const std::string& path) {
  g_autofree gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return std::nullopt;
  return std::string(text, length);
}

// The words of a list after the ones it was made with: the second line counts those, so that the
// words the checker added after them (those the writer taught it) are told apart.
std::vector<std::string> learned_in(std::string_view list) {
  const std::vector<std::string> lines = lines_of(list);
  std::size_t skip = 0;
  if (lines.size() >= 2 && lines[0].starts_with("# ") && lines[1].starts_with("# ")) {
    // With a second line of "# 2" and then a, b, c, only c is learned. A list without both header
    // lines keeps skip at 0, so all its words count as learned.
    skip = std::strtoul(lines[1].c_str() + 2, nullptr, 10);
  }
  std::vector<std::string> out;
  std::size_t n = 0;
  for (const std::string& line : lines) {
    // Comments and blank lines are left out of n, because the count in the header covers words
    // alone.
    if (line.empty() || line[0] == '#') continue;
    if (n++ >= skip) out.push_back(line);
  }
  return out;
}

// The learned words file's words: one a line, blank lines and surrounding spaces left out.
std::vector<std::string> learned_file_words(const std::string& path) {
  std::vector<std::string> out;
  if (path.empty()) return out;
  const auto text = read_file(path);
  if (!text) return out;
  for (const std::string& line : lines_of(*text)) {
    // g_strstrip shifts the text within the same buffer and returns its start, so g_autofree still
    // frees the pointer that was allocated.
    g_autofree gchar* word = g_strstrip(g_strdup(line.c_str()));
    if (*word != '\0' && g_utf8_validate(word, -1, nullptr)) out.emplace_back(word);
  }
  return out;
}

Result<bool> write_file(const std::string& path, const std::string& content) {
  GError* error = nullptr;
  // GLib writes a temporary file and renames it over the path, so a reader finds the old list or
  // the new one, not half of one.
  if (!g_file_set_contents(path.c_str(), content.data(), static_cast<gssize>(content.size()), &error)) {
    std::string message = error->message;
    g_error_free(error);
    return Error(message);
  }
  return true;
}

}  // namespace

std::vector<std::string> bible_words(std::string_view bible_json) {
  std::vector<std::string> out;
  // The ordered variant keeps the books as the text has them; plain json would sort them by name
  // and lose the order of first appearance. Parsing without exceptions turns bad input into a
  // value that is not an object.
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

std::vector<std::string> reference_words(std::string_view bible_json, std::string_view aliases_json) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  const nlohmann::json aliases = nlohmann::json::parse(aliases_json, nullptr, false);
  if (aliases.is_object()) {
    for (const auto& [book, spellings] : aliases.items()) {
      if (!spellings.is_array()) continue;
      for (const auto& spelling : spellings) {
        if (spelling.is_string()) words_of(spelling.get_ref<const std::string&>(), seen, out);
      }
    }
  }
  // The checker reads "3:16" as two numbers, and its dictionaries do not know most numbers.
  std::size_t most = 0;
  // Only the largest count matters here, so key order does not. One run from 1 to the maximum
  // serves chapters and verses alike: 150 chapters with a longest chapter of 176 verses give 1 to
  // 176.
  const nlohmann::json books = nlohmann::json::parse(bible_json, nullptr, false);
  if (books.is_object()) {
    for (const auto& [book, chapters] : books.items()) {
      if (!chapters.is_array()) continue;
      most = std::max(most, chapters.size());
      for (const auto& chapter : chapters) {
        if (chapter.is_array()) most = std::max(most, chapter.size());
      }
    }
  }
  for (std::size_t n = 1; n <= most; ++n) out.push_back(std::to_string(n));
  return out;
}

std::string spelling_folder() {
  g_autofree gchar* folder = g_build_filename(g_get_user_data_dir(), config::kProductSlug, "spelling", nullptr);
  return folder;
}

std::string learned_words_file() {
  g_autofree gchar* file = g_build_filename(g_get_user_data_dir(), config::kProductSlug, "words", nullptr);
  return file;
}

void use_spelling_folder(const std::string& folder) {
  // The checker (Enchant) reads each language's word list from its configuration folder.
  g_setenv("ENCHANT_CONFIG_DIR", folder.c_str(), TRUE);
}

// Works in two passes: the first finds the lists that are out of date, and only if there are some
// are the texts parsed and the shared part built, once for all languages.
Result<bool> keep_word_lists(const std::string& folder, const std::vector<std::string>& languages,
                             const std::vector<std::string_view>& bibles, std::string_view aliases_json,
                             const std::string& learned_file) {
  const std::string stamp = stamp_line(bibles, aliases_json);
  const std::vector<std::string> taught = learned_file_words(learned_file);
  std::vector<std::string> stale;
  for (const std::string& language : languages) {
    g_autofree gchar* path = g_build_filename(folder.c_str(), (language + ".dic").c_str(), nullptr);
    const auto old = read_file(path);
    // The newline makes the whole first line match: a stamp made without aliases is a prefix of
    // the one made with them.
    if (old && old->starts_with(stamp + "\n")) {
      const std::vector<std::string> lines = lines_of(*old);
      const std::set<std::string> has(lines.begin(), lines.end());
      // A current stamp is not enough: a taught word missing from the list also makes it stale.
      if (std::ranges::all_of(taught, [&](const std::string& w) { return has.contains(w); })) continue;
    }
    stale.emplace_back(path);
  }
  if (stale.empty()) return false;
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return Error("the spelling folder " + folder + " cannot be made: " + g_strerror(errno));
  }
  if (bibles.empty()) return Error(std::string("there is no Bible text"));
  std::vector<std::string> words = bible_words(bibles.front());
  // Returning before any write leaves the existing lists, with their learned words, as they were.
  if (words.empty()) return Error(std::string("the Bible text holds no words"));
  std::set<std::string> known(words.begin(), words.end());
  for (std::size_t i = 1; i < bibles.size(); ++i) {
    for (std::string& w : bible_words(bibles[i])) {
      // The set takes a copy before the move. Keeping words free of duplicates also keeps its size
      // equal to the lines written.
      if (known.insert(w).second) words.push_back(std::move(w));
    }
  }
  for (std::string& w : reference_words(bibles.front(), aliases_json)) {
    if (known.insert(w).second) words.push_back(std::move(w));
  }
  // The count is taken after the last word is added, since learned_in skips exactly that many.
  std::string list = stamp + "\n# " + std::to_string(words.size()) + "\n";
  for (const std::string& w : words) {
    list += w;
    list += '\n';
  }
  for (const std::string& path : stale) {
    std::string content = list;
    std::set<std::string> added;
    // The old list has to be read before write_file replaces it, or words learned since the last
    // harvest would be lost.
    std::vector<std::string> learned = read_file(path) ? learned_in(*read_file(path)) : std::vector<std::string>();
    learned.insert(learned.end(), taught.begin(), taught.end());
    for (const std::string& w : learned) {
      // A learned word that the texts now contain is dropped here, as it already stands in the
      // counted part.
      if (!known.contains(w) && added.insert(w).second) content += w + "\n";
    }
    if (auto written = write_file(path, content); !written) return written;
  }
  return true;
}

Result<std::size_t> keep_learned(const std::string& folder, const std::string& learned_file) {
  const std::vector<std::string> kept = learned_file_words(learned_file);
  std::set<std::string> has(kept.begin(), kept.end());
  std::vector<std::string> fresh;
  g_autoptr(GDir) dir = g_dir_open(folder.c_str(), 0, nullptr);
  // A folder that cannot be opened counts as nothing learned, not as a failure.
  if (!dir) return std::size_t{0};
  std::vector<std::string> names;
  for (const gchar* name = g_dir_read_name(dir); name; name = g_dir_read_name(dir)) {
    if (g_str_has_suffix(name, ".dic")) names.emplace_back(name);
  }
  // Directory order is arbitrary; sorting makes the order of the appended words repeatable.
  std::ranges::sort(names);
  for (const std::string& name : names) {
    g_autofree gchar* path = g_build_filename(folder.c_str(), name.c_str(), nullptr);
    const auto list = read_file(path);
    if (!list) continue;
    for (std::string& w : learned_in(*list)) {
      if (has.insert(w).second) fresh.push_back(std::move(w));
    }
  }
  if (fresh.empty()) return std::size_t{0};
  std::string content = read_file(learned_file).value_or(std::string());
  // Without this, a last line "grace" left unterminated would fuse with a new word "Tirzah" into
  // "graceTirzah".
  if (!content.empty() && content.back() != '\n') content += '\n';
  for (const std::string& w : fresh) content += w + "\n";
  g_autofree gchar* parent = g_path_get_dirname(learned_file.c_str());
  if (g_mkdir_with_parents(parent, 0700) != 0) {
    return Error("the folder " + std::string(parent) + " cannot be made: " + g_strerror(errno));
  }
  if (auto written = write_file(learned_file, content); !written) return Error(written.error());
  return fresh.size();
}

LearnedWords::LearnedWords(std::string folder, std::string learned_file)
    : folder_(std::move(folder)), learned_file_(std::move(learned_file)) {
  g_mkdir_with_parents(folder_.c_str(), 0700);
  g_autoptr(GFile) dir = g_file_new_for_path(folder_.c_str());
  GError* error = nullptr;
  monitor_.reset(g_file_monitor_directory(dir, G_FILE_MONITOR_NONE, nullptr, &error));
  if (!monitor_) {
    g_warning("Words learned from now on are not kept: %s", error->message);
    g_error_free(error);
    return;
  }
  // The handler holds a bare pointer to this object, which is why the class cannot be copied and
  // the destructor must disconnect.
  g_signal_connect(monitor_.get(), "changed", G_CALLBACK(on_changed), this);
}

LearnedWords::~LearnedWords() {
  if (monitor_) {
    g_signal_handlers_disconnect_by_data(monitor_.get(), this);
    g_file_monitor_cancel(monitor_.get());
  }
}

void LearnedWords::on_changed(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer self) {
  // Created covers a list renamed into place, and the done hint one written in place; acting on
  // plain change events could read a half-written list.
  if (event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT && event != G_FILE_MONITOR_EVENT_CREATED) return;
  g_autofree gchar* name = g_file_get_basename(file);
  // The temporary files GLib writes beside a list end in a random suffix, so they are passed over.
  if (!g_str_has_suffix(name, ".dic")) return;
  auto* owner = static_cast<LearnedWords*>(self);
  // Lists written by keep_word_lists also arrive here; words the file already holds are not added
  // again.
  const auto kept = keep_learned(owner->folder_, owner->learned_file_);
  if (!kept) g_warning("A learned word is not kept in %s: %s", owner->learned_file_.c_str(), kept.error().c_str());
}

}  // namespace tessaline

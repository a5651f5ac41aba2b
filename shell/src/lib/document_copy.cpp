/*
 * Keeps the shell's copy of the page's document, as JSON text, for when the page stops answering.
 * Text arrives whole through `keep`, or through `add_part` and a closing `keep_last`;
 * `note_change` records when the copy fell behind. `content_for` and `page_lost` draw on that
 * state.
 */
#include "document_copy.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace tessaline {

// Rounds down, but never below one second: 0.4 s gives "1 second", 119 s "119 seconds", 150 s "2
// minutes".
std::string age_in_words(gint64 microseconds) {
  const gint64 seconds = microseconds / G_USEC_PER_SEC;
  if (seconds < 120) {
    const gint64 s = seconds < 1 ? 1 : seconds;
    return std::to_string(s) + (s == 1 ? " second" : " seconds");
  }
  return std::to_string(seconds / 60) + " minutes";
}

void DocumentCopy::set_mark(bool edited, std::optional<std::string> path) {
  edited_ = edited;
  path_ = std::move(path);
  if (listener_) listener_(Event::marked);
}

void DocumentCopy::discard() {
  edited_ = false;
  if (listener_) listener_(Event::discarded);
}

std::string DocumentCopy::name() const {
  if (!path_) return "Untitled";
  const std::size_t cut = path_->find_last_of("/\\");
  return cut == std::string::npos ? *path_ : path_->substr(cut + 1);
}

void DocumentCopy::note_change() {
  // Holds the first change since the last `keep`; 0 means none.
  if (!changed_at_) changed_at_ = g_get_monotonic_time();
  if (listener_) listener_(Event::changed);
}

void DocumentCopy::keep(std::string document) {
  document_ = std::move(document);
  kept_at_ = g_get_monotonic_time();
  changed_at_ = 0;
  if (listener_) listener_(Event::kept);
}

void DocumentCopy::add_part(const std::string& id, std::string_view text) {
  // A new id drops the unfinished parts of the one before.
  if (id != parts_id_) {
    parts_id_ = id;
    parts_.clear();
  }
  parts_ += text;
}

void DocumentCopy::keep_last(const std::string& id, std::string_view text) {
  std::string document;
  if (id == parts_id_) document = std::move(parts_);
  document += text;
  parts_id_.clear();
  // A moved-from string has no known value, so it is replaced.
  parts_ = std::string();
  // "null" is valid JSON but no object, so `content_for` refuses it.
  keep(document.empty() ? "null" : std::move(document));
}

Result<std::string> DocumentCopy::content_for(const std::string& path) const {
  const auto copy = nlohmann::json::parse(document_, nullptr, false);
  const bool fits = copy.is_object() && copy.contains("content") && copy["content"].is_string() &&
                    copy.contains("path") && copy["path"].is_string() && copy["path"].get<std::string>() == path;
  if (!fits) return Error{"The page is not responding, and the shell holds no copy of the document to save in its place."};
  return copy["content"].get<std::string>();
}

void DocumentCopy::page_lost() {
  parts_id_.clear();
  parts_ = std::string();
  const std::string restarted = "It stopped unexpectedly and has been started again. ";
  // No change since the last `keep` means nothing is lost, even if no copy was ever kept.
  if (!changed_at_) {
    restart_text_ = restarted + "Nothing was lost: the document is as it was.";
  } else if (kept_at_) {
    restart_text_ = restarted + "The document is back as it was " +
                    age_in_words(g_get_monotonic_time() - kept_at_) +
                    " before; what was changed after that could not be kept.";
  } else {
    restart_text_ = restarted + "The changes made before that could not be kept.";
  }
}

}  // namespace tessaline

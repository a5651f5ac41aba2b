// What the shell knows of the page's document without asking the page: the edited mark, the path,
// and the latest copy of the document, held in memory only, so that a close never waits on the page
// and a page that dies comes back with the document.
#pragma once

#include <glib.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tessaline {

class DocumentCopy {
 public:
  // What the copy heard, for whoever keeps more of it than memory (the draft on disk).
  enum class Event { marked, changed, kept, discarded };
  void listen(std::function<void(Event)> listener) { listener_ = std::move(listener); }

  // The page's edited mark and path, as it last told them.
  void set_mark(bool edited, std::optional<std::string> path);
  // The writer chose to close without saving: the document's changes are given up.
  void discard();
  bool edited() const { return edited_; }
  const std::optional<std::string>& path() const { return path_; }
  // The path's base name (after the last "/" or "\"), "Untitled" without a path.
  std::string name() const;

  // The document changed since its last copy.
  void note_change();
  // The latest copy of the document, as the JSON text it came in; "null" before the first. The page
  // sends {kind, content, eol?, path, dirty}, `content` already in the form a save to `path` writes.
  void keep(std::string document);
  // A long document's copy comes in parts, so that no one message holds up the window: the parts
  // given with one `id`, in order, then the copy's last part with the same id. A part or a last part
  // of another id starts afresh, so parts of a copy the page gave up never join a later one.
  void add_part(const std::string& id, std::string_view text);
  void keep_last(const std::string& id, std::string_view text);
  const std::string& document() const { return document_; }

  // What a save to `path` in the page's place writes: the copy's content, when the copy was made for
  // that very path. The page decides the form of a file (HTML or text) from its path; a copy made for
  // another path, or none at all, is refused rather than written in a form the file does not expect.
  Result<std::string> content_for(const std::string& path) const;

  // The page is gone: what the restart can bring back is fixed now.
  void page_lost();
  // For the warning after a restart: whether the copy was up to date when the page died, or how old.
  const std::string& restart_text() const { return restart_text_; }

 private:
  bool edited_ = false;
  std::optional<std::string> path_;
  std::string document_ = "null";
  std::string parts_id_;
  std::string parts_;
  gint64 kept_at_ = 0;     // monotonic time of the latest copy, 0 before the first
  gint64 changed_at_ = 0;  // monotonic time of the first change since that copy, 0 when none
  std::string restart_text_;
  std::function<void(Event)> listener_;
};

// How long ago, in words: "1 second", "40 seconds", "3 minutes".
std::string age_in_words(gint64 microseconds);

}  // namespace tessaline

// Answers to the page too long to cross in one message. Handing the page a string of many megabytes
// holds the window for as long as the engine takes to copy it across (about a second for 50 MB),
// and the window draws nothing meanwhile; in parts of a few megabytes, the window draws between
// them. The page's side of the bridge asks for the parts in turn and joins them.
#pragma once

#include <glib.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaline {

class AnswerParts {
 public:
  // Parts of at most `part_bytes` bytes, each ending between two UTF-8 characters.
  explicit AnswerParts(std::size_t part_bytes = std::size_t{4} << 20) : part_bytes_(part_bytes) {}

  // What to send the page for an answer's envelope (JSON text): the envelope itself when it is
  // short, else {"parts": {"id": ..., "count": n}}, the envelope kept until its parts are taken.
  std::string hold(std::string envelope);

  // Part `index` of the held answer `id`; taking the last lets the answer go. None for an answer or
  // a part not held.
  std::optional<std::string> take(const std::string& id, std::size_t index);

  std::size_t held() const { return held_.size(); }

 private:
  struct Held {
    std::string text;
    std::vector<std::size_t> ends;  // where each part ends
    gint64 since = 0;
  };
  std::size_t part_bytes_;
  std::map<std::string, Held> held_;
};

}  // namespace tessaline

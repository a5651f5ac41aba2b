/*
 * Cuts a long text at recorded offsets and hands it out piece by piece. A short text comes
 * straight back; a long one is stored under a random id. The caller then asks by that id and an
 * index, and asking for the last index drops the entry.
 */
#include "answer_parts.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "random_hex.hpp"

namespace tessaline {
namespace {

// A page that died before it took every part never asks again: what it left goes after this long.
constexpr gint64 kHeldUs = 120 * G_USEC_PER_SEC;

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string AnswerParts::hold(std::string envelope) {
  if (envelope.size() <= part_bytes_) return envelope;
  const gint64 now = g_get_monotonic_time();
  // Stale entries go only here, when another long text arrives; take does not check age.
  std::erase_if(held_, [now](const auto& entry) { return now - entry.second.since > kHeldUs; });
  Held held{std::move(envelope), {}, now};
  for (std::size_t at = 0; at < held.text.size();) {
    // With 4-byte parts, "abc€" (6 bytes) backs up from 4 to 3, so the euro sign goes whole into
    // the second part.
    std::size_t end = std::min(held.text.size(), at + part_bytes_);
    while (end < held.text.size() && end > at + 1 && continues_character(held.text[end])) --end;
    held.ends.push_back(end);
    at = end;
  }
  const std::string id = random_hex(16);
  const std::size_t count = held.ends.size();
  held_.emplace(id, std::move(held));
  return nlohmann::json{{"parts", {{"id", id}, {"count", count}}}}.dump();
}

std::optional<std::string> AnswerParts::take(const std::string& id, std::size_t index) {
  const auto it = held_.find(id);
  if (it == held_.end() || index >= it->second.ends.size()) return std::nullopt;
  const Held& held = it->second;
  const std::size_t from = index == 0 ? 0 : held.ends[index - 1];
  // Copied before the erase, which would leave `held` dangling.
  std::string part = held.text.substr(from, held.ends[index] - from);
  if (index + 1 == held.ends.size()) held_.erase(it);
  return part;
}

}  // namespace tessaline

#include "recovery.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace tessaline {
namespace {

using json = nlohmann::ordered_json;

std::string base_name(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

DraftSchedule::DraftSchedule(DocumentCopy& copy, DraftKeeper& keeper, const Grants& grants,
                             std::optional<gint64> recovered_time)
    : copy_(copy), keeper_(keeper), grants_(grants), holding_recovered_(recovered_time.has_value()) {
  copied_at_ = recovered_time.value_or(0);
  copy_.listen([this](DocumentCopy::Event event) { heard(event); });
}

DraftSchedule::~DraftSchedule() {
  copy_.listen(nullptr);
  if (timer_) g_source_remove(timer_);
}

void DraftSchedule::heard(DocumentCopy::Event event) {
  switch (event) {
    case DocumentCopy::Event::changed:
      if (!pending_since_) pending_since_ = g_get_monotonic_time();
      arm();
      break;
    case DocumentCopy::Event::kept:
      copied_at_ = g_get_real_time();
      if (copy_.edited()) {
        if (!pending_since_) pending_since_ = g_get_monotonic_time();
        arm();
      }
      break;
    case DocumentCopy::Event::marked:
      if (copy_.edited()) {
        holding_recovered_ = false;
        if (!pending_since_) pending_since_ = g_get_monotonic_time();
        arm();
        break;
      }
      // A recovered draft the page has not taken in yet is not the page's to remove.
      if (holding_recovered_) break;
      [[fallthrough]];
    case DocumentCopy::Event::discarded:
      if (timer_) g_source_remove(timer_);
      timer_ = 0;
      pending_since_ = 0;
      holding_recovered_ = false;
      // Clean after an open or a save: the file as it is now is what later drafts started from.
      keeper_.clean(copy_.path(), event == DocumentCopy::Event::marked);
      break;
  }
}

void DraftSchedule::arm() {
  // Changes that never rest still get a draft now and then.
  if (timer_ && g_get_monotonic_time() - pending_since_ >= kDraftLongestWaitUs) return;
  if (timer_) g_source_remove(timer_);
  timer_ = g_timeout_add(kDraftDelayMs, on_timer, this);
}

gboolean DraftSchedule::on_timer(gpointer self) {
  auto* schedule = static_cast<DraftSchedule*>(self);
  schedule->timer_ = 0;
  schedule->write_now();
  return G_SOURCE_REMOVE;
}

void DraftSchedule::write_now() {
  pending_since_ = 0;
  if (!copy_.edited() || copy_.document() == "null") return;
  // The copy is the page's JSON text as it came; the keeper's thread does all the rest.
  const auto& path = copy_.path();
  keeper_.write(copy_.document(), path && grants_.allows(*path) ? path : std::nullopt,
                copied_at_ ? copied_at_ : g_get_real_time());
}

void DraftSchedule::finish() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
  if (pending_since_ || holding_recovered_ || copy_.edited()) write_now();
  keeper_.flush();
}

std::string recovery_text(const Draft& draft, gint64 now_us) {
  g_autoptr(GDateTime) when = g_date_time_new_from_unix_local(draft.time_us / G_USEC_PER_SEC);
  g_autoptr(GDateTime) now = g_date_time_new_from_unix_local(now_us / G_USEC_PER_SEC);
  std::string text = "Recovered unsaved changes";
  if (when && now) {
    const bool today = g_date_time_get_year(when) == g_date_time_get_year(now) &&
                       g_date_time_get_day_of_year(when) == g_date_time_get_day_of_year(now);
    g_autofree gchar* shown = g_date_time_format(when, today ? "%H:%M" : "%Y-%m-%d %H:%M");
    if (shown) text += std::string(" from ") + shown;
  }
  text += ".";
  if (draft.path) {
    const auto now_stamp = stamp_of(*draft.path);
    // Changed by another program before the draft was last written: the draft holds the newer work.
    if (now_stamp != draft.base) {
      // Appended piece by piece: GCC 12 at -O3 takes `" " + std::string&&` for an overlapping copy.
      text += ' ';
      text += base_name(*draft.path);
      text += " changed on disk since; saving replaces it.";
    }
  }
  return text;
}

// A draft older than what was saved at its path since: its file changed after the draft's base
// (what the file was when last opened or saved) and after the draft itself was written. Brought
// back as unsaved work, it would invite the writer to save older text over newer.
bool overtaken(const Draft& draft) {
  if (!draft.path) return false;
  const auto now = stamp_of(*draft.path);
  return now && now != draft.base && now->mtime_ns > draft.time_us * 1000;
}

Recovery recover_drafts(const std::string& folder, const std::optional<std::string>& recover, bool take_newest) {
  Recovery out;
  std::vector<std::string> unreadable;
  std::vector<std::string> older;
  if (recover) {
    auto claimed = claim_draft(*recover);
    if (claimed) {
      out.mine.emplace(std::move(claimed.value()));
    } else {
      unreadable.push_back(claimed.error());
    }
  } else {
    Unowned found = claim_unowned(folder);
    unreadable = std::move(found.unreadable);
    for (ClaimedDraft& claimed : found.drafts) {
      // Let go of all but this window's own: a window started for one takes its lock itself, and an
      // overtaken one stays where it is, for the writer to find.
      ClaimedDraft draft = std::move(claimed);
      if (overtaken(draft.draft)) {
        older.push_back(draft.draft.path ? base_name(*draft.draft.path) : "Untitled");
      } else if (take_newest && !out.mine) {
        out.mine.emplace(std::move(draft));
      } else {
        out.others.push_back(LeftDraft{draft.draft.file, draft.draft.path, draft.draft.time_us});
      }
    }
  }
  if (out.mine) out.notice = recovery_text(out.mine->draft, g_get_real_time());
  for (const std::string& name : older) {
    if (!out.notice.empty()) out.notice += " ";
    out.notice += "An older draft of " + name + " was left in " + folder + ".";
  }
  for (const std::string& file : unreadable) {
    if (!out.notice.empty()) out.notice += " ";
    out.notice += "Couldn't recover the draft " + file + "; it is left where it is.";
  }
  return out;
}

std::string recovered_copy(const Recovery& recovery) {
  if (!recovery.mine && recovery.notice.empty()) return "null";
  json copy = json::object();
  if (recovery.mine) {
    const Draft& draft = recovery.mine->draft;
    json document = json::parse(draft.document, nullptr, false);
    if (document.is_object()) {
      copy = std::move(document);
      copy["path"] = draft.path ? json(*draft.path) : json(nullptr);
      copy["dirty"] = true;
      copy["recovered"] = json{{"time", draft.time_us / 1000}, {"draft", draft.file}};
    }
  }
  copy["notice"] = recovery.notice;
  return copy.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tessaline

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

// Starts the program again for one draft; its window takes the draft's lock once it is up.
bool start_window_for(const std::string& self, const std::string& draft) {
  const std::string option = "--recover=" + draft;
  const char* argv[] = {self.c_str(), option.c_str(), nullptr};
  GError* error = nullptr;
  const gboolean ok = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                    nullptr, &error);
  if (error) g_error_free(error);
  return ok;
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
    if (now_stamp != draft.base) {
      // Appended piece by piece: GCC 12 at -O3 takes `" " + std::string&&` for an overlapping copy.
      text += ' ';
      text += base_name(*draft.path);
      text += " changed on disk since; saving replaces it.";
    }
  }
  return text;
}

Recovery recover_drafts(const std::string& folder, const std::optional<std::string>& recover, bool take_newest,
                        const std::string& self) {
  Recovery out;
  std::vector<std::string> unreadable;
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
    std::size_t next = 0;
    if (take_newest && !found.drafts.empty()) out.mine.emplace(std::move(found.drafts[next++]));
    for (; next < found.drafts.size(); ++next) {
      const std::string file = found.drafts[next].draft.file;
      // Let go first: the new window takes the lock itself.
      { ClaimedDraft release = std::move(found.drafts[next]); }
      if (!start_window_for(self, file)) unreadable.push_back(file + " (its window could not be started)");
    }
  }
  if (out.mine) out.notice = recovery_text(out.mine->draft, g_get_real_time());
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

#include "bridge.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "clipboard.hpp"
#include "command_worker.hpp"
#include "contract.hpp"
#include "dialogs.hpp"
#include "document_copy.hpp"
#include "gobject_ptr.hpp"
#include "grants.hpp"
#include "key_gate.hpp"
#include "library.hpp"
#include "open_files.hpp"
#include "printing.hpp"
#include "random_hex.hpp"
#include "recent.hpp"
#include "recovery.hpp"
#include "windows.hpp"
#include "settings.hpp"
#include "spelling_languages.hpp"
#include "web_context.hpp"

namespace tessaline {
namespace {

using json = nlohmann::ordered_json;

// Every frame of the page can post to the handler, so the top frame's script proves each call with
// a secret made fresh at every launch; nothing else in the page can read it.
std::string make_token() { return random_hex(32); }

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

std::string dump(const json& envelope) { return envelope.dump(-1, ' ', false, json::error_handler_t::replace); }

// One pending answer to the page, sent as JSON text: the engine's own value transfer does not keep
// the order of object keys, JSON.parse does. The injected script turns {"ok":v} into a resolved
// promise and {"err":{code, path, cause}} into a rejection with that failure.
class Answer {
 public:
  Answer(JSCValue* value, WebKitScriptMessageReply* reply)
      : context_(ref_object(jsc_value_get_context(value))), reply_(webkit_script_message_reply_ref(reply)) {}

  void ok(const json& v) const { send(dump(json{{"ok", v}})); }
  void fail(const Failure& failure) const { send(dump(json{{"err", failure_json(failure)}})); }

  // `envelope` is JSON text, so it holds no NUL byte.
  void send(const std::string& envelope) const {
    g_autoptr(JSCValue) v = jsc_value_new_string(context_.get(), envelope.c_str());
    webkit_script_message_reply_return_value(reply_.get(), v);
  }

 private:
  GObjectPtr<JSCContext> context_;
  ReplyPtr reply_;
};

std::vector<FileFilter> parse_filters(const json& options) {
  std::vector<FileFilter> out;
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) return out;
  for (const json& f : options["filters"]) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string()) continue;
    FileFilter filter{f["name"].get<std::string>(), {}};
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const json& e : f["extensions"]) {
        if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
      }
    }
    out.push_back(std::move(filter));
  }
  return out;
}

std::string string_field(const json& obj, const char* key) {
  if (obj.is_object() && obj.contains(key) && obj[key].is_string()) return obj[key].get<std::string>();
  return {};
}

// A property of the page's message as JSON text; empty when it is missing.
std::string json_property(JSCValue* message, const char* key) {
  g_autoptr(JSCValue) v = jsc_value_object_get_property(message, key);
  if (!v || jsc_value_is_undefined(v)) return {};
  g_autofree char* text = jsc_value_to_json(v, 0);
  return text ? text : "";
}

// A string property of the page's message; empty when it is missing or not a string. Read through
// JSON so that a NUL inside it stays part of it.
std::string string_property(JSCValue* message, const char* key) {
  g_autoptr(JSCValue) v = jsc_value_object_get_property(message, key);
  if (!v || !jsc_value_is_string(v)) return {};
  return string_field(json{{"v", json::parse(json_property(message, key), nullptr, false)}}, "v");
}

json options_of(JSCValue* message) {
  const json options = json::parse(json_property(message, "options"), nullptr, false);
  return options.is_discarded() ? json::object() : options;
}

json path_or_null(const std::optional<std::string>& path) { return path ? json(*path) : json(nullptr); }

// A string property of the message, when it is one, read through JSON as a command reads its
// arguments: what counts as a path here (a String object too) is the path the command works on.
std::optional<std::string> string_if_any(JSCValue* message, const char* key) {
  const json v = json::parse(json_property(message, key), nullptr, false);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

// The file a command works on, read straight from the message: commands on one file must keep their
// order, the file must be one the window was given, and the arguments themselves are only parsed off
// the interface thread.
std::optional<std::string> path_argument(JSCValue* message, const std::string& key) {
  g_autoptr(JSCValue) args = jsc_value_object_get_property(message, "args");
  if (!args || !jsc_value_is_object(args)) return std::nullopt;
  return string_if_any(args, key.c_str());
}

const char* access_code(Access access) { return access == Access::read ? "read" : "write"; }

// What a native call that failed tells the page, when it does not say so itself.
template <class T>
Failure failure_of(const Result<T>& result, const char* code) {
  return result.failure() ? *result.failure() : Failure{code, std::nullopt, result.error()};
}

using Reply = std::shared_ptr<Answer>;
using Op = void (*)(Bridge::Parts& parts, JSCValue* message, const Reply& answer);

void op_invoke(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  const std::string command = string_property(message, "cmd");
  CommandWorker::Done done = [answer, answers = parts.answers](std::string envelope) {
    answer->send(answers->hold(std::move(envelope)));
  };
  const ContractCommand* known = Contract::app().command(command);
  std::optional<std::string> path;
  std::string code;
  if (known && known->path) {
    path = path_argument(message, *known->path);
    code = access_code(known->grant);
    if (path && !parts.grants.allows(*path)) {
      // Refused without touching the file, and answered in turn with the calls before it, as every
      // command is.
      parts.worker.push_work(code, std::nullopt,
                             [refused = refusal(known->grant, *path)] { return CommandWorker::error_envelope(refused); },
                             std::move(done));
      return;
    }
  }
  // The arguments travel as JSON text and are read on the worker: a document of many megabytes
  // would otherwise be parsed here, with the window waiting.
  parts.worker.push(command, path, code, json_property(message, "args"), std::move(done));
}

// A part of an answer too long for one message, as its text after a "+" (the page joins the parts and
// reads the whole as any answer).
void op_answer_part(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  guint64 index = 0;
  const bool number =
      g_ascii_string_to_unsigned(string_property(message, "index").c_str(), 10, 0, G_MAXSIZE, &index, nullptr);
  const auto part = number ? parts.answers->take(string_property(message, "id"), index) : std::nullopt;
  if (!part) {
    answer->fail(Failure{"invalid_args", std::nullopt, "no such part of an answer"});
    return;
  }
  // Marked apart from a failure's envelope.
  answer->send("+" + *part);
}

// A path the writer chose in a dialog is the window's from then on.
void op_open(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  show_open_dialog(parse_filters(options_of(message)), [answer, &grants = parts.grants](auto path) {
    if (path) grants.grant(*path);
    answer->ok(path_or_null(path));
  });
}

void op_save(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  const json options = options_of(message);
  show_save_dialog(string_field(options, "defaultPath"), parse_filters(options),
                   [answer, &grants = parts.grants](auto path) {
                     if (path) grants.grant(*path);
                     answer->ok(path_or_null(path));
                   });
}

void op_confirm(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  show_confirm_dialog(parts.window, string_property(message, "message"), string_property(message, "title"),
                      string_property(message, "ok"), string_property(message, "cancel"),
                      [answer](bool yes) { answer->ok(json(yes)); });
}

void op_menu_offer(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  // Sent from the page's contextmenu event, which the engine delivers before it asks for the
  // native menu: the offer is in place when the menu is built.
  if (parts.menu_offer) parts.menu_offer(string_property(message, "text"));
  answer->ok(json(nullptr));
}

void op_mark(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  g_autoptr(JSCValue) edited = jsc_value_object_get_property(message, "edited");
  parts.copy.set_mark(edited && jsc_value_is_boolean(edited) && jsc_value_to_boolean(edited),
                      string_if_any(message, "path"));
  answer->ok(nullptr);
}

void op_changed(Bridge::Parts& parts, JSCValue*, const Reply& answer) {
  parts.copy.note_change();
  answer->ok(nullptr);
}

// The copy's text, as the page's message holds it: JSON text in parts (a long document's over
// several messages), kept as it came and handed back as it is: the shell looks inside only to save
// it when the page cannot. JSON has no raw NUL, so the plain string transfer loses nothing.
std::string text_property(JSCValue* message, const char* key) {
  g_autoptr(JSCValue) v = jsc_value_object_get_property(message, key);
  g_autofree char* text = v && jsc_value_is_string(v) ? jsc_value_to_string(v) : nullptr;
  return text ? text : "";
}

void op_report_part(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  parts.copy.add_part(text_property(message, "id"), text_property(message, "text"));
  answer->ok(nullptr);
}

void op_report(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  parts.copy.keep_last(text_property(message, "id"), text_property(message, "text"));
  answer->ok(nullptr);
}

// The dictionaries installed, each with its name and whether the checker reads with it now.
void op_spelling_languages(Bridge::Parts& parts, JSCValue*, const Reply& answer) {
  std::vector<std::string> now;
  const gchar* const* checked = webkit_web_context_get_spell_checking_languages(webkit_web_view_get_context(parts.view));
  for (; checked && *checked; ++checked) now.emplace_back(*checked);
  json out = json::array();
  for (const Dictionary& d : installed_dictionaries()) {
    out.push_back({{"tag", d.tag}, {"name", d.name}, {"chosen", std::ranges::find(now, d.tag) != now.end()}});
  }
  answer->ok(out);
}

// The dictionaries to read with from now on, kept for the next start: { languages: [tag, ...] },
// those installed only; none installed changes nothing.
void op_spelling_choose(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  const json options = options_of(message);
  std::vector<std::string> installed;
  for (Dictionary& d : installed_dictionaries()) installed.push_back(std::move(d.tag));
  std::vector<std::string> chosen;
  if (options.contains("languages") && options["languages"].is_array()) {
    for (const json& l : options["languages"]) {
      if (l.is_string() && std::ranges::find(installed, l.get<std::string>()) != installed.end() &&
          std::ranges::find(chosen, l.get<std::string>()) == chosen.end()) {
        chosen.push_back(l.get<std::string>());
      }
    }
  }
  if (!chosen.empty()) {
    check_spelling_in(webkit_web_view_get_context(parts.view), chosen);
    parts.memory.set_spelling(chosen);
  }
  answer->ok(chosen);
}

void op_restore(Bridge::Parts& parts, JSCValue*, const Reply& answer) {
  answer->send("{\"ok\":" + parts.copy.document() + "}");
}

void op_ready(Bridge::Parts& parts, JSCValue*, const Reply& answer) {
  parts.keys.page_ready();
  if (parts.page_ready) parts.page_ready();
  answer->ok(nullptr);
}

// Files and windows as on the rest of the desktop.
void op_new_window(Bridge::Parts& parts, JSCValue*, const Reply& answer) {
  // Answered once: a window that cannot be started at all says so; one that waits its turn behind
  // others still starting is on its way.
  auto answered = std::make_shared<bool>(false);
  parts.windows.start({}, [answer, answered](Failure failed) {
    if (*answered) return;
    *answered = true;
    answer->fail(failed);
  });
  if (!*answered) {
    *answered = true;
    answer->ok(nullptr);
  }
}

// The drafts this window lists for the writer, beyond those that came back in windows of their own.
void op_drafts(Bridge::Parts& parts, JSCValue*, const Reply& answer) {
  json list = json::array();
  for (const LeftDraft& d : parts.left_drafts) {
    g_autofree gchar* name = d.path ? g_path_get_basename(d.path->c_str()) : g_strdup("Untitled");
    list.push_back({{"file", d.file}, {"name", name}, {"time", d.time_us / 1000}});
  }
  answer->ok(list);
}

// One of those drafts back in a window of its own; only a draft this window lists.
void op_recover_draft(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  const std::string file = string_property(message, "file");
  auto& left = parts.left_drafts;
  const auto it = std::find_if(left.begin(), left.end(), [&](const LeftDraft& d) { return d.file == file; });
  if (it == left.end()) {
    answer->ok(json(false));
    return;
  }
  left.erase(it);
  parts.windows.start({"--recover=" + file});
  answer->ok(json(true));
}

void op_close_window(Bridge::Parts& parts, JSCValue*, const Reply& answer) {
  // The answer goes first: the close question, or the window's end, comes after it.
  answer->ok(nullptr);
  if (parts.window) gtk_window_close(parts.window);
}

// The files listed are offered to the writer to open: each is the window's to read from then on.
void op_recent(Bridge::Parts& parts, JSCValue*, const Reply& answer) {
  json list = json::array();
  for (const RecentFile& f : recent_files()) {
    parts.grants.grant(f.path);
    list.push_back({{"path", f.path}, {"name", f.name}, {"folder", f.folder}});
  }
  answer->ok(list);
}

// The clipboard's text for Paste As Plain Text: { text } when it offers text, else { html } when it
// offers only markup, else both null.
void op_clipboard_text(Bridge::Parts& parts, JSCValue*, const Reply& answer) {
  read_clipboard_text(GTK_WIDGET(parts.view), [answer](ClipboardText held) {
    answer->ok(json{{"text", held.text ? json(*held.text) : json(nullptr)},
                    {"html", held.html ? json(*held.html) : json(nullptr)}});
  });
}

// The page opened or saved the file at `path` (null: the document has none now). Only a file the
// window was given reaches the recent files; the contract refuses any other before this runs.
void op_opened(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  const std::string file = string_if_any(message, "path").value_or("");
  if (!file.empty()) add_recent(file);
  // A document of the library that was just saved is read again at once.
  if (!file.empty()) parts.library.note_file(file);
  answer->ok(json{{"alsoOpen", parts.open_files.hold(file)}});
}

// The marks a printed page carries: the page may name the document and its running title (its first
// heading, say) and their scale; the document's name, as the shell knows it, stands in for either.
PageMarks marks_of(const DocumentCopy& copy, JSCValue* message) {
  const json options = options_of(message);
  PageMarks marks{string_field(options, "name"), string_field(options, "title")};
  // Large Print's text is larger, and so are its marks; within reason whatever the page says.
  if (options.contains("scale") && options["scale"].is_number()) marks.scale = std::clamp(options["scale"].get<double>(), 1.0, 3.0);
  if (marks.name.empty()) marks.name = copy.name();
  if (marks.running_title.empty()) marks.running_title = marks.name;
  return marks;
}

void op_print(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  print_with_dialog(parts.view, parts.window, parts.print, marks_of(parts.copy, message), parts.copy.path(),
                    [answer](Result<bool> printed) {
                      if (printed) {
                        answer->ok(json(printed.value()));
                      } else {
                        answer->fail(failure_of(printed, "print"));
                      }
                    });
}

void op_export_pdf(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  export_pdf(parts.view, string_property(message, "path"), marks_of(parts.copy, message), parts.print, parts.worker,
             [answer](std::string envelope) { answer->send(envelope); });
}

// The panel's shown state, kept for the next start.
void op_panel(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  g_autoptr(JSCValue) shown = jsc_value_object_get_property(message, "shown");
  parts.memory.set_panel(shown && jsc_value_is_boolean(shown) && jsc_value_to_boolean(shown));
  answer->ok(nullptr);
}

template <typename T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// options[key] when it is a string one of the allowed values.
std::optional<std::string> allowed_string(const json& options, const char* key, bool (*allowed)(std::string_view)) {
  if (!options.contains(key) || !options[key].is_string()) return std::nullopt;
  auto value = options[key].get<std::string>();
  if (!allowed(value)) return std::nullopt;
  return value;
}

// What the last run kept that the page decides: the panel shown or not, the document's zoom in
// percent, smart punctuation on or off, the translation and the quotation style; each null when
// nothing is kept.
void op_kept(Bridge::Parts& parts, JSCValue*, const Reply& answer) {
  const WindowSettings& kept = parts.memory.kept();
  answer->ok(json{{"panel", kept.panel ? json(*kept.panel) : json(nullptr)},
                  {"zoom", kept.zoom ? json(*kept.zoom) : json(nullptr)},
                  {"smartPunctuation", kept.smart_punctuation ? json(*kept.smart_punctuation) : json(nullptr)},
                  {"translation", or_null(kept.scripture.translation)},
                  {"verseNumbers", or_null(kept.scripture.verse_numbers)},
                  {"versePerLine", or_null(kept.scripture.verse_per_line)},
                  {"suppliedWords", or_null(kept.scripture.supplied_words)}});
}

// The writer's choices for the document, kept for the next start: { zoom, smartPunctuation }, each
// only when given; a zoom outside the page's range is none.
void op_keep(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  const json options = options_of(message);
  if (options.contains("zoom") && options["zoom"].is_number_integer()) {
    const auto zoom = options["zoom"].get<long long>();
    if (zoom >= kZoomMin && zoom <= kZoomMax) parts.memory.set_zoom(static_cast<int>(zoom));
  }
  if (options.contains("smartPunctuation") && options["smartPunctuation"].is_boolean()) {
    parts.memory.set_smart_punctuation(options["smartPunctuation"].get<bool>());
  }
  ScriptureChoices scripture;
  scripture.translation = allowed_string(options, "translation", is_translation);
  scripture.verse_numbers = allowed_string(options, "verseNumbers", is_verse_numbers);
  scripture.supplied_words = allowed_string(options, "suppliedWords", is_supplied_words);
  if (options.contains("versePerLine") && options["versePerLine"].is_boolean()) {
    scripture.verse_per_line = options["versePerLine"].get<bool>();
  }
  if (scripture != ScriptureChoices{}) parts.memory.set_scripture(scripture);
  answer->ok(nullptr);
}

// The library as the Library tab shows it: its folder (and whether the writer chose it or it is the
// one offered), its documents newest first, and the reading under way.
json document_json(const LibraryDocument& d) {
  json out{{"path", d.path}, {"title", d.title}, {"date", d.mtime_ns / 1000000}, {"words", d.words}};
  if (!d.problem.empty()) out["problem"] = d.problem;
  return out;
}

json progress_json(const Library& library) {
  const auto progress = library.progress();
  return progress ? json{{"done", progress->done}, {"total", progress->total}} : json(nullptr);
}

void answer_result(const Reply& answer, const Result<json>& result) {
  if (result) answer->ok(result.value());
  else answer->fail(failure_of(result, "library"));
}

void op_library_state(Bridge::Parts& parts, JSCValue*, const Reply& answer) {
  const bool chosen = load_library_folder(settings_file()).has_value();
  json state{{"folder", parts.library.folder().empty() ? json(nullptr) : json(parts.library.folder())},
             {"chosen", chosen}};
  // Without a folder the index holds no library, whatever it kept from the last one.
  if (parts.library.folder().empty()) {
    state["documents"] = json::array();
    state["progress"] = nullptr;
    return answer->ok(state);
  }
  parts.library.ask(
      [](LibraryStore& store) -> Result<json> {
        auto docs = store.documents();
        if (!docs) return docs.failed();
        json list = json::array();
        for (const LibraryDocument& d : docs.value()) list.push_back(document_json(d));
        return list;
      },
      [answer, state, &library = parts.library](Result<json> docs) mutable {
        if (!docs) return answer_result(answer, docs);
        state["documents"] = std::move(docs.value());
        state["progress"] = progress_json(library);
        answer->ok(state);
      });
}

void op_library_choose(Bridge::Parts& parts, JSCValue*, const Reply& answer) {
  show_folder_dialog("Choose Library Folder", parts.library.folder(), [answer, &library = parts.library](auto folder) {
    if (!folder) return answer->ok(nullptr);
    if (auto kept = keep_library_folder(settings_file(), *folder); !kept) {
      return answer->fail(Failure{"library", *folder, kept.error()});
    }
    library.set_folder(*folder);
    answer->ok(json{{"folder", library.folder()}});
  });
}

// { words } or { passage: { book, chapterFrom, chapterTo, first, last } }, the book by its place in
// the Bible's order: the page reads the writer's reference with its own grammar.
void op_library_search(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  const json options = options_of(message);
  std::optional<PassageQuery> passage;
  if (options.contains("passage") && options["passage"].is_object()) {
    const json& p = options["passage"];
    auto number = [&](const char* key, int fallback) {
      return p.contains(key) && p[key].is_number_integer() ? std::clamp(p[key].get<int>(), 0, 999) : fallback;
    };
    passage = PassageQuery{number("book", -1), number("chapterFrom", 1), number("chapterTo", 999), number("first", 1),
                           number("last", 999)};
  }
  std::string words = string_field(options, "words");
  if (parts.library.folder().empty()) return answer->ok(json::array());
  parts.library.ask(
      [passage, words = std::move(words)](LibraryStore& store) -> Result<json> {
        auto hits = passage ? store.search_passage(*passage) : store.search_words(words);
        if (!hits) return hits.failed();
        json list = json::array();
        for (const LibraryHit& h : hits.value()) {
          json item = document_json(h.document);
          item["context"] = h.context;
          if (passage) item["times"] = h.times;
          list.push_back(std::move(item));
        }
        return list;
      },
      [answer](Result<json> r) { answer_result(answer, r); });
}

// A document the writer chose in the Library tab is the window's to read and write, as one chosen
// in Open's dialog is; any other path is refused.
void op_library_open(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  const std::string path = string_property(message, "path");
  const bool ours = parts.library.holds(path) && g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
  if (ours) parts.grants.grant(path);
  answer->ok(json(ours));
}

// Every passage cited across the library, in the Bible's order, and the documents citing each:
// { documents: [{ path, title, date }], passages: [[book, chapter, first, last, [[document, times]]]] }.
void op_library_index(Bridge::Parts& parts, JSCValue*, const Reply& answer) {
  if (parts.library.folder().empty()) return answer->ok(json{{"documents", json::array()}, {"passages", json::array()}});
  parts.library.ask(
      [](LibraryStore& store) -> Result<json> {
        auto index = store.scripture_index();
        if (!index) return index.failed();
        json docs = json::array();
        for (const LibraryDocument& d : index.value().documents) docs.push_back(document_json(d));
        json passages = json::array();
        for (const CitedPassage& p : index.value().passages) {
          json by = json::array();
          for (const auto& [doc, times] : p.cited_by) by.push_back(json::array({doc, times}));
          passages.push_back(json::array({p.book, p.chapter, p.first, p.last, std::move(by)}));
        }
        return json{{"documents", std::move(docs)}, {"passages", std::move(passages)}};
      },
      [answer](Result<json> r) { answer_result(answer, r); });
}

void op_library_index_pdf(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  if (!parts.library_pdf) return answer->fail(Failure{"export", string_property(message, "path"), "no printer"});
  parts.library_pdf(string_property(message, "path"), string_property(message, "html"),
                    [answer](std::string envelope) { answer->send(envelope); });
}

#if TESSALINE_AUTOMATION
// The end-to-end tests set a document's path directly, as if the writer had given it: the test build
// run with --automation gives its page this one more op, to grant such a path first.
void op_test_grant(Bridge::Parts& parts, JSCValue* message, const Reply& answer) {
  answer->ok(json(parts.grants.grant(string_property(message, "path"))));
}
#endif

// Every op's handler, by the name the contract gives the op.
constexpr std::array<std::pair<std::string_view, Op>, 32> kOps{{
    {"invoke", op_invoke},
    {"answer_part", op_answer_part},
    {"open", op_open},
    {"save", op_save},
    {"confirm", op_confirm},
    {"menu_offer", op_menu_offer},
    {"mark", op_mark},
    {"changed", op_changed},
    {"report", op_report},
    {"report_part", op_report_part},
    {"restore", op_restore},
    {"spelling_languages", op_spelling_languages},
    {"spelling_choose", op_spelling_choose},
    {"ready", op_ready},
    {"print", op_print},
    {"export_pdf", op_export_pdf},
    {"new_window", op_new_window},
    {"drafts", op_drafts},
    {"recover_draft", op_recover_draft},
    {"close_window", op_close_window},
    {"recent", op_recent},
    {"opened", op_opened},
    {"clipboard_text", op_clipboard_text},
    {"panel", op_panel},
    {"kept", op_kept},
    {"keep", op_keep},
    {"library_state", op_library_state},
    {"library_choose", op_library_choose},
    {"library_search", op_library_search},
    {"library_open", op_library_open},
    {"library_index", op_library_index},
    {"library_index_pdf", op_library_index_pdf},
}};

#if TESSALINE_AUTOMATION
constexpr std::array<std::pair<std::string_view, Op>, 1> kAutomationOps{{
    {"test_grant", op_test_grant},
}};
#endif

Op handler_for(std::string_view op, bool automation) {
  for (const auto& [name, run] : kOps) {
    if (name == op) return run;
  }
#if TESSALINE_AUTOMATION
  for (const auto& [name, run] : kAutomationOps) {
    if (automation && name == op) return run;
  }
#else
  (void)automation;
#endif
  return nullptr;
}

}  // namespace

struct Bridge::Bound {
  const ContractMethod* method;
  Op run;
};

Bridge::Bridge(Parts parts) : parts_(std::move(parts)), token_(make_token()) {
  if (!parts_.answers) parts_.answers = std::make_shared<AnswerParts>();
  for (const ContractMethod& m : Contract::app().methods()) {
    if (m.automation && !parts_.automation) continue;
    if (const Op run = handler_for(m.op, parts_.automation)) ops_.push_back(Bound{&m, run});
  }
}

std::vector<std::string_view> Bridge::handled_ops() {
  std::vector<std::string_view> names;
  for (const auto& [name, run] : kOps) names.push_back(name);
#if TESSALINE_AUTOMATION
  for (const auto& [name, run] : kAutomationOps) names.push_back(name);
#endif
  return names;
}

Bridge::~Bridge() {
  if (ucm_) g_signal_handlers_disconnect_by_data(ucm_.get(), this);
}

bool Bridge::accepts(const std::string& token) const {
  if (token.size() != token_.size()) return false;
  unsigned diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned>(token[i] ^ token_[i]);
  return diff == 0;
}

std::string Bridge::user_script() const { return Contract::app().shell_script(token_, parts_.automation); }

void Bridge::install(WebKitUserContentManager* ucm) {
  ucm_ = ref_object(ucm);
  const std::string& handler = Contract::app().handler();
  g_signal_connect(ucm, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, handler.c_str(), nullptr);
  const std::string source = user_script();
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  static_cast<Bridge*>(self)->dispatch(value, reply);
  return TRUE;
}

void Bridge::dispatch(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto answer = std::make_shared<Answer>(value, reply);
  if (!jsc_value_is_object(value) || !accepts(string_property(value, "token"))) {
    answer->fail(Failure{"refused", std::nullopt, "it did not come from the application page"});
    return;
  }

  const std::string op = string_property(value, "op");
  const auto bound = std::find_if(ops_.begin(), ops_.end(), [&](const Bound& b) { return b.method->op == op; });
  if (bound == ops_.end()) {
    answer->fail(Failure{"unknown_command", std::nullopt, "not found", op});
    return;
  }
  // A path the writer did not give this window is refused before anything is done with it.
  for (const ContractArg& arg : bound->method->args) {
    if (!arg.grant) continue;
    const auto path = string_if_any(value, arg.name.c_str());
    if (path && !parts_.grants.allows(*path)) {
      answer->fail(refusal(*arg.grant, *path));
      return;
    }
  }
  bound->run(parts_, value, answer);
}

}  // namespace tessaline

#include "app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bridge.hpp"
#include "build_config.hpp"
#include "close_guard.hpp"
#include "command_worker.hpp"
#include "context_menu.hpp"
#include "document_copy.hpp"
#include "gobject_ptr.hpp"
#include "grants.hpp"
#include "index_pdf.hpp"
#include "key_gate.hpp"
#include "library.hpp"
#include "main_window.hpp"
#include "open_files.hpp"
#include "page_calls.hpp"
#include "page_restart.hpp"
#include "printing.hpp"
#include "recovery.hpp"
#include "settings.hpp"
#include "spelling_words.hpp"
#include "web_context.hpp"
#include "windows.hpp"

namespace tessaline {
namespace {

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(101);
}

GdkPixbuf* make_icon() {
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, config::kIconSize, config::kIconSize);
  const auto& c = config::kIconRGBA;
  gdk_pixbuf_fill(icon, (guint32(c[0]) << 24) | (guint32(c[1]) << 16) | (guint32(c[2]) << 8) | c[3]);
  return icon;
}

// Owns every part of the running application. Built in the order the parts need one another, and
// torn down before GTK stops: the window first (its view goes with it), then the parts in the
// reverse order of their making.
class Application {
 public:
  Application(WebKitWebContext* context, const RunOptions& options, Recovery recovery, WindowSettings kept)
      : context_(ref_object(context)),
        memory_(settings_file(), kept),
        window_(context, options.automation),
        keys_(window_.window()),
        starter_("/proc/self/exe"),
        ready_fd_(options.ready_fd),
        library_(library_index_file(),
                 [this](const nlohmann::ordered_json& event) {
                   if (window_.view()) page_calls::library(window_.view(), event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
                 }),
        bridge_({window_.window(), window_.view(), copy_, keys_, worker_, window_.print_choices(),
                 [this](std::string label) { menu_.offer_item(std::move(label)); }, open_files_,
                 [this] { page_up(); }, memory_, grants_, starter_, left_drafts_, library_,
                 [this](std::string path, std::string html, std::function<void(std::string)> done) {
                   export_html_pdf(path, html, std::move(done));
                 },
                 options.automation, nullptr}),
        close_guard_(window_.window(), window_.view(), copy_, keys_, worker_, grants_),
        restart_(window_.window(), window_.view(), config::kStartPage, copy_, keys_),
        menu_(window_.view()),
        learned_(spelling_folder(), learned_words_file()),
        chosen_spelling_(kept.spelling) {
    memory_.apply(window_.window());
    start_drafts(std::move(recovery));
    keep_on_own_origin(window_.view());
    window_.on_page_print([this] {
      const std::string name = copy_.name();
      print_with_dialog(window_.view(), window_.window(), window_.print_choices(), PageMarks{name, name}, copy_.path(),
                        [](Result<bool>) {});
    });
    bridge_.install(window_.content_manager());
    if (options.automation) allow_automation();
    window_.on_files_dropped([this](std::vector<std::string> dropped) { take_files(std::move(dropped)); });
    take_files(options.files);
  }

  ~Application() {
    gdk_event_handler_set(+[](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
    if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
    window_.destroy();
    // However the window went, except by Close without Saving, unsaved changes stay in the draft.
    drafts_->finish();
    memory_.save();
  }

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  void show() {
    // Every event passes here first: keys wait for the page, files dragged in stop at the shell.
    gdk_event_handler_set(on_event, this, nullptr);
    window_.show(config::kStartPage);
  }

 private:
  // Files given or dropped: the first in this window, once the page is up to take it; the others
  // each in a window of its own, once the page has taken the first: its question about unsaved
  // changes comes first, in front, and when the writer keeps the document none of them opens. A
  // name the page cannot hold (not UTF-8) is told, not opened.
  void take_files(std::vector<std::string> files) {
    std::vector<std::string> readable;
    for (std::string& file : files) {
      if (g_utf8_validate(file.data(), static_cast<gssize>(file.size()), nullptr)) {
        readable.push_back(std::move(file));
      } else {
        g_autofree gchar* shown = g_filename_display_name(file.c_str());
        tell(Failure{"open", shown, "its name cannot be read."});
      }
    }
    if (readable.empty()) return;
    start_file_ = readable.front();
    later_files_.assign(readable.begin() + 1, readable.end());
    if (keys_.page_up()) open_start_file();
  }

  // The page is up (at start, or again after its process died): it hears what waited for it.
  void page_up() {
    // A window started by another says it is up, so that the next may start.
    say_ready(ready_fd_);
    ready_fd_ = -1;
    // Spell checking starts, and the library is brought up to date off its thread, once the window
    // is up: the window's first paint waits for neither.
    if (!came_up_) {
      came_up_ = true;
      start_spelling(context_.get(), chosen_spelling_);
      library_.set_folder(load_library_folder(settings_file()).value_or(Library::default_folder()));
    }
    for (const Failure& said : told_) page_calls::tell(window_.view(), said);
    told_.clear();
    open_start_file();
  }

  // A file the writer gave the window from outside is the window's to read and write from then on.
  void open_start_file() {
    if (start_file_.empty() || !window_.view()) return;
    grants_.grant(start_file_);
    page_calls::open_path(window_.view(), start_file_,
                          [this, alive = std::weak_ptr<bool>(alive_), later = std::move(later_files_)](bool went) {
                            if (!alive.lock() || !went) return;
                            starter_.start_files(later, [this](Failure failed) { tell(std::move(failed)); });
                          });
    later_files_.clear();
    start_file_.clear();
  }

  // What the shell has to tell the writer, in the page's status bar once the page is up.
  void tell(Failure said) {
    if (keys_.page_up() && window_.view()) {
      page_calls::tell(window_.view(), said);
    } else {
      told_.push_back(std::move(said));
    }
  }

  static void on_event(GdkEvent* event, gpointer self) {
    auto* app = static_cast<Application*>(self);
    if (app->keys_.hold(event) || app->window_.take_file_drop(event)) return;
    gtk_main_do_event(event);
  }

  // The page takes a recovered draft back the way a restarted page takes its document: as the
  // shell's copy, here marked edited, with the notice for the status bar.
  void start_drafts(Recovery recovery) {
    std::optional<gint64> recovered_time;
    const std::string copy = recovered_copy(recovery);
    if (recovery.mine) {
      recovered_time = recovery.mine->draft.time_us;
      copy_.set_mark(true, recovery.mine->draft.path);
      // The page takes the recovered document back with its file, which a save then writes.
      if (recovery.mine->draft.path) grants_.grant(*recovery.mine->draft.path);
    }
    if (copy != "null") copy_.keep(copy);
    keeper_ = std::make_unique<DraftKeeper>(worker_, drafts_folder(), std::move(recovery.mine));
    drafts_ = std::make_unique<DraftSchedule>(copy_, *keeper_, grants_, recovered_time);
    // A draft that cannot be written (or an old one removed) is told once, and so is its working again.
    keeper_->on_trouble([this](std::optional<std::string> cause) {
      tell(cause ? Failure{"draft", std::nullopt, *cause} : Failure{"draft_again", std::nullopt, ""});
    });
    // The newest of the other drafts come back in windows of their own, as many as start at once;
    // the page lists the rest, for the writer to bring back one by one.
    std::size_t started = 0;
    for (LeftDraft& draft : recovery.others) {
      if (started < WindowStarter::kAtOnce) {
        starter_.start({"--recover=" + draft.file}, [this](Failure failed) { tell(std::move(failed)); });
        ++started;
      } else {
        left_drafts_.push_back(std::move(draft));
      }
    }
  }

  // The Scripture index's page, printed into a PDF by a view of its own that the window never shows.
  void export_html_pdf(const std::string& path, const std::string& html, std::function<void(std::string)> done) {
    print_html_to_pdf(context_.get(), html, path, "Scripture Index", window_.print_choices(), worker_, std::move(done));
  }

  void allow_automation() {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, config::kProductSlug);
    webkit_application_info_set_version(info, config::kVersionMajor, config::kVersionMinor, config::kVersionPatch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer app) {
                       return static_cast<Application*>(app)->window_.view();
                     }),
                     self);
  }

  GObjectPtr<WebKitWebContext> context_;
  // Before every member that pushes work to it, so it goes after them all: the draft keeper waits on it
  // for the last draft when it goes, and its going away keeps any write still waiting from starting.
  CommandWorker worker_;
  DocumentCopy copy_;
  OpenFiles open_files_;
  Grants grants_;
  WindowMemory memory_;
  std::unique_ptr<DraftKeeper> keeper_;
  std::unique_ptr<DraftSchedule> drafts_;
  MainWindow window_;
  KeyGate keys_;
  WindowStarter starter_;
  int ready_fd_ = -1;
  Library library_;
  bool came_up_ = false;
  // The drafts this window lists for the writer to bring back, beyond those started at once.
  std::vector<LeftDraft> left_drafts_;
  Bridge bridge_;
  CloseGuard close_guard_;
  PageRestart restart_;
  ContextMenu menu_;
  // What the writer teaches the spell checker in this window goes into the learned words file.
  LearnedWords learned_;
  // The dictionaries the writer chose (none kept: the locale's language).
  std::optional<std::vector<std::string>> chosen_spelling_;
  std::string start_file_;
  std::vector<std::string> later_files_;
  std::vector<Failure> told_;
  // Lets a call back from the page that comes after the window went know it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

int run(const RunOptions& options) {
  // GTK is given no arguments: the program reads its own (main.cpp) and takes none of GTK's.
  if (!gtk_init_check(nullptr, nullptr)) {
    fatal("Failed to initialize gtk backend!: cannot open the display");
  }
  // A save beyond the user's file-size limit must fail with an error the page can show, not end the
  // process with the unsaved document in it.
  std::signal(SIGXFSZ, SIG_IGN);
  g_set_prgname(config::kProductSlug);
  g_set_application_name(config::kProductName);

  // Asked to end (a logout, `kill`): the main loop ends and the window goes as when closed from
  // outside, so unsaved changes are in the draft and the window's size kept.
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    g_unix_signal_add(sig, +[](gpointer) -> gboolean {
      if (gtk_main_level() > 0) gtk_main_quit();
      return G_SOURCE_CONTINUE;
    }, nullptr);
  }

  g_autoptr(GdkPixbuf) icon = make_icon();
  gtk_window_set_default_icon(icon);

  WindowSettings kept = load_settings(settings_file());
  const GObjectPtr<WebKitWebContext> context = make_context();
  if (!context) fatal("The application context failed during creation");

  // Before the window: the drafts other windows will recover are handed out first.
  Recovery recovery = recover_drafts(drafts_folder(), options.recover, options.files.empty());
  {
    Application app(context.get(), options, std::move(recovery), std::move(kept));
    app.show();
    gtk_main();
  }
  return 0;
}

}  // namespace tessaline

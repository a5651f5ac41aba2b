#include "printing.hpp"

#include <glib/gstdio.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "file_io.hpp"
#include "gobject_ptr.hpp"

namespace tessaline {
namespace {

// Pages of print get a margin a reader can hold them by; the paper is the locale's.
constexpr double kMarginMm = 20.0;

GObjectPtr<GtkPageSetup> page_setup(const PrintChoices& choices) {
  if (choices.page_setup) return GObjectPtr<GtkPageSetup>(gtk_page_setup_copy(choices.page_setup.get()));
  GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
  gtk_page_setup_set_top_margin(setup.get(), kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup.get(), kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup.get(), kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup.get(), kMarginMm, GTK_UNIT_MM);
  return setup;
}

// One print operation under way. It owns itself from the start until the engine says the operation
// has finished (after a failure too), and answers its caller exactly once: true once printed, false
// when the dialog was cancelled, or the engine's failure text.
class Job {
 public:
  using Done = std::function<void(Result<bool>)>;

  // `choices` takes what the user picked in the dialog; none is shown without `parent`.
  static void start(GObjectPtr<WebKitPrintOperation> op, Done done, GtkWindow* parent, PrintChoices* choices) {
    auto* job = new Job(std::move(op), std::move(done));
    WebKitPrintOperation* o = job->op_.get();
    g_signal_connect(o, "failed", G_CALLBACK(on_failed), job);
    g_signal_connect(o, "finished", G_CALLBACK(on_finished), job);
    if (!parent) {
      webkit_print_operation_print(o);
      return;
    }
    // The dialog runs a loop of its own, and a print started from the page's window.print() may be
    // over before it returns: the job may be gone by then, the operation is held here.
    const GObjectPtr<WebKitPrintOperation> held = ref_object(o);
    const std::shared_ptr<bool> alive = job->alive_;
    if (webkit_print_operation_run_dialog(o, parent) == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
      if (GtkPrintSettings* chosen = webkit_print_operation_get_print_settings(held.get())) {
        choices->settings = ref_object(chosen);
      }
      if (GtkPageSetup* chosen = webkit_print_operation_get_page_setup(held.get())) {
        choices->page_setup = ref_object(chosen);
      }
      return;
    }
    // Cancelled: nothing is printed and the engine sends no further signal.
    if (*alive) job->finish(false);
  }

 private:
  Job(GObjectPtr<WebKitPrintOperation> op, Done done) : op_(std::move(op)), done_(std::move(done)) {}

  static void on_failed(WebKitPrintOperation*, GError* error, gpointer self) {
    auto* job = static_cast<Job*>(self);
    if (!job->failure_) job->failure_ = std::string(error && error->message ? error->message : "printing failed");
  }

  static void on_finished(WebKitPrintOperation*, gpointer self) { static_cast<Job*>(self)->finish(true); }

  void finish(bool printed) {
    *alive_ = false;
    g_signal_handlers_disconnect_by_data(op_.get(), this);
    std::unique_ptr<Job> self(this);
    Done done = std::move(done_);
    if (failure_) {
      done(Error{*failure_});
    } else {
      done(printed);
    }
  }

  GObjectPtr<WebKitPrintOperation> op_;
  Done done_;
  std::optional<std::string> failure_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Runs the dialog for `op` with the choices remembered from the last one.
void run_dialog(GObjectPtr<WebKitPrintOperation> op, GtkWindow* parent, PrintChoices& choices, Job::Done done) {
  if (choices.settings) webkit_print_operation_set_print_settings(op.get(), choices.settings.get());
  webkit_print_operation_set_page_setup(op.get(), page_setup(choices).get());
  Job::start(
      std::move(op),
      [done = std::move(done)](Result<bool> r) {
        if (r) {
          done(r.value());
        } else {
          done(Error{"Couldn't print: " + r.error()});
        }
      },
      parent, &choices);
}

std::string without_prefix(const std::string& text, const std::string& prefix) {
  return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

// A file removed when its owner goes: the engine's temporary PDF, whichever way the export ends.
class TempFile {
 public:
  explicit TempFile(std::string name) : name_(std::move(name)) {}
  ~TempFile() { g_unlink(name_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Off the interface thread: the whole PDF the engine printed goes to `path`, or the reason it did not.
std::string write_pdf(const TempFile& temp, const std::string& path, const std::string& prefix) {
  gchar* raw = nullptr;
  gsize length = 0;
  GError* read_error = nullptr;
  const bool read = g_file_get_contents(temp.name().c_str(), &raw, &length, &read_error);
  g_autofree gchar* bytes = raw;
  if (!read) {
    const std::string cause = read_error ? read_error->message : "the printed pages were not written";
    g_clear_error(&read_error);
    return CommandWorker::error_envelope(prefix + cause);
  }
  const std::string_view pdf(bytes, length);
  if (!pdf.starts_with("%PDF")) return CommandWorker::error_envelope(prefix + "the printed pages did not make a PDF");
  auto written = write_text_file(path, pdf);
  if (!written) {
    return CommandWorker::error_envelope(prefix + without_prefix(written.error(), "Couldn't write " + path + ": "));
  }
  return CommandWorker::ok_envelope();
}

}  // namespace

void print_with_dialog(WebKitWebView* view, GtkWindow* parent, PrintChoices& choices,
                       std::function<void(Result<bool>)> done) {
  GObjectPtr<WebKitPrintOperation> op(webkit_print_operation_new(view));
  // The page's call is answered from here, once the dialog has closed: the dialog runs a loop of its
  // own, which must not start inside the engine's delivery of the call.
  struct Pending {
    GObjectPtr<WebKitPrintOperation> op;
    GtkWindow* parent;
    PrintChoices& choices;
    std::function<void(Result<bool>)> done;
  };
  auto* pending = new Pending{std::move(op), parent, choices, std::move(done)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        run_dialog(std::move(p->op), p->parent, p->choices, std::move(p->done));
        return G_SOURCE_REMOVE;
      },
      pending, nullptr);
}

void run_print_dialog(WebKitPrintOperation* op, GtkWindow* parent, PrintChoices& choices) {
  // Nobody waits for an answer here: the page asked the engine, not the shell.
  run_dialog(ref_object(op), parent, choices, [](Result<bool>) {});
}

void export_pdf(WebKitWebView* view, const std::string& path, const PrintChoices& choices, CommandWorker& worker,
                CommandWorker::Done done) {
  const std::string prefix = "Couldn't export " + path + ": ";
  if (path.find('\0') != std::string::npos) {
    done(CommandWorker::error_envelope(prefix + "file name contained an unexpected NUL byte"));
    return;
  }
  // The engine prints into a file of its own first; the user's file is written only once the whole
  // PDF exists, so a failure half way leaves whatever was at `path` as it was.
  GError* error = nullptr;
  gchar* raw_name = nullptr;
  const int fd = g_file_open_tmp("tessaline-export-XXXXXX.pdf", &raw_name, &error);
  g_autofree gchar* temp_name = raw_name;
  if (fd < 0) {
    const std::string cause = error ? error->message : "no temporary file";
    g_clear_error(&error);
    done(CommandWorker::error_envelope(prefix + cause));
    return;
  }
  ::close(fd);
  auto temp = std::make_shared<TempFile>(temp_name);
  g_autofree gchar* uri = g_filename_to_uri(temp_name, nullptr, nullptr);

  g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  GObjectPtr<WebKitPrintOperation> op(webkit_print_operation_new(view));
  webkit_print_operation_set_print_settings(op.get(), settings);
  webkit_print_operation_set_page_setup(op.get(), page_setup(choices).get());

  // The worker outlives every print operation: the application tears it down after the window.
  Job::start(
      std::move(op),
      [path, prefix, temp = std::move(temp), &worker, done = std::move(done)](Result<bool> r) mutable {
        if (!r) {
          done(CommandWorker::error_envelope(prefix + r.error()));
          return;
        }
        worker.push_work(
            "export_pdf", path,
            [temp = std::move(temp), path, prefix] { return write_pdf(*temp, path, prefix); }, std::move(done));
      },
      nullptr, nullptr);
}

}  // namespace tessaline

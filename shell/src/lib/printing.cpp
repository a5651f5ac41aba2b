#include "printing.hpp"

#include <glib/gstdio.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "file_io.hpp"
#include "gobject_ptr.hpp"
#include "printed_pages.hpp"

namespace tessaline {
namespace {

// Pages of print get a margin a reader can hold them by; the page number and the running title sit
// in it.
constexpr double kMarginMm = 20.0;

GObjectPtr<GtkPageSetup> page_setup(const PrintChoices& choices) {
  if (choices.page_setup) return GObjectPtr<GtkPageSetup>(gtk_page_setup_copy(choices.page_setup.get()));
  GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
  // The locale's paper (US Letter where that is the custom, A4 elsewhere) until the user picks one.
  GtkPaperSize* paper = gtk_paper_size_new(gtk_paper_size_get_default());
  gtk_page_setup_set_paper_size(setup.get(), paper);
  gtk_paper_size_free(paper);
  gtk_page_setup_set_top_margin(setup.get(), kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup.get(), kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup.get(), kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup.get(), kMarginMm, GTK_UNIT_MM);
  return setup;
}

// A file removed when its owner goes: the engine's temporary PDF, whichever way the print ends.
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

using Pdf = std::shared_ptr<TempFile>;

// The engine lays the page out into a PDF in a temporary file, on the paper of `setup`: the one
// path both the printer and a PDF export take. It owns itself from the start until the engine says
// the operation has finished (after a failure too), and answers exactly once.
class EnginePrint {
 public:
  using Done = std::function<void(Result<Pdf>)>;

  static void start(WebKitWebView* view, GtkPageSetup* setup, Done done) {
    GError* error = nullptr;
    gchar* raw_name = nullptr;
    const int fd = g_file_open_tmp("tessaline-print-XXXXXX.pdf", &raw_name, &error);
    g_autofree gchar* name = raw_name;
    if (fd < 0) {
      const std::string cause = error ? error->message : "no temporary file";
      g_clear_error(&error);
      done(Error{cause});
      return;
    }
    ::close(fd);
    auto pdf = std::make_shared<TempFile>(name);
    g_autofree gchar* uri = g_filename_to_uri(name, nullptr, nullptr);

    g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    GObjectPtr<WebKitPrintOperation> op(webkit_print_operation_new(view));
    webkit_print_operation_set_print_settings(op.get(), settings);
    webkit_print_operation_set_page_setup(op.get(), setup);

    auto* job = new EnginePrint(std::move(op), std::move(pdf), std::move(done));
    WebKitPrintOperation* o = job->op_.get();
    g_signal_connect(o, "failed", G_CALLBACK(on_failed), job);
    g_signal_connect(o, "finished", G_CALLBACK(on_finished), job);
    webkit_print_operation_print(o);
  }

 private:
  EnginePrint(GObjectPtr<WebKitPrintOperation> op, Pdf pdf, Done done)
      : op_(std::move(op)), pdf_(std::move(pdf)), done_(std::move(done)) {}

  static void on_failed(WebKitPrintOperation*, GError* error, gpointer self) {
    auto* job = static_cast<EnginePrint*>(self);
    if (!job->failure_) job->failure_ = std::string(error && error->message ? error->message : "printing failed");
  }

  static void on_finished(WebKitPrintOperation*, gpointer self) {
    auto* job = static_cast<EnginePrint*>(self);
    g_signal_handlers_disconnect_by_data(job->op_.get(), job);
    std::unique_ptr<EnginePrint> owned(job);
    Done done = std::move(job->done_);
    if (job->failure_) {
      done(Error{*job->failure_});
    } else {
      done(std::move(job->pdf_));
    }
  }

  GObjectPtr<WebKitPrintOperation> op_;
  Pdf pdf_;
  Done done_;
  std::optional<std::string> failure_;
};

// The engine's PDF as its bytes; the text of what went wrong otherwise.
Result<std::string> read_pdf(const TempFile& pdf) {
  gchar* raw = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  const bool read = g_file_get_contents(pdf.name().c_str(), &raw, &length, &error);
  g_autofree gchar* bytes = raw;
  if (!read) {
    const std::string cause = error ? error->message : "the printed pages were not written";
    g_clear_error(&error);
    return Error{cause};
  }
  std::string text(bytes, length);
  if (!text.starts_with("%PDF")) return Error{"the printed pages did not make a PDF"};
  return text;
}

Failure export_failure(const std::string& path, std::string cause) { return Failure{"export", path, std::move(cause)}; }

// Off the interface thread: the whole PDF the engine printed goes to `path`, its pages marked, or the
// reason it did not.
std::string write_pdf(const TempFile& pdf, const std::string& path, const PageMarks& marks) {
  auto printed = read_pdf(pdf);
  if (!printed) return CommandWorker::error_envelope(export_failure(path, printed.error()));
  auto marked = mark_pdf(printed.value(), marks);
  if (!marked) return CommandWorker::error_envelope(export_failure(path, marked.error()));
  auto written = replace_file(path, marked.value());
  if (!written) {
    // The export failed for the reason the write did.
    return CommandWorker::error_envelope(
        export_failure(path, written.failure() ? written.failure()->cause : written.error()));
  }
  return CommandWorker::ok_envelope();
}

// GTK's print dialog, and then GTK's print operation drawing the engine's pages with their marks.
// The engine lays the pages out once the dialog has said on what paper; GTK waits for it in its
// pagination. It owns itself for the length of the run, which returns once the dialog is closed
// and the pages are sent.
class DialogPrint {
 public:
  static void run(WebKitWebView* view, GtkWindow* parent, PrintChoices& choices, PageMarks marks,
                  const std::optional<std::string>& document_path, std::function<void(Result<bool>)> done) {
    DialogPrint job(view, choices, std::move(marks));
    GtkPrintOperation* op = job.op_.get();
    g_autoptr(GtkPrintSettings) settings =
        choices.settings ? gtk_print_settings_copy(choices.settings.get()) : gtk_print_settings_new();
    // Print to File proposes "{name}.pdf", beside the document when it has a folder.
    const std::string base = job.marks_.name.substr(0, job.marks_.name.find_last_of('.'));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, base.empty() ? "output" : base.c_str());
    g_autofree gchar* folder = document_path ? g_path_get_dirname(document_path->c_str()) : nullptr;
    if (folder && g_file_test(folder, G_FILE_TEST_IS_DIR)) {
      g_autofree gchar* folder_uri = g_filename_to_uri(folder, nullptr, nullptr);
      if (folder_uri) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR, folder_uri);
    }
    gtk_print_operation_set_print_settings(op, settings);
    gtk_print_operation_set_default_page_setup(op, page_setup(choices).get());
    gtk_print_operation_set_job_name(op, job.marks_.name.c_str());
    gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
    gtk_print_operation_set_use_full_page(op, TRUE);
    g_signal_connect(op, "begin-print", G_CALLBACK(on_begin), &job);
    g_signal_connect(op, "paginate", G_CALLBACK(on_paginate), &job);
    g_signal_connect(op, "draw-page", G_CALLBACK(on_draw), &job);

    g_autoptr(GError) error = nullptr;
    const GtkPrintOperationResult result =
        gtk_print_operation_run(op, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, parent, &error);
    g_signal_handlers_disconnect_by_data(op, &job);
    // The engine may still be laying out pages nobody waits for any more.
    *job.alive_ = false;
    if (job.failure_) {
      done(Error{*job.failure_});
    } else if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
      done(Error{error && error->message ? error->message : "printing failed"});
    } else if (result == GTK_PRINT_OPERATION_RESULT_APPLY) {
      choices.settings = ref_object(gtk_print_operation_get_print_settings(op));
      if (job.setup_) choices.page_setup = std::move(job.setup_);
      done(true);
    } else {
      done(false);
    }
  }

 private:
  DialogPrint(WebKitWebView* view, PrintChoices& choices, PageMarks marks)
      : view_(view), choices_(choices), marks_(std::move(marks)), op_(gtk_print_operation_new()) {}

  static void on_begin(GtkPrintOperation*, GtkPrintContext* context, gpointer self) {
    auto* job = static_cast<DialogPrint*>(self);
    // The paper and its orientation as chosen in the dialog, with the application's margins.
    job->setup_ = page_setup(job->choices_);
    GtkPageSetup* chosen = gtk_print_context_get_page_setup(context);
    gtk_page_setup_set_paper_size(job->setup_.get(), gtk_page_setup_get_paper_size(chosen));
    gtk_page_setup_set_orientation(job->setup_.get(), gtk_page_setup_get_orientation(chosen));
    if (!job->view_) {
      job->failure_ = "the page is gone";
      return;
    }
    EnginePrint::start(job->view_, job->setup_.get(), [job, alive = job->alive_](Result<Pdf> pdf) {
      if (!*alive) return;
      job->engine_done_ = true;
      if (!pdf) {
        job->failure_ = pdf.error();
        return;
      }
      auto printed = read_pdf(*pdf.value());
      if (!printed) {
        job->failure_ = printed.error();
        return;
      }
      auto pages = PrintedPages::open(std::move(printed.value()));
      if (!pages) {
        job->failure_ = pages.error();
        return;
      }
      job->pages_ = std::move(pages.value());
    });
  }

  static gboolean on_paginate(GtkPrintOperation* op, GtkPrintContext*, gpointer self) {
    auto* job = static_cast<DialogPrint*>(self);
    if (job->failure_) {
      gtk_print_operation_cancel(op);
      return TRUE;
    }
    if (!job->engine_done_) {
      // GTK asks again from its idle handler; a short pause keeps that from spinning.
      g_usleep(5000);
      return FALSE;
    }
    gtk_print_operation_set_n_pages(op, job->pages_->count());
    return TRUE;
  }

  static void on_draw(GtkPrintOperation*, GtkPrintContext* context, gint page, gpointer self) {
    auto* job = static_cast<DialogPrint*>(self);
    if (job->pages_ && page < job->pages_->count()) {
      job->pages_->draw(gtk_print_context_get_cairo_context(context), page, job->marks_);
    }
  }

  WebKitWebView* view_;
  PrintChoices& choices_;
  PageMarks marks_;
  GObjectPtr<GtkPrintOperation> op_;
  GObjectPtr<GtkPageSetup> setup_;
  std::shared_ptr<PrintedPages> pages_;
  bool engine_done_ = false;
  std::optional<std::string> failure_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

void print_with_dialog(WebKitWebView* view, GtkWindow* parent, PrintChoices& choices, PageMarks marks,
                       std::optional<std::string> document_path, std::function<void(Result<bool>)> done) {
  // The page's call is answered from here, once the dialog has closed: the dialog runs a loop of its
  // own, which must not start inside the engine's delivery of the call.
  struct Pending {
    WebKitWebView* view;
    GtkWindow* parent;
    PrintChoices& choices;
    PageMarks marks;
    std::optional<std::string> document_path;
    std::function<void(Result<bool>)> done;
  };
  auto* pending = new Pending{view, parent, choices, std::move(marks), std::move(document_path), std::move(done)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        DialogPrint::run(p->view, p->parent, p->choices, std::move(p->marks), p->document_path,
                         [done = std::move(p->done)](Result<bool> r) {
                           if (r) {
                             done(r.value());
                           } else {
                             done(Error{Failure{"print", std::nullopt, r.error()}});
                           }
                         });
        return G_SOURCE_REMOVE;
      },
      pending, nullptr);
}

void export_pdf(WebKitWebView* view, const std::string& path, PageMarks marks, const PrintChoices& choices,
                CommandWorker& worker, CommandWorker::Done done) {
  if (path.find('\0') != std::string::npos) {
    done(CommandWorker::error_envelope(export_failure(path, "file name contained an unexpected NUL byte")));
    return;
  }
  // The user's file is written only once the whole PDF exists, so a failure half way leaves whatever
  // was at `path` as it was. The worker outlives every print: the application tears it down after
  // the window.
  EnginePrint::start(view, page_setup(choices).get(),
                     [path, marks = std::move(marks), &worker, done = std::move(done)](Result<Pdf> pdf) mutable {
                       if (!pdf) {
                         done(CommandWorker::error_envelope(export_failure(path, pdf.error())));
                         return;
                       }
                       worker.push_work(
                           "export", path,
                           [pdf = std::move(pdf.value()), path, marks = std::move(marks)] {
                             return write_pdf(*pdf, path, marks);
                           },
                           std::move(done));
                     });
}

}  // namespace tessaline

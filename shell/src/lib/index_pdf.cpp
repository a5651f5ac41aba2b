/*
 * Prints HTML through a heap-allocated job that outlives the call starting it. The load's signals
 * carry the work on: a finished load goes to export_pdf, a failed one becomes an error envelope.
 * Either way the job hands its result to `done` and is then deleted.
 */
#include "index_pdf.hpp"

#include <memory>

namespace tessaline {
namespace {

struct HtmlPrint {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string path;
  PageMarks marks;
  // Held by reference and used after print_html_to_pdf has returned, so the caller keeps both the
  // choices and the worker alive until `done` is called.
  const PrintChoices& choices;
  CommandWorker& worker;
  std::function<void(std::string)> done;
  bool started = false;

  ~HtmlPrint() {
    // The container took over the view's floating reference, so the view goes with its window.
    if (window) gtk_widget_destroy(window);
  }

  static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* job = static_cast<HtmlPrint*>(self);
    if (event != WEBKIT_LOAD_FINISHED || job->started) return;
    job->started = true;
    // Both handlers carry the job as their data; with them gone, no later signal reaches a deleted
    // job.
    g_signal_handlers_disconnect_by_data(view, self);
    export_pdf(view, job->path, job->marks, job->choices, job->worker, [job](std::string envelope) {
      std::unique_ptr<HtmlPrint> owned(job);
      // Taken out first, so the call below does not depend on the job, which now belongs to the
      // idle callback.
      auto done = std::move(owned->done);
      // The view goes once the engine has let go of the print: after this turn of the loop.
      g_idle_add(+[](gpointer p) -> gboolean {
        delete static_cast<HtmlPrint*>(p);
        return G_SOURCE_REMOVE;
      }, owned.release());
      done(std::move(envelope));
    });
  }

  static gboolean on_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
    auto* job = static_cast<HtmlPrint*>(self);
    if (job->started) return FALSE;
    // WebKit reports a failed load as finished too; this and the disconnect keep on_load from
    // printing it.
    job->started = true;
    std::unique_ptr<HtmlPrint> owned(job);
    g_signal_handlers_disconnect_by_data(job->view, self);
    owned->done(CommandWorker::error_envelope(Failure{"export", job->path, error ? error->message : "it did not load"}));
    // TRUE keeps WebKit from showing its own error page.
    return TRUE;
  }
};

}  // namespace

void print_html_to_pdf(WebKitWebContext* context, const std::string& html, const std::string& path,
                       const std::string& title, const PrintChoices& choices, CommandWorker& worker,
                       std::function<void(std::string)> done) {
  auto* job = new HtmlPrint{nullptr, nullptr, path, PageMarks{title, title}, choices, worker, std::move(done)};
  job->window = gtk_offscreen_window_new();
  job->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  // The page is text the page escaped; it runs nothing.
  webkit_settings_set_enable_javascript(webkit_web_view_get_settings(job->view), FALSE);
  gtk_container_add(GTK_CONTAINER(job->window), GTK_WIDGET(job->view));
  gtk_window_set_default_size(GTK_WINDOW(job->window), 800, 1000);
  gtk_widget_show_all(job->window);
  // Connected before the load starts, so its outcome cannot be missed.
  g_signal_connect(job->view, "load-changed", G_CALLBACK(HtmlPrint::on_load), job);
  g_signal_connect(job->view, "load-failed", G_CALLBACK(HtmlPrint::on_failed), job);
  webkit_web_view_load_html(job->view, html.c_str(), "about:blank");
}

}  // namespace tessaline

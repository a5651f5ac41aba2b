/* The engine's own PDF of one HTML file, on the default paper with 20 mm margins, as the program
 * asks the engine for its printed pages: the baseline of the PDF export benchmark. Prints the
 * milliseconds from asking to print to the PDF being written. Usage: tsl-engine-pdf FILE.html OUT.pdf */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char *out_path;
static gint64 started;
/* The exit code, 1 until the finished handler sets it to 0. */
static int status = 1;

static void finished(WebKitPrintOperation *op, gpointer data) {
  (void)op;
  (void)data;
  /* The monotonic clock counts microseconds, so a difference of 1234567 prints as 1234.6. */
  printf("%.1f\n", (double)(g_get_monotonic_time() - started) / 1000.0);
  status = 0;
  gtk_main_quit();
}

/* Only reports the error. The main loop is not ended here, because WebKit emits "finished" after
   "failed" and that handler quits. */
static void failed(WebKitPrintOperation *op, GError *error, gpointer data) {
  (void)op;
  (void)data;
  fprintf(stderr, "printing failed: %s\n", error ? error->message : "?");
}

/* Runs for each stage of the load but acts only on the last, when the document is ready to be
   printed. It sets up the file output and page, then starts the print. */
static void loaded(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  GtkPrintSettings *settings = gtk_print_settings_new();
  /* The print settings want a URI, and g_filename_to_uri converts absolute paths only, giving NULL
     for a relative one. The same holds for the HTML file in main. */
  gchar *uri = g_filename_to_uri(out_path, NULL, NULL);
  /* GTK's file printer, chosen by name, is what makes the format and output URI below take effect. */
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  GtkPageSetup *setup = gtk_page_setup_new();
  GtkPaperSize *paper = gtk_paper_size_new(gtk_paper_size_get_default());
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_paper_size_free(paper);
  gtk_page_setup_set_top_margin(setup, 20, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, 20, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, 20, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, 20, GTK_UNIT_MM);
  WebKitPrintOperation *op = webkit_print_operation_new(view);
  webkit_print_operation_set_print_settings(op, settings);
  webkit_print_operation_set_page_setup(op, setup);
  g_signal_connect(op, "finished", G_CALLBACK(finished), NULL);
  g_signal_connect(op, "failed", G_CALLBACK(failed), NULL);
  /* Taken right before the print call, so that loading the page and preparing the settings are not
     counted. */
  started = g_get_monotonic_time();
  /* Prints without a dialog and returns before the work is done; the outcome arrives through the
     two signals, which is why they are connected first. */
  webkit_print_operation_print(op);
  g_free(uri);
  g_object_unref(setup);
  g_object_unref(settings);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s FILE.html OUT.pdf\n", argv[0]);
    return 2;
  }
  out_path = argv[2];
  gtk_init(NULL, NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1040, 720);
  WebKitWebView *view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), NULL);
  gchar *uri = g_filename_to_uri(argv[1], NULL, NULL);
  /* Loading only begins here. Its signals are delivered once gtk_main runs. */
  webkit_web_view_load_uri(view, uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_main();
  return status;
}

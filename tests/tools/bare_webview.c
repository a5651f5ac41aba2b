/* A bare WebKitGTK window showing one URI (about:blank by default); drivable over WebDriver
 * with --automation. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* Shared because the automation handler has to return it; main sets it before the main loop runs. */
static WebKitWebView *view;

/* Hands the session the view already on screen instead of making a new one, so WebDriver drives
   the visible window. */
static WebKitWebView *create_for_automation(WebKitAutomationSession *session, gpointer data) {
  (void)session;
  (void)data;
  return view;
}

static void automation_started(WebKitWebContext *ctx, WebKitAutomationSession *session, gpointer data) {
  (void)ctx;
  (void)data;
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  /* A new session asks for its view through this signal, so the handler is connected as soon as
     the session is announced. */
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_for_automation), NULL);
}

int main(int argc, char **argv) {
  gboolean automation = FALSE;
  const char *uri = "about:blank";
  /* The last argument that is not the flag wins as the URI. */
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--automation") == 0) automation = TRUE;
    else uri = argv[i];
  }
  gtk_init(NULL, NULL);
  WebKitWebContext *ctx = webkit_web_context_get_default();
  if (automation) {
    /* Automation is off by default in a context, and without it no session would be announced. */
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(automation_started), NULL);
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1040, 720);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  /* Whether a view is controlled by automation can only be set at construction, hence g_object_new
     with properties. WebKit requires it of a view given to a session. */
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "is-controlled-by-automation",
                                      automation, NULL));
  /* Swapped, so the window is what gets destroyed when the page closes itself; its destroy signal
     then ends the main loop. */
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

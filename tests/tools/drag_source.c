/* A small window that, when dragged from, offers URIs. As a file manager offers files: a URI list,
 * plus the same URIs as plain text. With --link, as a browser offers a link: the URI list and the
 * text, plus the browser's own link form (_NETSCAPE_URL, the first URI and its title on two lines).
 * Usage: tsl-drag-source [--link] URI... */
#include <gtk/gtk.h>
#include <string.h>

static const char *uri;
static char **uris;

enum { URI_LIST, TEXT, NETSCAPE_URL };

static void drag_data_get(GtkWidget *w, GdkDragContext *ctx, GtkSelectionData *data, guint info, guint time,
                          gpointer user) {
  (void)w;
  (void)ctx;
  (void)time;
  (void)user;
  if (info == URI_LIST) {
    gtk_selection_data_set_uris(data, uris);
  } else if (info == NETSCAPE_URL) {
    gchar *both = g_strconcat(uri, "\nA dragged link", NULL);
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, (const guchar *)both, (gint)strlen(both));
    g_free(both);
  } else {
    gchar *text = g_strjoinv("\n", uris);
    gtk_selection_data_set_text(data, text, -1);
    g_free(text);
  }
}

int main(int argc, char **argv) {
  const gboolean link = argc >= 2 && strcmp(argv[1], "--link") == 0;
  const int first = link ? 2 : 1;
  if (argc <= first) return 2;
  uri = argv[first];
  uris = argv + first; /* argv ends with NULL, as a URI list must */
  gtk_init(NULL, NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag Source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), 1200, 100);
  GtkWidget *box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry file_targets[] = {
      {"text/uri-list", 0, URI_LIST}, {"text/plain;charset=utf-8", 0, TEXT}, {"UTF8_STRING", 0, TEXT}};
  GtkTargetEntry link_targets[] = {{"_NETSCAPE_URL", 0, NETSCAPE_URL},
                                   {"text/uri-list", 0, URI_LIST},
                                   {"text/plain;charset=utf-8", 0, TEXT},
                                   {"UTF8_STRING", 0, TEXT}};
  if (link) {
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, link_targets, 4, GDK_ACTION_COPY | GDK_ACTION_LINK);
  } else {
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, file_targets, 3, GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK);
  }
  g_signal_connect(box, "drag-data-get", G_CALLBACK(drag_data_get), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

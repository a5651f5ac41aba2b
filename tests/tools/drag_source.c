/* A small window that, when dragged from, offers one file as a file manager does: a URI list,
 * plus the same URI as plain text. Usage: tsl-drag-source FILE-URI */
#include <gtk/gtk.h>

static const char *uri;

static void drag_data_get(GtkWidget *w, GdkDragContext *ctx, GtkSelectionData *data, guint info, guint time,
                          gpointer user) {
  (void)w;
  (void)ctx;
  (void)time;
  (void)user;
  if (info == 0) {
    const char *uris[] = {uri, NULL};
    gtk_selection_data_set_uris(data, (gchar **)uris);
  } else {
    gtk_selection_data_set_text(data, uri, -1);
  }
}

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  uri = argv[1];
  gtk_init(NULL, NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag Source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), 1200, 100);
  GtkWidget *box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry targets[] = {{"text/uri-list", 0, 0}, {"text/plain;charset=utf-8", 0, 1}, {"UTF8_STRING", 0, 1}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 3, GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(drag_data_get), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

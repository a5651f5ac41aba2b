#include "main_window.hpp"

#include <string_view>

#include "build_config.hpp"

namespace tessaline {
namespace {

// Mouse buttons 8 and 9 are "back" and "forward" on most mice.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

// Files dragged in from a file manager are taken by the shell and go no further: the page neither
// receives them nor navigates to them; the shell opens them as Open does. Every other drag keeps the engine's handling: text, links and
// pictures dragged within the document (the engine's own drags, started in this process) and links
// from a browser (which offer the link in a browser's own forms beside the URI list). The engine
// claims drags in its own widget handlers, so the shell takes file drags one step earlier, as GDK
// hands the drag events out.
bool is_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  const GdkAtom link_forms[] = {gdk_atom_intern_static_string("_NETSCAPE_URL"),
                                gdk_atom_intern_static_string("text/x-moz-url"),
                                gdk_atom_intern_static_string("text/html")};
  bool uris = false;
  bool link = false;
  bool file_manager = false;
  for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next) {
    const GdkAtom target = GDK_POINTER_TO_ATOM(l->data);
    if (target == uri_list) uris = true;
    for (GdkAtom form : link_forms) link = link || target == form;
    // File managers add forms of their own (GNOME's "x-special/...", KDE's "application/x-kde...");
    // some of them also offer a browser's link form for browsers' sake.
    g_autofree gchar* name = gdk_atom_name(target);
    const std::string_view n = name ? name : "";
    file_manager = file_manager || n.starts_with("x-special/") || n.starts_with("application/x-kde");
  }
  return uris && (file_manager || !link);
}

}  // namespace

MainWindow::MainWindow(WebKitWebContext* context, bool automation) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config::kWindowTitle);
  gtk_window_set_role(window_, config::kWindowLabel);
  gtk_window_set_default_size(window_, config::kWindowWidth, config::kWindowHeight);
  GdkGeometry hints{};
  hints.min_width = config::kWindowMinWidth;
  hints.min_height = config::kWindowMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), nullptr);

  g_autoptr(WebKitUserContentManager) ucm = webkit_user_content_manager_new();
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                       "settings", settings, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                       nullptr));
  webkit_input_method_context_set_enable_preedit(webkit_web_view_get_input_method_context(view_), FALSE);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view_, "print", G_CALLBACK(on_print), this);
  // The view's own close request comes from a driving WebDriver session ending: no question then.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  // Both go with the window; the pointers then turn null instead of dangling.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

MainWindow::~MainWindow() {
  end_drop(false);
  destroy();
  if (window_) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
}

WebKitUserContentManager* MainWindow::content_manager() const {
  return view_ ? webkit_web_view_get_user_content_manager(view_) : nullptr;
}

void MainWindow::show(const char* uri) {
  webkit_web_view_load_uri(view_, uri);
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::destroy() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::on_destroy(GtkWidget*, gpointer) {
  // The end of the run, unless the application is already past its main loop and tearing down.
  if (gtk_main_level() > 0) gtk_main_quit();
}

bool MainWindow::take_file_drop(GdkEvent* event) {
  if (event->type == GDK_SELECTION_NOTIFY) return take_drop_data(event);
  switch (event->type) {
    case GDK_DRAG_ENTER:
    case GDK_DRAG_LEAVE:
    case GDK_DRAG_MOTION:
    case GDK_DROP_START:
      break;
    default:
      return false;
  }
  GdkWindow* main = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  GdkDragContext* context = event->dnd.context;
  if (!main || !event->dnd.window || gdk_window_get_toplevel(event->dnd.window) != main || !context ||
      !is_file_drag(context)) {
    return false;
  }
  if (event->type == GDK_DRAG_MOTION) {
    gdk_drag_status(context, GDK_ACTION_COPY, event->dnd.time);
  } else if (event->type == GDK_DROP_START) {
    gdk_drop_reply(context, TRUE, event->dnd.time);
    // The list of files comes as the drag's selection, converted for the window: GTK's own drop
    // machinery never saw this drag, so the shell asks GDK itself and waits for the answer.
    end_drop(false);
    drop_ = GDK_DRAG_CONTEXT(g_object_ref(context));
    drop_time_ = event->dnd.time;
    gdk_selection_convert(main, gdk_drag_get_selection(context), gdk_atom_intern_static_string("text/uri-list"),
                          event->dnd.time);
  }
  return true;
}

bool MainWindow::take_drop_data(GdkEvent* event) {
  GdkWindow* main = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (!drop_ || !main || event->selection.window != main ||
      event->selection.selection != gdk_drag_get_selection(drop_)) {
    return false;
  }
  std::vector<std::string> files;
  guchar* data = nullptr;
  GdkAtom type;
  gint format = 0;
  const gint length = gdk_selection_property_get(main, &data, &type, &format);
  if (data && length > 0) {
    const std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    g_auto(GStrv) uris = g_uri_list_extract_uris(text.c_str());
    for (char** uri = uris; uri && *uri; ++uri) {
      g_autofree char* path = g_filename_from_uri(*uri, nullptr, nullptr);
      if (path) files.emplace_back(path);
    }
  }
  g_free(data);
  end_drop(!files.empty());
  if (!files.empty() && files_dropped_) files_dropped_(std::move(files));
  return true;
}

void MainWindow::end_drop(bool success) {
  if (!drop_) return;
  gdk_drop_finish(drop_, success ? TRUE : FALSE, drop_time_);
  g_object_unref(drop_);
  drop_ = nullptr;
}

gboolean MainWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer) {
  return event->button == kBackButton || event->button == kForwardButton;
}

gboolean MainWindow::on_print(WebKitWebView*, WebKitPrintOperation*, gpointer self) {
  // The engine's own print would leave out the page numbers and the title: the shell's takes its place.
  auto* main = static_cast<MainWindow*>(self);
  if (main->page_print_) main->page_print_();
  return TRUE;
}

}  // namespace tessaline

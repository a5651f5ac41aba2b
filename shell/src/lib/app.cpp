#include "app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets.hpp"
#include "bridge.hpp"
#include "build_config.hpp"
#include "close_guard.hpp"
#include "gobject_ptr.hpp"
#include "command_worker.hpp"
#include "page_guard.hpp"
#include "page_session.hpp"
#include "printing.hpp"

namespace tessaline {
namespace {

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(101);
}

// A second wall behind the document loader: whatever a document slips into the page cannot run
// script, embed plugins or frames, submit forms or move the base URL. Inline styles stay allowed,
// since documents carry their formatting in style attributes.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' https: http: data:; "
    "connect-src 'self'; object-src 'none'; frame-src 'none'; child-src 'none'; form-action 'none'; "
    "base-uri 'none'";

void answer_asset(WebKitURISchemeRequest* request) {
  const Asset& asset = lookup_asset(webkit_uri_scheme_request_get_path(request));
  // The bytes live in the executable for the whole run: wrap them, never copy them.
  g_autoptr(GBytes) bytes = g_bytes_new_static(asset.bytes.data(), asset.bytes.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.bytes.size()));
  const std::string type(asset.content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
}

#if TESSALINE_AUTOMATION
// The start-up test needs the moment before the Bible text arrives to last as long as it wants:
// in the webdriver build, TESSALINE_TEST_HOLD_BIBLE names a file, and the text is answered only
// once that file exists.
bool held_for_test(WebKitURISchemeRequest* request) {
  const char* release = g_getenv("TESSALINE_TEST_HOLD_BIBLE");
  if (!release || !*release || resolve_asset_path(webkit_uri_scheme_request_get_path(request)) != "/assets/kjv.json") {
    return false;
  }
  struct Held {
    GObjectPtr<WebKitURISchemeRequest> request;
    std::string release;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50,
      +[](gpointer data) -> gboolean {
        auto* held = static_cast<Held*>(data);
        if (!g_file_test(held->release.c_str(), G_FILE_TEST_EXISTS)) return G_SOURCE_CONTINUE;
        answer_asset(held->request.get());
        return G_SOURCE_REMOVE;
      },
      new Held{ref_object(request), release}, +[](gpointer data) { delete static_cast<Held*>(data); });
  return true;
}
#endif

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
#if TESSALINE_AUTOMATION
  if (held_for_test(request)) return;
#endif
  answer_asset(request);
}

bool is_own_origin(const char* uri) {
  const std::string_view u = uri ? uri : "";
  const std::string_view origin = config::kOrigin;
  return u.starts_with(origin) && (u.size() == origin.size() || u[origin.size()] == '/');
}

// The page holds the user's unsaved document: leaving it would silently discard the work.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_origin(webkit_uri_request_get_uri(request))) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

struct App {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<PageSession> session;
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<CloseGuard> close_guard;
  std::unique_ptr<PageGuard> page_guard;
};

// Files dragged in from a file manager are taken by the shell and go no further: the page neither
// receives them nor navigates to them. Every other drag keeps the engine's handling: text, links and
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

void dispatch_event(GdkEvent* event, gpointer data) {
  auto* app = static_cast<App*>(data);
  // Keys typed before the page can take them wait for it.
  if (app->session && app->session->hold(event)) return;
  gpointer main_window = app->window;
  switch (event->type) {
    case GDK_DRAG_ENTER:
    case GDK_DRAG_LEAVE:
    case GDK_DRAG_MOTION:
    case GDK_DROP_START: {
      GdkWindow* main = gtk_widget_get_window(GTK_WIDGET(main_window));
      GdkDragContext* context = event->dnd.context;
      if (main && event->dnd.window && gdk_window_get_toplevel(event->dnd.window) == main && context &&
          is_file_drag(context)) {
        if (event->type == GDK_DRAG_MOTION) {
          gdk_drag_status(context, GDK_ACTION_COPY, event->dnd.time);
        } else if (event->type == GDK_DROP_START) {
          gdk_drop_reply(context, TRUE, event->dnd.time);
          gdk_drop_finish(context, TRUE, event->dnd.time);
        }
        return;
      }
      break;
    }
    default:
      break;
  }
  gtk_main_do_event(event);
}

// The engine binds no undo keys of its own. Keys the page leaves unhandled come back up to the
// window, so the familiar ones reach the engine's undo history here.
gboolean on_unhandled_key(GtkWidget*, GdkEventKey* event, gpointer view) {
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  const char* command = nullptr;
  if (mods == GDK_CONTROL_MASK && key == GDK_KEY_z) {
    command = WEBKIT_EDITING_COMMAND_UNDO;
  } else if ((mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_z) ||
             (mods == GDK_CONTROL_MASK && key == GDK_KEY_y)) {
    command = WEBKIT_EDITING_COMMAND_REDO;
  }
  if (!command) return FALSE;
  webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
  return TRUE;
}

GdkPixbuf* make_icon() {
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, config::kIconSize, config::kIconSize);
  const auto& c = config::kIconRGBA;
  gdk_pixbuf_fill(icon, (guint32(c[0]) << 24) | (guint32(c[1]) << 16) | (guint32(c[2]) << 8) | c[3]);
  return icon;
}

// The user's languages in the plain form dictionaries use ("en_GB", "de"), English when the locale
// names none: the documents quote an English Bible.
std::vector<std::string> spelling_languages() {
  std::vector<std::string> out;
  for (const gchar* const* l = g_get_language_names(); *l; ++l) {
    const std::string_view name = *l;
    if (name == "C" || name == "POSIX" || name.find_first_of(".@") != std::string_view::npos) continue;
    out.emplace_back(name);
    break;
  }
  if (out.empty()) out.emplace_back("en_US");
  return out;
}

WebKitWebContext* make_context() {
  g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), config::kProductSlug, nullptr);
  g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), config::kProductSlug, nullptr);
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);

  webkit_web_context_register_uri_scheme(context, config::kScheme, serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, config::kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::kScheme);
  // The document asks for spell checking; the engine only does it once the context allows it and
  // knows the languages.
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  const std::vector<std::string> languages = spelling_languages();
  std::vector<const gchar*> names;
  for (const std::string& l : languages) names.push_back(l.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_web_context_set_use_system_appearance_for_scrollbars(context, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return context;
}

void create_main_window(App& app, WebKitWebContext* context, bool automation) {
  app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(app.window);
  gtk_window_set_title(window, config::kWindowTitle);
  gtk_window_set_role(window, config::kWindowLabel);
  gtk_window_set_default_size(window, config::kWindowWidth, config::kWindowHeight);
  GdkGeometry hints{};
  hints.min_width = config::kWindowMinWidth;
  hints.min_height = config::kWindowMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  g_signal_connect(app.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  g_autoptr(WebKitUserContentManager) ucm = webkit_user_content_manager_new();
  app.session = std::make_unique<PageSession>(window);
  app.bridge = std::make_unique<Bridge>(window, *app.session);
  app.bridge->install(ucm);

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  app.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                          "settings", settings, "is-controlled-by-automation",
                                          automation ? TRUE : FALSE, nullptr));
  webkit_input_method_context_set_enable_preedit(webkit_web_view_get_input_method_context(app.view), FALSE);
  g_signal_connect(app.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  app.bridge->set_view(app.view);
  handle_page_print(app.view, window);
  // The view's own close request comes from a driving WebDriver session ending: no question then.
  g_signal_connect_swapped(app.view, "close", G_CALLBACK(gtk_widget_destroy), app.window);
  app.close_guard = std::make_unique<CloseGuard>(window, app.view, *app.session, app.bridge->worker());
  app.page_guard = std::make_unique<PageGuard>(window, app.view, config::kStartPage, *app.session);
  app.bridge->on_menu_offer([guard = app.page_guard.get()](std::string label) { guard->offer_menu_item(std::move(label)); });

  g_signal_connect_after(app.window, "key-press-event", G_CALLBACK(on_unhandled_key), app.view);
  gtk_container_add(GTK_CONTAINER(app.window), GTK_WIDGET(app.view));
  webkit_web_view_load_uri(app.view, config::kStartPage);
  gtk_widget_show_all(app.window);
  gdk_event_handler_set(dispatch_event, &app, nullptr);
  gtk_widget_grab_focus(GTK_WIDGET(app.view));
}

void enable_automation(WebKitWebContext* context, App& app) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session,
                                                                 gpointer data) {
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, config::kProductSlug);
                     webkit_application_info_set_version(info, config::kVersionMajor, config::kVersionMinor,
                                                         config::kVersionPatch);
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                        return static_cast<App*>(d)->view;
                                      }),
                                      data);
                   }),
                   &app);
}

}  // namespace

int run(const RunOptions& options) {
  // GTK is given no arguments: the program has none of its own and takes none of GTK's.
  if (!gtk_init_check(nullptr, nullptr)) {
    fatal("Failed to initialize gtk backend!: cannot open the display");
  }
  // A save beyond the user's file-size limit must fail with an error the page can show, not end the
  // process with the unsaved document in it.
  std::signal(SIGXFSZ, SIG_IGN);
  g_set_prgname(config::kProductSlug);
  g_set_application_name(config::kProductName);

  g_autoptr(GdkPixbuf) icon = make_icon();
  gtk_window_set_default_icon(icon);

  g_autoptr(WebKitWebContext) context = make_context();
  if (!context) fatal("The application context failed during creation");

  static App app;
  if (options.automation) enable_automation(context, app);
  create_main_window(app, context, options.automation);
  if (!app.window || !app.view) fatal("Failed to setup app: the main window could not be created");

  gtk_main();
  return 0;
}

}  // namespace tessaline

#include "page_guard.hpp"

#include <utility>

#include "page_session.hpp"

namespace tessaline {
namespace {

// Editing is all the menu offers: everything else the engine puts there navigates, reloads, opens or
// downloads links and images, or inspects, and reloading alone would throw the document away.
bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

// Mouse buttons 8 and 9 are "back" and "forward" on most mice.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

// More deaths than this within the window of time below, and the page is left as it is: restarting
// it again would only go round in circles.
constexpr std::size_t kMaxRestarts = 3;
constexpr gint64 kRestartWindowUs = 60 * G_USEC_PER_SEC;

}  // namespace

PageGuard::PageGuard(GtkWindow* window, WebKitWebView* view, std::string start_page, PageSession& session)
    : window_(window), view_(view), start_page_(std::move(start_page)), session_(session) {
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

PageGuard::~PageGuard() {
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
}

void PageGuard::offer_menu_item(std::string label) {
  // Menu labels take "_" as a mnemonic mark.
  std::string escaped;
  for (char c : label) {
    if (c == '_') escaped += '_';
    escaped += c;
  }
  offered_ = std::move(escaped);
}

void PageGuard::on_page_item(GSimpleAction*, GVariant*, gpointer self) {
  auto* guard = static_cast<PageGuard*>(self);
  if (!guard->view_) return;
  webkit_web_view_evaluate_javascript(guard->view_, "globalThis.tessalineMenuChosen?.()", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

gboolean PageGuard::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                    gpointer self) {
  auto* guard = static_cast<PageGuard*>(self);
  const std::string offered = std::exchange(guard->offered_, std::string());
  g_autoptr(GList) items = g_list_copy(webkit_context_menu_get_items(menu));
  bool separator_due = false;  // only between two kept items, never first, last or doubled
  bool any = false;
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    const bool keep = !separator && !webkit_context_menu_item_get_submenu(item) &&
                      is_editing_action(webkit_context_menu_item_get_stock_action(item));
    if (keep && separator_due && any) {
      webkit_context_menu_insert(menu, webkit_context_menu_item_new_separator(),
                                 g_list_index(webkit_context_menu_get_items(menu), item));
    }
    if (keep) {
      any = true;
      separator_due = false;
      continue;
    }
    if (separator) separator_due = true;
    webkit_context_menu_remove(menu, item);
  }
  if (!offered.empty()) {
    if (any) webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    g_autoptr(GSimpleAction) action = g_simple_action_new("page-item", nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(on_page_item), guard);
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), offered.c_str(),
                                                                                nullptr));
    any = true;
  }
  // Nothing to edit here: no menu at all rather than an empty one.
  return any ? FALSE : TRUE;
}

gboolean PageGuard::on_button(GtkWidget*, GdkEventButton* event, gpointer) {
  return event->button == kBackButton || event->button == kForwardButton;
}

void PageGuard::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* guard = static_cast<PageGuard*>(self);
  guard->session_.page_lost();
  const gint64 now = g_get_monotonic_time();
  guard->deaths_.push_back(now);
  while (!guard->deaths_.empty() && now - guard->deaths_.front() > kRestartWindowUs) guard->deaths_.pop_front();
  if (guard->deaths_.size() > kMaxRestarts) {
    guard->tell("The page keeps stopping",
                "It stopped unexpectedly several times in a row and was not restarted again. Close the window "
                "and start the program again; closing offers to save the document as it was last seen.");
    return;
  }
  // A blank window is no use to anyone: load the page again and say so once it is back.
  guard->restarting_ = true;
  webkit_web_view_load_uri(guard->view_, guard->start_page_.c_str());
}

void PageGuard::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* guard = static_cast<PageGuard*>(self);
  if (event != WEBKIT_LOAD_FINISHED || !guard->restarting_) return;
  guard->restarting_ = false;
  // The restarted page takes the document back from the session itself, as part of its start-up.
  guard->tell("The page was restarted", guard->session_.restart_text().c_str());
}

void PageGuard::tell(const char* title, const char* text) {
  // Not modal: the user can go on working while it shows. It goes with its parent or its OK.
  GtkWidget* dialog = gtk_message_dialog_new(window_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_OK, "%s", title);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text);
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace tessaline

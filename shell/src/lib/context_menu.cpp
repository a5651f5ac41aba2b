/*
 * Cuts the web view's context menu down to its editing entries and can add one entry of the page's
 * own at the end. A label given to offer_item waits until the next "context-menu" signal, whose
 * handler uses it up while filtering the engine's menu in place. Choosing that entry is passed
 * back to the page through page_calls. A label therefore has to arrive before the menu it is meant
 * for.
 */
#include "context_menu.hpp"

#include <utility>

#include "page_calls.hpp"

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

}  // namespace

ContextMenu::ContextMenu(WebKitWebView* view) : view_(view) {
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  // Turns view_ null if the view is destroyed first, which the destructor and on_page_item check
  // before using it.
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

ContextMenu::~ContextMenu() {
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
}

void ContextMenu::offer_item(std::string label) {
  // Menu labels take "_" as a mnemonic mark.
  std::string escaped;
  // Doubling makes the mark literal: "a_b" is stored as "a__b" and shown as "a_b".
  for (char c : label) {
    if (c == '_') escaped += '_';
    escaped += c;
  }
  // Replaces a label not yet used; an empty one withdraws the offer.
  offered_ = std::move(escaped);
}

void ContextMenu::on_page_item(GSimpleAction*, GVariant*, gpointer self) {
  auto* menu = static_cast<ContextMenu*>(self);
  if (menu->view_) page_calls::menu_chosen(menu->view_);
}

gboolean ContextMenu::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                      gpointer self) {
  auto* owner = static_cast<ContextMenu*>(self);
  // Emptied on taking, so a label serves one menu and cannot turn up in a later one.
  const std::string offered = std::exchange(owner->offered_, std::string());
  // The loop removes from and inserts into the live list, so it walks a shallow copy.
  g_autoptr(GList) items = g_list_copy(webkit_context_menu_get_items(menu));
  bool separator_due = false;  // only between two kept items, never first, last or doubled
  bool any = false;
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    const bool keep = !separator && !webkit_context_menu_item_get_submenu(item) &&
                      is_editing_action(webkit_context_menu_item_get_stock_action(item));
    // The engine's separators are all removed and new ones put in where needed: Cut, separator,
    // Reload, separator, Copy becomes Cut, separator, Copy.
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
    g_signal_connect(action, "activate", G_CALLBACK(on_page_item), owner);
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), offered.c_str(),
                                                                                nullptr));
    any = true;
  }
  // Nothing to edit here: no menu at all rather than an empty one.
  return any ? FALSE : TRUE;
}

}  // namespace tessaline

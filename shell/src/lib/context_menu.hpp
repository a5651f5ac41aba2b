// The page's context menu: the engine's editing items only, and the one item the page offers for
// the menu about to open.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace tessaline {

class ContextMenu {
 public:
  explicit ContextMenu(WebKitWebView* view);
  ~ContextMenu();
  ContextMenu(const ContextMenu&) = delete;
  ContextMenu& operator=(const ContextMenu&) = delete;

  // The page's own item for the next context menu (its label; empty for none). Choosing it calls
  // the page's `tessalineMenuChosen`. It serves that one menu only.
  void offer_item(std::string label);

 private:
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer self);
  static void on_page_item(GSimpleAction*, GVariant*, gpointer self);

  WebKitWebView* view_;
  std::string offered_;  // the page's item for the next context menu
};

}  // namespace tessaline

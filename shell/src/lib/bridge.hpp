// Carries the page's calls to native code: commands, the three dialogs, and what the page tells the
// shell of its document (edited mark, path, a copy to bring back after a crash, readiness for keys).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace tessaline {

class CommandWorker;
class PageSession;

class Bridge {
 public:
  // `window` parents the modal confirmation dialog; `session` hears what the page tells of its document.
  Bridge(GtkWindow* window, PageSession& session);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers the message handler and injects `__SHELL__` into the top frame before any page script.
  void install(WebKitUserContentManager* ucm);

  // The view whose page is printed; printing answers "not found" until it is known.
  void set_view(WebKitWebView* view) { view_ = view; }

  // The injected script; it alone holds this launch's secret.
  std::string user_script() const;

  // True when a call carries this launch's secret.
  bool accepts(const std::string& token) const;

  // Called with the item the page offers for the context menu about to open; empty for none.
  void on_menu_offer(std::function<void(std::string)> handler) { menu_offer_ = std::move(handler); }
  // The page's commands; the shell's own writes go through it too, in the same order per file.
  CommandWorker& worker() { return *worker_; }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void dispatch(JSCValue* value, WebKitScriptMessageReply* reply);

  GtkWindow* window_;
  PageSession& session_;
  WebKitWebView* view_ = nullptr;
  std::string token_;
  // Carries out commands one at a time, in arrival order, off the interface thread.
  std::unique_ptr<CommandWorker> worker_;
  std::function<void(std::string)> menu_offer_;
};

}  // namespace tessaline

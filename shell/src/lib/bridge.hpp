// Carries the page's calls to native code: commands, and the three dialogs.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace tessaline {

class CommandWorker;

class Bridge {
 public:
  // `window` parents the modal confirmation dialog.
  explicit Bridge(GtkWindow* window);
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

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void dispatch(JSCValue* value, WebKitScriptMessageReply* reply);

  GtkWindow* window_;
  WebKitWebView* view_ = nullptr;
  std::string token_;
  // Carries out commands one at a time, in arrival order, off the interface thread.
  std::unique_ptr<CommandWorker> worker_;
};

}  // namespace tessaline

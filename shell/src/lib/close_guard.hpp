// Closing the window asks first when the document has unsaved changes, whatever the page is doing.
#pragma once

#include <webkit2/webkit2.h>

#include "gobject_ptr.hpp"

namespace tessaline {

class CommandWorker;
class DocumentCopy;
class Grants;
class KeyGate;

class CloseGuard {
 public:
  // Watches the window's close requests. `copy` knows whether the document is edited without asking
  // the page; `keys` whether the page is up at all; `worker` writes the shell's copy when the page
  // cannot save, to a file the writer gave the window (`grants`) and no other.
  CloseGuard(GtkWindow* window, WebKitWebView* view, DocumentCopy& copy, const KeyGate& keys, CommandWorker& worker,
             const Grants& grants);
  ~CloseGuard();
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;

 private:
  struct Call;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_saved(GObject* view, GAsyncResult* result, gpointer save);
  static gboolean on_watch(gpointer self);
  static void on_ping(GObject* view, GAsyncResult* result, gpointer ping);
  void ask();
  void save();
  void save_copy();
  void not_saved(const std::string& why);
  void drop_save();
  void close();

  GtkWindow* window_;
  WebKitWebView* view_;
  DocumentCopy& copy_;
  const KeyGate& keys_;
  CommandWorker& worker_;
  const Grants& grants_;
  gulong delete_handler_ = 0;
  // The page's save still awaited, if any, and the sign of life asked for meanwhile.
  Call* save_ = nullptr;
  Call* ping_ = nullptr;
  guint watchdog_ = 0;
  // A question, a save or a message is under way: further close requests wait for it.
  bool busy_ = false;
};

}  // namespace tessaline

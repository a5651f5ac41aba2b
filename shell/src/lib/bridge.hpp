// Carries the page's calls to native code: commands, the three dialogs, the context menu's item, what
// the page tells the shell of its document (edited mark, path, a copy to bring back after a crash,
// readiness for keys), printing and the desktop's files and windows. What the page may call is the
// contract's table (contract.hpp); each of its ops is bound here to its handler by name.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "answer_parts.hpp"
#include "gobject_ptr.hpp"

namespace tessaline {

class CommandWorker;
class DocumentCopy;
class Grants;
class KeyGate;
class Library;
struct ContractMethod;
class OpenFiles;
class WindowMemory;
class WindowStarter;
struct LeftDraft;
struct PrintChoices;

class Bridge {
 public:
  // What the page's calls reach. `window` parents the modal confirmation dialog and the print
  // dialog; `view` is the page printed; `copy` and `keys` hear what the page tells of its document
  // and of its readiness; `worker` carries out commands and writes; `menu_offer` takes the item the
  // page offers for the context menu about to open (empty for none).
  struct Parts {
    GtkWindow* window;
    WebKitWebView* view;
    DocumentCopy& copy;
    KeyGate& keys;
    CommandWorker& worker;
    PrintChoices& print;
    std::function<void(std::string)> menu_offer;
    // The desktop's side of files and windows: which file this window holds open, and what runs
    // once the page has started (the file given on the command line).
    OpenFiles& open_files;
    std::function<void()> page_ready;
    // What is kept for the next start (the panel's shown state).
    WindowMemory& memory;
    // The files the writer gave this window: every path a call names must be one of them.
    Grants& grants;
    // Further windows, started a few at a time; and the drafts left for the writer to bring back.
    WindowStarter& windows;
    std::vector<LeftDraft>& left_drafts;
    // The writer's library of documents and its index; `library_pdf` writes the Scripture index's
    // page, given as HTML, into a PDF at a path, answering with the envelope as export_pdf does.
    Library& library;
    std::function<void(std::string path, std::string html, std::function<void(std::string)> done)> library_pdf;
    // The program runs with --automation (the test build only): the page also gets the test group.
    bool automation = false;
    // Answers too long for one message, held until the page has taken their parts (the bridge's own).
    std::shared_ptr<AnswerParts> answers;
  };

  explicit Bridge(Parts parts);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers the message handler and injects `__SHELL__` into the top frame before any page script.
  void install(WebKitUserContentManager* ucm);

  // The injected script; it alone holds this launch's secret.
  std::string user_script() const;

  // True when a call carries this launch's secret.
  bool accepts(const std::string& token) const;

  // Every op this build has a handler for.
  static std::vector<std::string_view> handled_ops();

 private:
  // An op of the contract and its handler.
  struct Bound;

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void dispatch(JSCValue* value, WebKitScriptMessageReply* reply);

  Parts parts_;
  std::string token_;
  std::vector<Bound> ops_;
  GObjectPtr<WebKitUserContentManager> ucm_;
};

}  // namespace tessaline

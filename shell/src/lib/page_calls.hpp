// Every call the shell makes into the page, in one place. The page answers through globals of its
// own, named by the contract's table (contract.hpp: save-for-close, menu-chosen, open-path, tell); the
// shell evaluates no other script there.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "failure.hpp"

namespace tessaline::page_calls {

// The page saves as Ctrl+S does (asking for a path when there is none). `done` gets the result, to
// be read with saved(): whether the document is saved now.
void save_for_close(WebKitWebView* view, GCancellable* cancellable, GAsyncReadyCallback done, gpointer data);
// The answer to save_for_close: true only when the page said it saved. Sets `page_gone` when the
// page could not answer at all (its process went away), as against an answer of "not saved".
bool saved(WebKitWebView* view, GAsyncResult* result, bool& page_gone);

// A sign of life: a page that runs its script loop answers at once, whatever else it waits for.
void ping(WebKitWebView* view, GCancellable* cancellable, GAsyncReadyCallback done, gpointer data);
void ping_finish(WebKitWebView* view, GAsyncResult* result);

// The user chose the page's own item in the context menu.
void menu_chosen(WebKitWebView* view);

// The page opens the file at `path` as Open does (the discard question first), without the dialog.
// `done` hears whether it went ahead: false when the writer kept the document shown, when the page
// could not answer, or for a name the page cannot take (not UTF-8).
void open_path(WebKitWebView* view, const std::string& path, std::function<void(bool)> done = {});

// The page shows the writer what the shell has to say, worded from the value as failures are.
void tell(WebKitWebView* view, const Failure& said);

// The page hears what the library's reading did: `event` is JSON text (library.hpp says which).
void library(WebKitWebView* view, const std::string& event);

}  // namespace tessaline::page_calls

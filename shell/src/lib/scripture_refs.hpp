// The references in a document's text, found by the page's own grammar: src/bible.js, the very file
// the page runs, evaluated by JavaScriptCore (the engine WebKitGTK is built on) on the thread that
// indexes the library. What a reference is stays written once; the shell keeps no grammar of its
// own, and the library finds in a file exactly what the page underlines once it is opened.
#pragma once

#include <jsc/jsc.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gobject_ptr.hpp"
#include "result.hpp"

namespace tessaline {

struct Citation {
  // The book's place in the Bible's order (Genesis 0, Revelation 65); the chapter; the verses it
  // covers, a chapter alone covering all of them.
  int book = 0;
  int chapter = 0;
  int first = 0;
  int last = 0;
  // Where it stands in the text, in characters (code points), and how many it takes.
  std::size_t at = 0;
  std::size_t length = 0;
};

class ScriptureReader {
 public:
  // The grammar and the KJV it checks references against, from the asset table (or from the texts
  // given, for the tests). Takes a few hundred milliseconds: the Bible is parsed once. A reader is
  // used on the thread that made it only.
  static Result<std::unique_ptr<ScriptureReader>> create();
  static Result<std::unique_ptr<ScriptureReader>> create(std::string_view bible_js, std::string_view kjv_json,
                                                         std::string_view aliases_json);

  // Every reference in `text`, line by line ('\n' ends a line: no reference crosses one).
  Result<std::vector<Citation>> read(std::string_view text);

  ~ScriptureReader();
  ScriptureReader(const ScriptureReader&) = delete;
  ScriptureReader& operator=(const ScriptureReader&) = delete;

 private:
  ScriptureReader() = default;
  GObjectPtr<JSCContext> context_;
  GObjectPtr<JSCValue> cite_;
};

}  // namespace tessaline

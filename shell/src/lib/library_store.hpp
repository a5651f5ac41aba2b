// The library's index: a cache in SQLite (FTS5 for the words, a table of citations for the
// passages), rebuilt from the writer's files whenever it is missing, damaged or of an older form.
// It holds nothing the files do not. Several windows share one file: SQLite's own locking and its
// write-ahead log keep their readers and writers apart. A store is used by one thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "result.hpp"
#include "scripture_refs.hpp"

namespace tessaline {

struct SqliteClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct SqliteFinalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using SqlitePtr = std::unique_ptr<sqlite3, SqliteClose>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, SqliteFinalize>;

// What the index knows of a file: enough to tell that it changed.
struct IndexStamp {
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const IndexStamp&) const = default;
};

struct LibraryDocument {
  std::string path;
  std::string title;
  std::int64_t mtime_ns = 0;
  std::int64_t words = 0;
  // Why it could not be read; empty for a document that was.
  std::string problem;
};

struct LibraryHit {
  LibraryDocument document;
  // A line of the document around the match, the match between \x02 and \x03.
  std::string context;
  // How many of its citations the passage asked for covers; 0 for a search by words.
  std::int64_t times = 0;
};

// A passage asked for: one book, chapters from `chapter_from` to `chapter_to`, and within them the
// verses from `first` to `last` (a whole book: every chapter, every verse).
struct PassageQuery {
  int book = 0;
  int chapter_from = 1;
  int chapter_to = 1;
  int first = 1;
  int last = 999;
};

// A passage cited across the library and who cites it, for the Scripture index.
struct CitedPassage {
  int book = 0;
  int chapter = 0;
  int first = 0;
  int last = 0;
  // Indexes into the documents listed with them, and the times each cites it.
  std::vector<std::pair<std::size_t, std::int64_t>> cited_by;
};

struct ScriptureIndex {
  std::vector<LibraryDocument> documents;
  std::vector<CitedPassage> passages;
};

class LibraryStore {
 public:
  // Opens the index at `file`, making it (and its folder) when missing and making it anew when it
  // cannot be read or is of another form than this program writes.
  static Result<std::unique_ptr<LibraryStore>> open(const std::string& file);

  // Every file the index holds, with what it knew of it; or one file's.
  Result<std::map<std::string, IndexStamp>> stamps();
  Result<std::optional<IndexStamp>> stamp(const std::string& path);
  // One document read: its text and citations replace what was there.
  Result<Unit> put(const std::string& path, IndexStamp stamp, const std::string& title, const std::string& text,
                   std::int64_t words, const std::vector<Citation>& citations);
  // A document that could not be read, listed with why.
  Result<Unit> put_problem(const std::string& path, IndexStamp stamp, const std::string& title, const std::string& why);
  Result<Unit> remove(const std::string& path);
  // Every document whose path is not under `folder` goes.
  Result<Unit> keep_only_under(const std::string& folder);

  // Newest first.
  Result<std::vector<LibraryDocument>> documents();
  // The documents holding every word of `query` (FTS5's own reading of each word; a phrase in
  // double quotes as a phrase), best first; the best of them with the line of their match.
  Result<std::vector<LibraryHit>> search_words(const std::string& query, std::size_t limit = 1000);
  // The documents citing any verse of the passage, those citing it most first.
  Result<std::vector<LibraryHit>> search_passage(const PassageQuery& passage, std::size_t limit = 1000);
  Result<ScriptureIndex> scripture_index();

  // The FTS5 query for the writer's words: each word, or each phrase in double quotes, a quoted
  // string of its own, so nothing the writer types is read as FTS5's syntax. Empty for no words.
  static std::string fts_query(const std::string& words);

  // The last failure came from a damaged index file, which only making it anew mends.
  bool damaged() const;

 private:
  explicit LibraryStore(SqlitePtr db) : db_(std::move(db)) {}
  Result<StatementPtr> prepare(const char* sql);
  Result<Unit> exec(const char* sql);
  Result<Unit> in_transaction(const std::function<Result<Unit>()>& body);
  Result<std::int64_t> document_id(const std::string& path, IndexStamp stamp, const std::string& title,
                                   std::int64_t words, const std::string& problem);
  std::string context_of(std::int64_t id, std::int64_t at, std::int64_t length);

  SqlitePtr db_;
};

}  // namespace tessaline

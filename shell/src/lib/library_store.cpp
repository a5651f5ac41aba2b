/*
 * Keeps a library of documents in one SQLite file and answers questions about their words and the
 * passages they cite. Opening checks the file's form and builds its tables when needed, so the
 * other methods can rely on them. Writes go through one transaction each, in which a document's
 * row, its searchable text and its citations change together, tied by the row's id. Searches first
 * collect the matching documents and then fetch a marked line of text for those to be shown. The
 * static helpers at the top open the file, read and bind columns, and cut those lines.
 */
#include "library_store.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tessaline {
namespace {

// The form of the index this program writes; any other is made anew.
constexpr int kSchemaVersion = 1;

// The rowid in texts and the document column in citations both hold documents.id, but nothing in
// the schema enforces it: document_id, put and remove keep the three tables in step. With
// remove_diacritics, a search for "cafe" also finds "café". The at and length of a citation count
// characters, not bytes, because context_of passes them to substr.
constexpr const char* kSchema = R"SQL(
CREATE TABLE documents(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER NOT NULL,
  mtime INTEGER NOT NULL, title TEXT NOT NULL, words INTEGER NOT NULL, problem TEXT NOT NULL DEFAULT '');
CREATE INDEX documents_mtime ON documents(mtime);
CREATE VIRTUAL TABLE texts USING fts5(body, tokenize = 'unicode61 remove_diacritics 2');
CREATE TABLE citations(document INTEGER NOT NULL, book INTEGER NOT NULL, chapter INTEGER NOT NULL,
  first INTEGER NOT NULL, last INTEGER NOT NULL, at INTEGER NOT NULL, length INTEGER NOT NULL);
CREATE INDEX citations_passage ON citations(book, chapter, first, last);
CREATE INDEX citations_document ON citations(document);
)SQL";

// IF EXISTS lets this run on a brand-new, empty file too; the ordinary indexes go with their
// tables.
constexpr const char* kDrop = R"SQL(
DROP TABLE IF EXISTS documents; DROP TABLE IF EXISTS texts; DROP TABLE IF EXISTS citations;
)SQL";

// SQLite leaves the handle null only when it had no memory to make one, so there is no connection
// to ask for a message.
std::string errmsg(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

// Decides whether open may delete the file and start again. Extended codes carry the primary code
// in their low byte: SQLITE_IOERR_READ is 266, and 266 & 0xff is 10, SQLITE_IOERR. A busy or
// locked index is not in the list, so one that another window is using is not thrown away for
// that.
bool is_damage_code(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_CANTOPEN ||
         primary == SQLITE_IOERR;
}

// An SQL NULL comes back as a null pointer, which a std::string must not be built from; it becomes
// an empty string.
std::string column_text(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// SQLITE_TRANSIENT makes SQLite take its own copy during the call, so the string may change or go
// before the statement is stepped.
void bind_text(sqlite3_stmt* s, int i, const std::string& v) {
  sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// Expects path, title, mtime, words and problem in that order, starting at column `from`. Each
// query that feeds it must select them so; extra columns go after them.
LibraryDocument document_row(sqlite3_stmt* s, int from) {
  return LibraryDocument{column_text(s, from), column_text(s, from + 1), sqlite3_column_int64(s, from + 2),
                         sqlite3_column_int64(s, from + 3), column_text(s, from + 4)};
}

// A connection to the file as it is; fails with SQLite's code when the file is no index of this form.
struct Opened {
  // A null db means the attempt failed, and only then do code and why say anything.
  SqlitePtr db;
  int code = SQLITE_OK;
  std::string why;
};

Opened try_open(const std::string& file) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  // Owned before the result is checked, because SQLite usually hands back a handle even when
  // opening fails, and it must still be closed. The early returns read the message while this
  // owner is alive.
  SqlitePtr db(raw);
  if (rc != SQLITE_OK) return {nullptr, rc, errmsg(raw)};
  sqlite3_extended_result_codes(raw, 1);
  // Another window writing waits its turn rather than failing.
  sqlite3_busy_timeout(raw, 10000);
  auto run = [&](const char* sql) { return sqlite3_exec(raw, sql, nullptr, nullptr, nullptr); };
  // With the write-ahead log, readers carry on while one window writes. NORMAL syncs less often: a
  // power cut may lose the latest commits but does not corrupt the file, which suits a cache.
  int code = run("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  if (code != SQLITE_OK) return {nullptr, code, errmsg(raw)};
  // Takes the write lock before the version is read. If two windows start on a new file together,
  // the second waits here, then reads the version the first has written and leaves the tables
  // alone.
  code = run("BEGIN IMMEDIATE");
  if (code != SQLITE_OK) return {nullptr, code, errmsg(raw)};
  int version = -1;
  {
    // The inner block finalizes this statement before the tables are dropped, as SQLite refuses to
    // drop a table while a read is still open on the connection.
    sqlite3_stmt* s = nullptr;
    code = sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &s, nullptr);
    StatementPtr st(s);
    if (code == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) version = sqlite3_column_int(s, 0);
    else code = sqlite3_errcode(raw);
  }
  // A new file has user_version 0, which differs from 1, so first creation and replacement take
  // the same path.
  if (code == SQLITE_OK && version != kSchemaVersion) {
    // An index of an older form, or none yet: made anew, in one step no other window sees half of.
    code = run(kDrop);
    if (code == SQLITE_OK) code = run(kSchema);
    // The version is part of the same transaction as the tables, so a rollback brings back the old
    // number along with the old tables.
    if (code == SQLITE_OK) code = run(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  }
  if (code == SQLITE_OK) code = run("COMMIT");
  if (code != SQLITE_OK) {
    // Copied before the ROLLBACK, which would replace the connection's message with its own.
    std::string why = errmsg(raw);
    run("ROLLBACK");
    return {nullptr, code, why};
  }
  return {std::move(db), SQLITE_OK, {}};
}

// How many of the best documents found by their words are shown with the line of their match.
constexpr std::size_t kWithContext = 20;

// The longest line of context shown, in characters either side of the match.
constexpr long kContextSide = 70;

// The line holding the match at [at, at + length) of `window` (in characters), cut to a readable
// length at spaces, the match marked.
std::string mark_in_line(const std::string& window, long at, long length) {
  const long chars = g_utf8_strlen(window.c_str(), static_cast<gssize>(window.size()));
  // Keeps the match inside the window: with 50 characters, at 45 and length 10 become 45 and 5.
  // The pointer steps below would otherwise run past the end of the text.
  at = std::clamp(at, 0L, chars);
  length = std::clamp(length, 0L, chars - at);
  const char* base = window.c_str();
  // Offsets count characters while pointers count bytes, so they are converted by walking the
  // UTF-8. The match's end is found from its start, not from the beginning again.
  const char* m0 = g_utf8_offset_to_pointer(base, at);
  const char* m1 = g_utf8_offset_to_pointer(m0, length);
  const char* end = base + window.size();
  const char* from = m0;
  long taken = 0;
  // Walks left a character at a time until the line begins or 70 characters are taken. Looking at
  // the single byte before `from` is enough for a newline, since that byte never occurs inside a
  // longer UTF-8 character.
  while (from > base && from[-1] != '\n' && taken < kContextSide) {
    from = g_utf8_prev_char(from);
    ++taken;
  }
  // True only when the limit stopped the walk, not the start of the line or window; it decides
  // both the trimming and the ellipsis.
  const bool cut_before = from > base && from[-1] != '\n';
  const char* to = m1;
  taken = 0;
  while (to < end && *to != '\n' && taken < kContextSide) {
    to = g_utf8_next_char(to);
    ++taken;
  }
  const bool cut_after = to < end && *to != '\n';
  // Drops the word the limit may have split: "ther love of " becomes "love of ". With no space
  // before the match, the piece stays as it was cut.
  if (cut_before) {
    const char* space = static_cast<const char*>(std::memchr(from, ' ', static_cast<std::size_t>(m0 - from)));
    if (space) from = space + 1;
  }
  if (cut_after) {
    // Searches back from the cut for the last space, so a split word at the end goes. It stops
    // short of the match's end, so the match itself is never shortened; `to` is below `end` here,
    // so reading it is within the text.
    for (const char* p = to; p > m1; --p) {
      if (*p == ' ') {
        to = p;
        break;
      }
    }
  }
  std::string out = cut_before ? "…" : "";
  out.append(from, m0);
  out += '\x02';
  out.append(m0, m1);
  out += '\x03';
  out.append(m1, to);
  if (cut_after) out += "…";
  return out;
}

// A snippet as FTS5 gives it may run over several lines: the line of its first match is kept.
std::string snippet_line(std::string snippet) {
  // For example, "a\nb \x02c\x03 d\ne" becomes "…b \x02c\x03 d…": the newlines on either side of
  // the first mark bound the line, and each side that lost text gets an ellipsis. A snippet
  // without a mark is returned whole.
  const std::size_t mark = snippet.find('\x02');
  if (mark == std::string::npos) return snippet;
  const std::size_t before = snippet.rfind('\n', mark);
  const std::size_t after = snippet.find('\n', mark);
  const std::size_t from = before == std::string::npos ? 0 : before + 1;
  std::string line = snippet.substr(from, after == std::string::npos ? std::string::npos : after - from);
  // A mark left open where the line was cut is closed.
  if (line.rfind('\x02') != std::string::npos &&
      (line.rfind('\x03') == std::string::npos || line.rfind('\x03') < line.rfind('\x02'))) {
    line += '\x03';
  }
  if (before != std::string::npos) line.insert(0, "…");
  if (after != std::string::npos) line += "…";
  return line;
}

}  // namespace

Result<std::unique_ptr<LibraryStore>> LibraryStore::open(const std::string& file) {
  g_autofree gchar* folder = g_path_get_dirname(file.c_str());
  // SQLite creates a missing file but not a missing folder. Mode 0700 keeps a newly made folder to
  // its owner.
  if (g_mkdir_with_parents(folder, 0700) != 0) return Error{"Couldn't make the folder " + std::string(folder)};
  Opened opened = try_open(file);
  // Only failures that point at the file itself lead to deletion, and there is one second try; if
  // that fails as well, its reason is the one reported. The -wal and -shm files belong to the old
  // database and go with it.
  if (!opened.db && is_damage_code(opened.code)) {
    // A cache that cannot be read is made again from the writer's files.
    for (const char* suffix : {"", "-wal", "-shm"}) g_unlink((file + suffix).c_str());
    opened = try_open(file);
  }
  if (!opened.db) return Error{"the library's index " + file + " cannot be used: " + opened.why};
  return std::unique_ptr<LibraryStore>(new LibraryStore(std::move(opened.db)));
}

Result<StatementPtr> LibraryStore::prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql, -1, &s, nullptr) != SQLITE_OK) return Error{errmsg(db_.get())};
  return StatementPtr(s);
}

Result<Unit> LibraryStore::exec(const char* sql) {
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Error{errmsg(db_.get())};
  return Unit{};
}

// Commits if the body succeeds and rolls back if it returns a failure. SQLite does not nest BEGIN,
// so a body must not call put, put_problem or remove, which start transactions of their own. A
// failed COMMIT can leave the transaction open, hence the rollback there too.
Result<Unit> LibraryStore::in_transaction(const std::function<Result<Unit>()>& body) {
  if (auto begun = exec("BEGIN IMMEDIATE"); !begun) return begun;
  auto done = body();
  if (!done) {
    exec("ROLLBACK");
    return done;
  }
  if (auto committed = exec("COMMIT"); !committed) {
    exec("ROLLBACK");
    return committed;
  }
  return Unit{};
}

Result<std::map<std::string, IndexStamp>> LibraryStore::stamps() {
  auto s = prepare("SELECT path, size, mtime FROM documents");
  if (!s) return s.failed();
  std::map<std::string, IndexStamp> out;
  int rc;
  while ((rc = sqlite3_step(s.value().get())) == SQLITE_ROW) {
    sqlite3_stmt* st = s.value().get();
    out.emplace(column_text(st, 0), IndexStamp{sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2)});
  }
  // The loop ends on any result that is not a row; only SQLITE_DONE means the list is complete, so
  // a read that broke off gives an error rather than a partial map.
  if (rc != SQLITE_DONE) return Error{errmsg(db_.get())};
  return out;
}

Result<std::optional<IndexStamp>> LibraryStore::stamp(const std::string& path) {
  auto s = prepare("SELECT size, mtime FROM documents WHERE path = ?1");
  if (!s) return s.failed();
  bind_text(s.value().get(), 1, path);
  const int rc = sqlite3_step(s.value().get());
  // A path the index does not hold is a success with an empty optional, distinct from a failed
  // read. The path is unique, so one step is enough.
  if (rc == SQLITE_DONE) return std::optional<IndexStamp>();
  if (rc != SQLITE_ROW) return Error{errmsg(db_.get())};
  return std::optional<IndexStamp>(IndexStamp{sqlite3_column_int64(s.value().get(), 0), sqlite3_column_int64(s.value().get(), 1)});
}

bool LibraryStore::damaged() const { return is_damage_code(sqlite3_errcode(db_.get())); }

// Inside a transaction: the document's row, made or brought up to date, its old text and
// citations gone.
Result<std::int64_t> LibraryStore::document_id(const std::string& path, IndexStamp stamp, const std::string& title,
                                               std::int64_t words, const std::string& problem) {
  // The upsert keeps the id of a path already listed, and RETURNING gives the id whether the row
  // was inserted or updated. That stable id is what lets the deletes below find the document's old
  // text and citations.
  auto up = prepare(
      "INSERT INTO documents(path, size, mtime, title, words, problem) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
      "ON CONFLICT(path) DO UPDATE SET size = ?2, mtime = ?3, title = ?4, words = ?5, problem = ?6 RETURNING id");
  if (!up) return up.failed();
  sqlite3_stmt* s = up.value().get();
  bind_text(s, 1, path);
  sqlite3_bind_int64(s, 2, stamp.size);
  sqlite3_bind_int64(s, 3, stamp.mtime_ns);
  bind_text(s, 4, title);
  sqlite3_bind_int64(s, 5, words);
  bind_text(s, 6, problem);
  if (sqlite3_step(s) != SQLITE_ROW) return Error{errmsg(db_.get())};
  const std::int64_t id = sqlite3_column_int64(s, 0);
  // Runs the statement to its end; the first step only delivered the returned id.
  if (sqlite3_step(s) != SQLITE_DONE) return Error{errmsg(db_.get())};
  // No foreign key or trigger clears these. Left in place, the old text would clash with the new
  // one on the same rowid in put, and old citations would be counted beside the new. For a new
  // document they delete nothing.
  for (const char* sql : {"DELETE FROM texts WHERE rowid = ?1", "DELETE FROM citations WHERE document = ?1"}) {
    auto del = prepare(sql);
    if (!del) return del.failed();
    sqlite3_bind_int64(del.value().get(), 1, id);
    if (sqlite3_step(del.value().get()) != SQLITE_DONE) return Error{errmsg(db_.get())};
  }
  return id;
}

Result<Unit> LibraryStore::put(const std::string& path, IndexStamp stamp, const std::string& title,
                               const std::string& text, std::int64_t words, const std::vector<Citation>& citations) {
  // The stamp is saved in the same transaction as the text and citations, so a failure part way
  // cannot leave a file marked as current with its old or missing content.
  return in_transaction([&]() -> Result<Unit> {
    auto id = document_id(path, stamp, title, words, "");
    if (!id) return id.failed();
    auto ins = prepare("INSERT INTO texts(rowid, body) VALUES(?1, ?2)");
    if (!ins) return ins.failed();
    sqlite3_bind_int64(ins.value().get(), 1, id.value());
    bind_text(ins.value().get(), 2, text);
    if (sqlite3_step(ins.value().get()) != SQLITE_DONE) return Error{errmsg(db_.get())};
    auto cite = prepare("INSERT INTO citations(document, book, chapter, first, last, at, length) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!cite) return cite.failed();
    sqlite3_stmt* c = cite.value().get();
    for (const Citation& k : citations) {
      // One prepared statement serves all the citations. SQLite rejects new bindings on a
      // statement that has been stepped until it is reset; on the first round the reset does
      // nothing.
      sqlite3_reset(c);
      sqlite3_bind_int64(c, 1, id.value());
      sqlite3_bind_int(c, 2, k.book);
      sqlite3_bind_int(c, 3, k.chapter);
      sqlite3_bind_int(c, 4, k.first);
      sqlite3_bind_int(c, 5, k.last);
      sqlite3_bind_int64(c, 6, static_cast<std::int64_t>(k.at));
      sqlite3_bind_int64(c, 7, static_cast<std::int64_t>(k.length));
      if (sqlite3_step(c) != SQLITE_DONE) return Error{errmsg(db_.get())};
    }
    return Unit{};
  });
}

Result<Unit> LibraryStore::put_problem(const std::string& path, IndexStamp stamp, const std::string& title,
                                       const std::string& why) {
  return in_transaction([&]() -> Result<Unit> {
    // An empty problem marks a document that was read, so an empty reason is replaced by a general
    // one. document_id has already cleared any earlier text and citations, so the document stays
    // listed but is no longer found by its former content.
    auto id = document_id(path, stamp, title, 0, why.empty() ? "it cannot be read" : why);
    if (!id) return id.failed();
    return Unit{};
  });
}

Result<Unit> LibraryStore::remove(const std::string& path) {
  return in_transaction([&]() -> Result<Unit> {
    // The documents row goes last, because the first two deletes look up the id through it. A path
    // not in the index matches nothing and still counts as success.
    for (const char* sql : {"DELETE FROM texts WHERE rowid IN (SELECT id FROM documents WHERE path = ?1)",
                            "DELETE FROM citations WHERE document IN (SELECT id FROM documents WHERE path = ?1)",
                            "DELETE FROM documents WHERE path = ?1"}) {
      auto s = prepare(sql);
      if (!s) return s.failed();
      bind_text(s.value().get(), 1, path);
      if (sqlite3_step(s.value().get()) != SQLITE_DONE) return Error{errmsg(db_.get())};
    }
    return Unit{};
  });
}

Result<Unit> LibraryStore::keep_only_under(const std::string& folder) {
  auto all = stamps();
  if (!all) return all.failed();
  // The closing slash keeps neighbours with a longer name out: for "/home/a/Notes", the file
  // "/home/a/Notes-old/x" does not count as under it.
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  for (const auto& [path, stamp] : all.value()) {
    if (path.starts_with(prefix)) continue;
    // Each removal is a transaction of its own, so after a failure the earlier ones stand and
    // another call carries on with the rest. The paths come from a map already read, so deleting
    // rows does not disturb the loop.
    if (auto gone = remove(path); !gone) return gone;
  }
  return Unit{};
}

Result<std::vector<LibraryDocument>> LibraryStore::documents() {
  // The path settles ties between equal times, so the order is the same on each call.
  auto s = prepare("SELECT path, title, mtime, words, problem FROM documents ORDER BY mtime DESC, path");
  if (!s) return s.failed();
  std::vector<LibraryDocument> out;
  int rc;
  while ((rc = sqlite3_step(s.value().get())) == SQLITE_ROW) out.push_back(document_row(s.value().get(), 0));
  if (rc != SQLITE_DONE) return Error{errmsg(db_.get())};
  return out;
}

// For example, grace "living water" - becomes "grace" AND "living water". A word such as
// well-known is quoted whole, and FTS5 splits it into tokens that must follow each other as a
// phrase.
std::string LibraryStore::fts_query(const std::string& words) {
  std::vector<std::string> terms;
  auto add = [&](std::string_view term) {
    bool any = false;
    // A term without a letter or digit, such as a lone dash, is left out, since it gives the
    // search no word to look for.
    for (const char* p = term.data(); p < term.data() + term.size(); p = g_utf8_next_char(p)) {
      if (g_unichar_isalnum(g_utf8_get_char(p))) any = true;
    }
    if (!any) return;
    std::string quoted = "\"";
    for (const char c : term) {
      if (c == '"') quoted += "\"\"";
      else quoted += c;
    }
    terms.push_back(quoted + "\"");
  };
  // The character steps in add need valid UTF-8 and could run past the end without it; invalid
  // input gives an empty query.
  if (!g_utf8_validate(words.data(), static_cast<gssize>(words.size()), nullptr)) return {};
  std::size_t i = 0;
  while (i < words.size()) {
    const char c = words[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '"') {
      const std::size_t close = words.find('"', i + 1);
      // An unclosed quote takes the rest of the input as its phrase, so a phrase still being typed
      // already works. Then i ends one past the size, which the loop's condition allows for.
      const std::size_t end = close == std::string::npos ? words.size() : close;
      add(std::string_view(words).substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      std::size_t end = i;
      // A quote ends a word even without a space before it: a"b c" gives "a" AND "b c".
      while (end < words.size() && words[end] != ' ' && words[end] != '\t' && words[end] != '\n' &&
             words[end] != '\r' && words[end] != '"') {
        ++end;
      }
      add(std::string_view(words).substr(i, end - i));
      i = end;
    }
  }
  std::string out;
  for (const std::string& t : terms) {
    if (!out.empty()) out += " AND ";
    out += t;
  }
  return out;
}

Result<std::vector<LibraryHit>> LibraryStore::search_words(const std::string& query, std::size_t limit) {
  std::vector<LibraryHit> out;
  const std::string match = fts_query(query);
  // With nothing to look for the result is an empty list, not an error and not every document.
  if (match.empty()) return out;
  // Ranking every match is cheap; cutting a snippet reads the document's text again, so only the
  // best are cut, those the list shows first.
  auto s = prepare(
      "SELECT d.path, d.title, d.mtime, d.words, d.problem, d.id FROM "
      "(SELECT rowid AS id, rank FROM texts WHERE texts MATCH ?1 ORDER BY rank LIMIT ?2) r "
      "JOIN documents d ON d.id = r.id ORDER BY r.rank");
  if (!s) return s.failed();
  bind_text(s.value().get(), 1, match);
  sqlite3_bind_int64(s.value().get(), 2, static_cast<std::int64_t>(limit));
  std::vector<std::int64_t> ids;
  int rc;
  while ((rc = sqlite3_step(s.value().get())) == SQLITE_ROW) {
    out.push_back(LibraryHit{document_row(s.value().get(), 0), {}, 0});
    // Kept in step with out, so ids[i] is the row of out[i] when the snippets are cut.
    ids.push_back(sqlite3_column_int64(s.value().get(), 5));
  }
  if (rc != SQLITE_DONE) return Error{errmsg(db_.get())};
  // The match is repeated for the single row because snippet() needs a full-text query to know
  // what to mark. The marks are the \x02 and \x03 that snippet_line looks for, and 24 is the most
  // tokens a snippet may have.
  auto cut = prepare("SELECT snippet(texts, 0, char(2), char(3), '…', 24) FROM texts WHERE texts MATCH ?1 AND rowid = ?2");
  if (!cut) return cut.failed();
  for (std::size_t i = 0; i < out.size() && i < kWithContext; ++i) {
    sqlite3_stmt* c = cut.value().get();
    sqlite3_reset(c);
    bind_text(c, 1, match);
    sqlite3_bind_int64(c, 2, ids[i]);
    // A snippet that cannot be cut leaves the context empty and keeps the hit, as for the hits
    // past the first kWithContext.
    if (sqlite3_step(c) == SQLITE_ROW) out[i].context = snippet_line(column_text(c, 0));
  }
  return out;
}

std::string LibraryStore::context_of(std::int64_t id, std::int64_t at, std::int64_t length) {
  auto s = prepare("SELECT substr(body, ?2, ?3) FROM texts WHERE rowid = ?1");
  if (!s) return {};
  // Reads 80 characters either side, ten more than are shown, so mark_in_line can tell a line that
  // goes on from one that ends at the limit. For at 200 and length 12, from is 120, substr starts
  // at 121 as it counts from one, and takes 172 characters; the match then lies 80 into the
  // window. Near the start, from stays at 0.
  const std::int64_t from = std::max<std::int64_t>(0, at - (kContextSide + 10));
  sqlite3_bind_int64(s.value().get(), 1, id);
  sqlite3_bind_int64(s.value().get(), 2, from + 1);
  sqlite3_bind_int64(s.value().get(), 3, length + 2 * (kContextSide + 10));
  if (sqlite3_step(s.value().get()) != SQLITE_ROW) return {};
  return mark_in_line(column_text(s.value().get(), 0), static_cast<long>(at - from), static_cast<long>(length));
}

Result<std::vector<LibraryHit>> LibraryStore::search_passage(const PassageQuery& q, std::size_t limit) {
  // Two ranges of verses overlap when each starts no later than the other ends: asked for 5 to 8,
  // a citation of 3 to 6 counts and one of 9 to 12 does not. The bare length beside min(at) relies
  // on SQLite taking such a column from the row that holds the minimum, so place and length
  // describe the same, earliest citation.
  auto s = prepare(
      "SELECT d.path, d.title, d.mtime, d.words, d.problem, c.n, c.at, c.length, d.id FROM "
      "(SELECT document, count(*) AS n, min(at) AS at, length FROM citations "
      " WHERE book = ?1 AND chapter BETWEEN ?2 AND ?3 AND last >= ?4 AND first <= ?5 GROUP BY document) c "
      "JOIN documents d ON d.id = c.document ORDER BY c.n DESC, d.mtime DESC LIMIT ?6");
  if (!s) return s.failed();
  sqlite3_stmt* st = s.value().get();
  sqlite3_bind_int(st, 1, q.book);
  sqlite3_bind_int(st, 2, q.chapter_from);
  sqlite3_bind_int(st, 3, q.chapter_to);
  sqlite3_bind_int(st, 4, q.first);
  sqlite3_bind_int(st, 5, q.last);
  sqlite3_bind_int64(st, 6, static_cast<std::int64_t>(limit));
  std::vector<LibraryHit> out;
  // The document's id, then the place and length of its first matching citation, in the order
  // context_of takes them. The texts are read only after the list is complete.
  std::vector<std::array<std::int64_t, 3>> places;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    out.push_back(LibraryHit{document_row(st, 0), {}, sqlite3_column_int64(st, 5)});
    places.push_back({sqlite3_column_int64(st, 8), sqlite3_column_int64(st, 6), sqlite3_column_int64(st, 7)});
  }
  if (rc != SQLITE_DONE) return Error{errmsg(db_.get())};
  for (std::size_t i = 0; i < out.size(); ++i) out[i].context = context_of(places[i][0], places[i][1], places[i][2]);
  return out;
}

Result<ScriptureIndex> LibraryStore::scripture_index() {
  ScriptureIndex out;
  auto docs = prepare(
      "SELECT path, title, mtime, words, problem, id FROM documents WHERE id IN (SELECT document FROM citations) "
      "ORDER BY mtime DESC, path");
  if (!docs) return docs.failed();
  // From a document's id to its position in out.documents, which is what cited_by refers to, so
  // that a document is not copied for each passage it cites.
  std::map<std::int64_t, std::size_t> place;
  int rc;
  while ((rc = sqlite3_step(docs.value().get())) == SQLITE_ROW) {
    place[sqlite3_column_int64(docs.value().get(), 5)] = out.documents.size();
    out.documents.push_back(document_row(docs.value().get(), 0));
  }
  if (rc != SQLITE_DONE) return Error{errmsg(db_.get())};
  auto cites = prepare(
      "SELECT book, chapter, first, last, document, count(*) FROM citations "
      "GROUP BY book, chapter, first, last, document ORDER BY book, chapter, first, last");
  if (!cites) return cites.failed();
  sqlite3_stmt* s = cites.value().get();
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const int book = sqlite3_column_int(s, 0), chapter = sqlite3_column_int(s, 1);
    const int first = sqlite3_column_int(s, 2), last = sqlite3_column_int(s, 3);
    // The query gives one row for each passage and document, and its ordering puts rows of the
    // same passage together, so comparing with the last entry is enough to group them. Without
    // that order a passage could appear twice.
    if (out.passages.empty() || out.passages.back().book != book || out.passages.back().chapter != chapter ||
        out.passages.back().first != first || out.passages.back().last != last) {
      out.passages.push_back(CitedPassage{book, chapter, first, last, {}});
    }
    const auto found = place.find(sqlite3_column_int64(s, 4));
    // The two queries are separate reads, and another window may store a document between them.
    // Its citations have no position in the list and are passed over.
    if (found != place.end()) out.passages.back().cited_by.emplace_back(found->second, sqlite3_column_int64(s, 5));
  }
  if (rc != SQLITE_DONE) return Error{errmsg(db_.get())};
  return out;
}

}  // namespace tessaline

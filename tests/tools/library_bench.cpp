// The library's reading and its queries, timed below the window for bench/library.mjs:
//   tsl-library-bench read FOLDER            reads every document's bytes once (the floor)
//   tsl-library-bench index INDEX FOLDER     brings the index at INDEX up to date with FOLDER
//   tsl-library-bench query INDEX WORDS BOOK CHAPTER ROUNDS
//                                            a word query and a passage query, ROUNDS times each
// Each prints one line of JSON.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "file_io.hpp"
#include "library.hpp"
#include "library_store.hpp"
#include "library_text.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int read_all(const std::string& folder) {
  const auto start = Clock::now();
  std::size_t files = 0;
  std::size_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || !tessaline::library_kind(entry.path().filename().string())) continue;
    auto read = tessaline::read_binary_file(entry.path().string(), tessaline::kMaxTextBytes);
    if (!read) continue;
    ++files;
    bytes += read.value().size();
  }
  std::printf("{\"files\":%zu,\"bytes\":%zu,\"ms\":%.1f}\n", files, bytes, ms_since(start));
  return 0;
}

int index(const std::string& file, const std::string& folder) {
  const auto start = Clock::now();
  auto read = tessaline::Library::index_once(file, folder);
  if (!read) {
    std::fprintf(stderr, "%s\n", read.error().c_str());
    return 1;
  }
  std::printf("{\"read\":%zu,\"ms\":%.1f}\n", read.value(), ms_since(start));
  return 0;
}

int query(const std::string& file, const std::string& words, int book, int chapter, int rounds) {
  auto opened = tessaline::LibraryStore::open(file);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  std::vector<double> word_ms;
  std::vector<double> passage_ms;
  std::size_t word_hits = 0;
  std::size_t passage_hits = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    auto w = opened.value()->search_words(words);
    word_ms.push_back(ms_since(start));
    start = Clock::now();
    auto p = opened.value()->search_passage({book, chapter, chapter, 1, 999});
    passage_ms.push_back(ms_since(start));
    if (!w || !p) return 1;
    word_hits = w.value().size();
    passage_hits = p.value().size();
  }
  std::printf("{\"words\":%.2f,\"wordHits\":%zu,\"passage\":%.2f,\"passageHits\":%zu}\n", median(word_ms), word_hits,
              median(passage_ms), passage_hits);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "read") return read_all(a[1]);
  if (a.size() == 3 && a[0] == "index") return index(a[1], a[2]);
  if (a.size() == 6 && a[0] == "query") return query(a[1], a[2], std::stoi(a[3]), std::stoi(a[4]), std::stoi(a[5]));
  std::fprintf(stderr, "usage: tsl-library-bench read FOLDER | index INDEX FOLDER | query INDEX WORDS BOOK CHAPTER ROUNDS\n");
  return 2;
}

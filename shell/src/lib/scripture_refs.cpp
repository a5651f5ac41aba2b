#include "scripture_refs.hpp"

#include <charconv>

#include "assets.hpp"

namespace tessaline {
namespace {

// bible.js is an ES module that imports only data (the books' abbreviations); the engine's embedding
// API evaluates scripts, not modules, so its `export` keywords are taken off, its data import made a
// constant of the data given, and its exports handed back from a function. Its one outside need,
// fetching the KJV, is answered from the text given, the way the Node tests answer it. The function found for each text scans it a line at a time (the page scans a unit at a time)
// and gives the citations as numbers in one string: book, chapter, first verse, last verse, offset and
// length in code points.
constexpr const char* kGlue = R"JS(
(function (source, kjv, aliases) {
  const fetch = async () => ({ json: async () => JSON.parse(kjv) });
  const script = source
    .replace(/^import\s+(\w+)\s+from\s+'[^']*book-aliases\.json'[^;\n]*;/m, 'const $1 = JSON.parse(__aliases);')
    .replace(/^export\s+(?=(?:async\s+)?function\b|const\b|let\b|var\b|class\b)/gm, '')
    .replace(/^export\s*\{[^}]*\};?[ \t]*$/gm, '');
  if (/^import\b/m.test(script)) throw new Error('bible.js imports what the library cannot give it');
  const bible = new Function('fetch', '__aliases', script +
    '\n;return { scan, loadBible, versesForRef, BOOK_ALIASES };')(fetch, aliases);
  const order = new Map(Object.keys(bible.BOOK_ALIASES).map((b, i) => [b, i]));
  const points = (s, from, to) => {
    let n = 0;
    for (let i = from; i < to; i++) {
      const c = s.charCodeAt(i);
      if (c < 0xdc00 || c > 0xdfff) n++;
    }
    return n;
  };
  const cite = (text) => {
    const out = [];
    let base = 0;
    for (const line of text.split('\n')) {
      let seen = 0;
      let count = 0;
      for (const m of bible.scan(line)) {
        count += points(line, seen, m.start);
        seen = m.start;
        const verses = bible.versesForRef(m.ref);
        if (verses.length === 0) continue;
        out.push(order.get(m.ref.book), m.ref.chapter, verses[0].verse, verses[verses.length - 1].verse,
          base + count, points(line, m.start, m.end));
      }
      base += count + points(line, seen, line.length) + 1;
    }
    return out.join(',');
  };
  return { ready: bible.loadBible().then(() => true), cite };
})
)JS";

std::string_view asset_text(const char* path) {
  const Asset* a = find_asset(path);
  if (!a) return {};
  return {reinterpret_cast<const char*>(a->bytes.data()), a->bytes.size()};
}

GObjectPtr<JSCValue> js_string(JSCContext* context, std::string_view text) {
  g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
  return GObjectPtr<JSCValue>(jsc_value_new_string_from_bytes(context, bytes));
}

std::string exception_text(JSCContext* context) {
  JSCException* e = jsc_context_get_exception(context);
  if (!e) return "no answer from the reference grammar";
  g_autofree char* report = jsc_exception_report(e);
  jsc_context_clear_exception(context);
  return report ? report : "the reference grammar failed";
}

}  // namespace

Result<std::unique_ptr<ScriptureReader>> ScriptureReader::create() {
  const std::string_view bible = asset_text("/bible.js");
  const std::string_view kjv = asset_text("/assets/kjv.json");
  const std::string_view aliases = asset_text("/assets/book-aliases.json");
  if (bible.empty() || kjv.empty() || aliases.empty()) return Error{"the reference grammar is missing from the program"};
  return create(bible, kjv, aliases);
}

Result<std::unique_ptr<ScriptureReader>> ScriptureReader::create(std::string_view bible_js, std::string_view kjv_json,
                                                                  std::string_view aliases_json) {
  std::unique_ptr<ScriptureReader> reader(new ScriptureReader());
  reader->context_.reset(jsc_context_new());
  JSCContext* context = reader->context_.get();
  g_autoptr(JSCValue) glue = jsc_context_evaluate(context, kGlue, -1);
  if (!glue || !jsc_value_is_function(glue)) return Error{exception_text(context)};
  auto source = js_string(context, bible_js);
  auto kjv = js_string(context, kjv_json);
  auto aliases = js_string(context, aliases_json);
  g_autoptr(JSCValue) made = jsc_value_function_call(glue, JSC_TYPE_VALUE, source.get(), JSC_TYPE_VALUE, kjv.get(),
                                                     JSC_TYPE_VALUE, aliases.get(), G_TYPE_NONE);
  if (!made || !jsc_value_is_object(made)) return Error{exception_text(context)};
  g_autoptr(JSCValue) ready = jsc_value_object_get_property(made, "ready");
  // The Bible loads in a promise; the engine runs what was queued before the call above returned.
  jsc_context_set_value(context, "__tessalineReady", ready);
  g_autoptr(JSCValue) loaded = jsc_context_evaluate(
      context, "let __tessalineLoaded = null; __tessalineReady.then((v) => { __tessalineLoaded = v; }, (e) => { __tessalineLoaded = String(e); }); 0", -1);
  g_autoptr(JSCValue) state = jsc_context_evaluate(context, "__tessalineLoaded", -1);
  if (!state || !jsc_value_is_boolean(state)) {
    g_autofree char* why = state && jsc_value_is_string(state) ? jsc_value_to_string(state) : nullptr;
    return Error{why ? std::string("the Bible did not load: ") + why : exception_text(context)};
  }
  reader->cite_.reset(jsc_value_object_get_property(made, "cite"));
  if (!reader->cite_ || !jsc_value_is_function(reader->cite_.get())) return Error{exception_text(context)};
  return reader;
}

ScriptureReader::~ScriptureReader() = default;

Result<std::vector<Citation>> ScriptureReader::read(std::string_view text) {
  JSCContext* context = context_.get();
  auto arg = js_string(context, text);
  g_autoptr(JSCValue) result = jsc_value_function_call(cite_.get(), JSC_TYPE_VALUE, arg.get(), G_TYPE_NONE);
  if (!result || !jsc_value_is_string(result)) return Error{exception_text(context)};
  g_autofree char* numbers = jsc_value_to_string(result);
  std::vector<Citation> out;
  std::vector<long long> values;
  for (const char* p = numbers; *p;) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(p, p + std::char_traits<char>::length(p), v);
    if (ec != std::errc()) return Error{"the reference grammar gave no numbers"};
    values.push_back(v);
    p = *end == ',' ? end + 1 : end;
  }
  for (std::size_t i = 0; i + 5 < values.size(); i += 6) {
    out.push_back(Citation{static_cast<int>(values[i]), static_cast<int>(values[i + 1]), static_cast<int>(values[i + 2]),
                           static_cast<int>(values[i + 3]), static_cast<std::size_t>(values[i + 4]),
                           static_cast<std::size_t>(values[i + 5])});
  }
  return out;
}

}  // namespace tessaline

/*
 * Turns the contract table's JSON text into checked lists of methods, commands and page calls, and
 * writes from them the JavaScript that gives the page its `__SHELL__` object. `Contract::parse`
 * does the checking and stops at the first fault with an Error; `shell_script` relies on that,
 * pasting names into the script as they are and using coercion lookups without a null check. The
 * coercion tables serve both halves: parsing accepts only the names they hold, and script writing
 * expands their JavaScript. `Contract::app` parses the built-in table on first use and then keeps
 * returning the same object.
 */
#include "contract.hpp"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <set>

#include "assets.hpp"

namespace tessaline {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kTablePath = "/app/contract.json";

// What each coercion makes of an argument `$v` (and, for an option, of its field `$k`): the
// injected script does exactly this before a value leaves the page.
struct Coercion {
  std::string_view name;
  std::string_view js;
};
// `text` turns null and undefined into '' where `string` gives 'null' and 'undefined'. `args`
// replaces undefined alone, while `options` replaces every falsy value. The stated size must match
// the list: a larger one would leave entries with empty names, which an empty `as` would then
// match.
constexpr std::array<Coercion, 7> kCoercions{{
    {"string", "String($v)"},
    {"text", "String($v ?? '')"},
    {"true", "$v === true"},
    {"string-or-null", "typeof $v === 'string' ? $v : null"},
    {"options", "$v || {}"},
    {"args", "$v === undefined ? {} : $v"},
    {"json", "stringify($v)"},
}};
// These differ only for an argument that is no object: the string 'x' becomes '' under `option`
// and stays 'x' under `option-or-text`.
constexpr std::array<Coercion, 2> kOptionCoercions{{
    {"option", "$v && typeof $v === 'object' ? String($v.$k ?? '') : ''"},
    {"option-or-text", "$v && typeof $v === 'object' ? String($v.$k ?? '') : String($v ?? '')"},
}};

// A template because the two tables differ in size. The pointer leads into a constant table, so it
// stays valid for the whole run; null means the name is unknown.
template <std::size_t N>
const Coercion* find_coercion(const std::array<Coercion, N>& table, std::string_view name) {
  const auto it = std::find_if(table.begin(), table.end(), [&](const Coercion& c) { return c.name == name; });
  return it == table.end() ? nullptr : &*it;
}

std::string expand(std::string_view js, std::string_view value, std::string_view key) {
  std::string out;
  for (std::size_t i = 0; i < js.size(); ++i) {
    if (js[i] == '$' && i + 1 < js.size() && (js[i + 1] == 'v' || js[i + 1] == 'k')) {
      out += js[i + 1] == 'v' ? value : key;
      // Moves onto the letter after `$`, so that the loop's own step passes it.
      ++i;
    } else {
      out += js[i];
    }
  }
  return out;
}

// Names that go into the script as they are must be plain identifiers.
bool is_identifier(std::string_view s) {
  // JavaScript would not read `2open` as a name, while `open_2` is fine. The ASCII tests do not
  // depend on the locale.
  if (s.empty() || g_ascii_isdigit(s.front())) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return g_ascii_isalnum(c) || c == '_'; });
}

// Stricter than an identifier: `save_file` passes, `saveFile` and `save2` do not. Command names
// are held to it too.
bool is_op_name(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return g_ascii_islower(c) || c == '_'; });
}

// A value that is no string compares unequal to both words, so a number or null gives nothing
// instead of throwing.
std::optional<Access> access_of(const json& v) {
  if (v == "read") return Access::read;
  if (v == "write") return Access::write;
  return std::nullopt;
}

// Reads either of two shapes: one named value with its coercion, or `fields`, which spreads one
// options argument over several message fields. `where` is the method as `group.name`, for the
// error text.
Result<ContractArg> parse_arg(const json& a, const std::string& where) {
  if (!a.is_object()) return Error{where + ": an argument is not an object"};
  ContractArg arg;
  if (a.contains("fields")) {
    // An empty `fields` has to fail here: `shell_script` tells the two shapes apart by whether the
    // list is empty, and would look up a coercion that was never set.
    if (!a["fields"].is_object() || a["fields"].empty()) return Error{where + ": `fields` is not an object of fields"};
    for (const auto& [field, as] : a["fields"].items()) {
      if (!is_identifier(field)) return Error{where + ": the field `" + field + "` is no plain name"};
      if (!as.is_string() || !find_coercion(kOptionCoercions, as.get<std::string>())) {
        return Error{where + ": the field `" + field + "` has no known coercion"};
      }
      arg.fields.emplace_back(field, as.get<std::string>());
    }
  } else {
    // Presence and type are tested before each read, because `[]` on a const object needs the key
    // to exist and `get` throws on the wrong type.
    if (!a.contains("name") || !a["name"].is_string() || !is_identifier(a["name"].get<std::string>())) {
      return Error{where + ": an argument has no plain name"};
    }
    arg.name = a["name"].get<std::string>();
    if (!a.contains("as") || !a["as"].is_string() || !find_coercion(kCoercions, a["as"].get<std::string>())) {
      return Error{where + ": the argument `" + arg.name + "` has no known coercion"};
    }
    arg.as = a["as"].get<std::string>();
  }
  // An argument made of `fields` has no name, so it cannot carry a grant; an unknown word such as
  // "append" is refused as well.
  if (a.contains("grant")) {
    arg.grant = access_of(a["grant"]);
    if (!arg.grant || arg.name.empty()) return Error{where + ": a grant is read or write, of a named argument"};
  }
  return arg;
}

// Appends to `out`, so two calls can fill one list. Methods of one group land next to each other,
// which `shell_script` needs in order to write each group as one object. After an error `out` may
// hold part of the table.
Result<Unit> parse_groups(const json& groups, bool automation, std::vector<ContractMethod>& out) {
  if (!groups.is_object()) return Error{"the groups are not an object"};
  for (const auto& [group, methods] : groups.items()) {
    if (!is_identifier(group) || !methods.is_object()) return Error{"the group `" + group + "` is malformed"};
    for (const auto& [name, m] : methods.items()) {
      const std::string where = group + "." + name;
      if (!is_identifier(name) || !m.is_object()) return Error{where + " is malformed"};
      if (!m.contains("op") || !m["op"].is_string() || !is_op_name(m["op"].get<std::string>())) {
        return Error{where + " names no op"};
      }
      ContractMethod method{group, name, m["op"].get<std::string>(), {}, automation};
      if (m.contains("args")) {
        if (!m["args"].is_array()) return Error{where + ": `args` is not a list"};
        for (const json& a : m["args"]) {
          auto arg = parse_arg(a, where);
          if (!arg) return Error{arg.error()};
          method.args.push_back(std::move(arg.value()));
        }
      }
      out.push_back(std::move(method));
    }
  }
  return Unit{};
}

}  // namespace

// Everything but `automation` is required. The half-filled contract is dropped on an error, so a
// caller gets a complete one or none.
Result<Contract> Contract::parse(std::string_view text) {
  // With exceptions turned off, malformed text yields a discarded value. That is no object, so the
  // next test catches broken JSON and a wrong top level alike.
  const json table = json::parse(text, nullptr, false);
  if (!table.is_object()) return Error{"the contract is not a JSON object"};
  Contract c;
  if (!table.contains("handler") || !table["handler"].is_string() ||
      !is_identifier(table["handler"].get<std::string>())) {
    return Error{"the contract names no message handler"};
  }
  c.handler_ = table["handler"].get<std::string>();
  if (!table.contains("groups")) return Error{"the contract has no groups"};
  if (auto r = parse_groups(table["groups"], false, c.methods_); !r) return Error{r.error()};
  if (table.contains("automation")) {
    if (auto r = parse_groups(table["automation"], true, c.methods_); !r) return Error{r.error()};
  }
  // Ops are compared across both sets of groups, since `method_for_op` stops at the first match.
  std::set<std::string> ops;
  std::set<std::string> groups;
  std::string group;
  for (const ContractMethod& m : c.methods_) {
    if (!ops.insert(m.op).second) return Error{"the op `" + m.op + "` is named twice"};
    // A group's name is recorded only where it differs from the previous method's, so a run of
    // methods counts once. Groups a, a, b pass; a, b, a fails, as the script would write the key
    // `a` twice and the later object would replace the earlier.
    if (m.group != group && !groups.insert(m.group).second) return Error{"the group `" + m.group + "` is named twice"};
    group = m.group;
  }

  if (!table.contains("commands") || !table["commands"].is_object()) return Error{"the contract has no commands"};
  for (const auto& [name, entry] : table["commands"].items()) {
    if (!is_op_name(name) || !entry.is_object()) return Error{"the command `" + name + "` is malformed"};
    // The read grant is only a filler here: it has a meaning once `path` is set.
    ContractCommand command{name, std::nullopt, Access::read};
    if (entry.contains("path")) {
      const auto grant = entry.contains("grant") ? access_of(entry["grant"]) : std::nullopt;
      if (!entry["path"].is_string() || !grant) {
        return Error{"the command `" + name + "` names its file without saying whether it reads or writes it"};
      }
      command.path = entry["path"].get<std::string>();
      command.grant = *grant;
    }
    c.commands_.push_back(std::move(command));
  }

  if (!table.contains("pageCalls") || !table["pageCalls"].is_object()) return Error{"the contract has no page calls"};
  for (const auto& [call, global] : table["pageCalls"].items()) {
    // Only the global must be an identifier; the call's own name may hold a dash, as "open-path"
    // does.
    if (!global.is_string() || !is_identifier(global.get<std::string>())) {
      return Error{"the page call `" + call + "` names no plain global"};
    }
    c.page_calls_.emplace_back(call, global.get<std::string>());
  }
  return c;
}

const Contract& Contract::app() {
  // The lambda runs once, on the first call, and C++ makes other threads wait until it is done.
  static const Contract contract = [] {
    const Asset* asset = find_asset(kTablePath);
    // `g_error` logs and aborts, so the pointer is not null below.
    if (!asset) g_error("The asset table holds no %s", std::string(kTablePath).c_str());
    // A view over the asset's bytes with their length, so no terminator is needed; what `parse`
    // keeps, it copies.
    auto parsed =
        parse(std::string_view(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size()));
    if (!parsed) g_error("%s: %s", std::string(kTablePath).c_str(), parsed.error().c_str());
    return std::move(parsed.value());
  }();
  return contract;
}

// Null for an unknown op. The pointer leads into this contract's own list and must not outlive it.
const ContractMethod* Contract::method_for_op(std::string_view op) const {
  const auto it = std::find_if(methods_.begin(), methods_.end(), [&](const ContractMethod& m) { return m.op == op; });
  return it == methods_.end() ? nullptr : &*it;
}

// Null for an unknown command; the pointer is bound to this contract's life, as in
// `method_for_op`.
const ContractCommand* Contract::command(std::string_view name) const {
  const auto it =
      std::find_if(commands_.begin(), commands_.end(), [&](const ContractCommand& c) { return c.name == name; });
  return it == commands_.end() ? nullptr : &*it;
}

// An empty answer cannot be mistaken for a real global, since `parse` refuses empty names.
std::string Contract::page_global(std::string_view call) const {
  for (const auto& [name, global] : page_calls_) {
    if (name == call) return global;
  }
  return {};
}

// Writes the shared helpers first, then one frozen object per group, then the definition on
// `window`. In the helpers, an answer with a `parts` count of 3 leads to posts for index '0', '1'
// and '2'; each reply starts with '+' before its text, and any other reply is parsed as an error
// and thrown. `reading` swallows a failure so that later answers are still read, while the failed
// call's own promise still rejects.
std::string Contract::shell_script(std::string_view token, bool automation) const {
  // Everything a call uses that the page could replace later (JSON, Object's own functions, the
  // handler's postMessage) is taken now, before any page script runs, and each message is written as
  // a literal: the token goes nowhere but into the post.
  std::string script = "(() => {\n  'use strict';\n  const handler = window.webkit.messageHandlers." + handler_ +
                       ";\n  const post = handler.postMessage.bind(handler);\n  const token = " +
                       json(std::string(token)).dump() +
                       ";\n  const parse = JSON.parse;\n  const stringify = JSON.stringify;\n"
                       "  const own = Object.prototype.hasOwnProperty;\n  const freeze = Object.freeze;\n"
                       // An answer too long for one message comes in parts, taken in turn and joined.
                       // Answers are read one after the other as they come, so that one taking its
                       // parts is not overtaken by those after it: calls on one file settle in order.
                       "  const read = async (text) => {\n"
                       "    let answer = parse(text);\n"
                       "    if (own.call(answer, 'parts')) {\n"
                       "      const { id, count } = answer.parts;\n"
                       "      let whole = '';\n"
                       "      for (let index = 0; index < count; index++) {\n"
                       "        const part = await post({ token, op: 'answer_part', id, index: String(index) });\n"
                       "        if (part[0] !== '+') throw parse(part).err;\n"
                       "        whole += part.slice(1);\n"
                       "      }\n"
                       "      answer = parse(whole);\n"
                       "    }\n"
                       "    if (own.call(answer, 'err')) throw answer.err;\n"
                       "    return answer.ok;\n"
                       "  };\n"
                       "  let reading = Promise.resolve();\n"
                       "  const call = (message) => post(message).then((text) => {\n"
                       "    const result = reading.then(() => read(text));\n"
                       "    reading = result.then(() => {}, () => {});\n"
                       "    return result;\n"
                       "  });\n  const shell = {\n";
  // The group now open in the script, empty before the first. A change of name closes one object
  // and opens the next.
  std::string group;
  for (const ContractMethod& m : methods_) {
    // Comes before the group test, so that a group left out leaves no empty object behind.
    if (m.automation && !automation) continue;
    if (m.group != group) {
      if (!group.empty()) script += "    }),\n";
      group = m.group;
      script += "    " + group + ": freeze({\n";
    }
    std::string params;
    std::string fields;
    for (std::size_t i = 0; i < m.args.size(); ++i) {
      const ContractArg& a = m.args[i];
      // Built piece by piece: GCC 12 at -O3 takes `"a" + std::string&&` for an overlapping copy.
      std::string v = "a";
      v += std::to_string(i);
      params += (i ? ", " : "") + v;
      // A plain argument takes no key, as no entry of `kCoercions` contains `$k`. The lookup
      // cannot be null: `parse_arg` accepted the name.
      if (a.fields.empty()) {
        fields += ", " + a.name + ": " + expand(find_coercion(kCoercions, a.as)->js, v, "");
      }
      for (const auto& [field, as] : a.fields) {
        fields += ", " + field + ": " + expand(find_coercion(kOptionCoercions, as)->js, v, field);
      }
    }
    // A method `open` with op `open_file` and an argument `path` as `string` becomes `open: (a0)
    // => call({ token, op: "open_file", path: String(a0) }),`.
    script += "      " + m.name + ": (" + params + ") => call({ token, op: " + json(m.op).dump() + fields + " }),\n";
  }
  if (!group.empty()) script += "    }),\n";
  // `freeze` is shallow, hence the separate one on each group. `defineProperty` leaves the
  // property neither writable nor configurable, so page scripts cannot replace or delete it.
  script += "  };\n  Object.defineProperty(window, '__SHELL__', { value: freeze(shell), enumerable: false });\n})();\n";
  return script;
}

}  // namespace tessaline

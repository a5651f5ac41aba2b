// The contract's table against what the shell does with it: the bridge's handlers, the commands, and
// the script injected into the page, run here in JavaScriptCore.
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "bridge.hpp"
#include "commands.hpp"
#include "contract.hpp"

namespace {

using json = nlohmann::ordered_json;
using tessaline::Contract;

// Sets drop order and repeats, so comparing two of them asks just which names are present; a name
// listed twice would go unnoticed here.
template <class Names>
std::set<std::string> as_set(const Names& names) {
  return std::set<std::string>(names.begin(), names.end());
}

TEST(Contract, EveryOpHasAHandlerAndEveryHandlerAnOp) {
  std::set<std::string> ops;
  for (const auto& m : Contract::app().methods()) ops.insert(m.op);
  // This is the webdriver build's bridge: its test op is among the handlers, and in the table.
  EXPECT_EQ(ops, as_set(tessaline::Bridge::handled_ops()));
  // The comparison above would still hold if the op were absent from both sides, so its presence
  // is asked for separately.
  EXPECT_TRUE(ops.contains("test_grant"));
}

TEST(Contract, EveryCommandRunsAndReadsItsFileFromTheArgumentTheTableNames) {
  std::set<std::string> named;
  for (const auto& c : Contract::app().commands()) {
    // The name is recorded before the skip below, so commands that take no file still count in the
    // final comparison with command_names().
    named.insert(c.name);
    if (!c.path) continue;
    // Without its arguments a command names the first one it misses: the file, before all else.
    auto r = tessaline::invoke_command(c.name, json::object());
    ASSERT_FALSE(r.ok()) << c.name;
    // failure() is tested before it is dereferenced: an error may come without the structured part
    // that holds code and key.
    ASSERT_TRUE(r.failure()) << c.name;
    EXPECT_EQ(r.failure()->code, "invalid_args") << c.name;
    EXPECT_EQ(r.failure()->key, *c.path) << c.name;
  }
  EXPECT_EQ(named, as_set(tessaline::command_names()));
  EXPECT_EQ(Contract::app().page_global("open-path"), "tessalineOpenPath");
  EXPECT_EQ(Contract::app().page_global("nothing"), "");
}

TEST(Contract, AMalformedTableIsRefusedWithItsFault) {
  // Wraps a fragment in an otherwise valid contract, so that each row has a single fault.
  // table("{}") alone gives {"handler":"h","groups":{},"commands":{},"pageCalls":{}}; rows about
  // commands or page calls pass empty groups and their own rest.
  const auto table = [](const std::string& groups, const std::string& rest = R"("commands":{},"pageCalls":{})") {
    return R"({"handler":"h","groups":)" + groups + "," + rest + "}";
  };
  // Faults inside a method are located as group.method, hence `g.m`. Two rows use the raw string
  // delimiter js because their text contains a parenthesis followed by a quote, which would end a
  // plain raw string early.
  const struct {
    std::string text;
    std::string fault;
  } cases[] = {
      {"[]", "the contract is not a JSON object"},
      {R"({"groups":{},"commands":{},"pageCalls":{}})", "the contract names no message handler"},
      {table(R"({"g":{"m":{"op":"o","args":[{"name":"x","as":"number"}]}}})"),
       "g.m: the argument `x` has no known coercion"},
      {table(R"({"g":{"m":{"op":"o","args":[{"name":"x-y","as":"string"}]}}})"), "g.m: an argument has no plain name"},
      {table(R"({"g":{"m":{"op":"o","args":[{"fields":{"a":"string"}}]}}})"), "g.m: the field `a` has no known coercion"},
      {table(R"({"g":{"m":{"op":"o","args":[{"name":"p","as":"string","grant":"all"}]}}})"),
       "g.m: a grant is read or write, of a named argument"},
      {table(R"({"g":{"m":{"op":"o"},"n":{"op":"o"}}})"), "the op `o` is named twice"},
      {table(R"({"g":{"m":{"op":"Op"}}})"), "g.m names no op"},
      {table(R"js({"x=alert(1)":{"m":{"op":"o"}}})js"), "the group `x=alert(1)` is malformed"},
      {table("{}", R"("commands":{"read":{"path":"path"}},"pageCalls":{})"),
       "the command `read` names its file without saying whether it reads or writes it"},
      {table("{}", R"js("commands":{},"pageCalls":{"open-path":"alert(1)"})js"),
       "the page call `open-path` names no plain global"},
  };
  for (const auto& c : cases) {
    auto parsed = Contract::parse(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.fault) << c.text;
  }
}

// The injected script in an engine of its own: the handler's postMessage keeps what it is given and
// answers with `window.reply`.
class InjectedScript : public ::testing::Test {
 protected:
  void load(bool automation) {
    context_ = jsc_context_new();
    // Messages are kept as JSON text, so a later change to the object cannot alter the record.
    // `reply` is looked up at each postMessage, which lets a test set its answer just before the
    // call it is meant for.
    run(R"(globalThis.window = globalThis; window.posted = []; window.reply = '{"ok":null}';
           window.webkit = { messageHandlers: { tessaline: { postMessage(m) {
             posted.push(JSON.stringify(m)); return Promise.resolve(reply); } } } };)");
    run(Contract::app().shell_script("f00d", automation));
  }
  // g_clear_object accepts a null pointer and resets the field, so this also works for a test that
  // never reached load().
  void TearDown() override { g_clear_object(&context_); }

  // Evaluates the code and returns its last value converted to a string, so a boolean comes back
  // as "true" or "false". A script exception becomes a test failure with its report, and is
  // cleared so that the next evaluation does not find it still pending.
  std::string run(const std::string& code) {
    g_autoptr(JSCValue) v = jsc_context_evaluate(context_, code.c_str(), static_cast<gssize>(code.size()));
    if (JSCException* e = jsc_context_get_exception(context_)) {
      ADD_FAILURE() << jsc_exception_report(e) << "\n" << code;
      jsc_context_clear_exception(context_);
      return {};
    }
    g_autofree char* text = jsc_value_to_string(v);
    return text ? text : "";
  }

  // Owned by the fixture: created in load(), released in TearDown().
  JSCContext* context_ = nullptr;
};

TEST_F(InjectedScript, EachMethodPostsItsOpWithTheArgumentsCoercedAndTheToken) {
  load(false);
  // Coercion differs by argument. mark(1, 5) posts edited false and path null, because neither
  // value has the expected type, while print.pdf(12) turns its path into the text "12". The second
  // argument of confirm may be an options object or a plain string, which is then the title.
  const struct {
    const char* call;
    json message;
  } cases[] = {
      {"__SHELL__.core.invoke('read_file', { path: '/x' })",
       {{"op", "invoke"}, {"cmd", "read_file"}, {"args", {{"path", "/x"}}}}},
      {"__SHELL__.core.invoke(7)", {{"op", "invoke"}, {"cmd", "7"}, {"args", json::object()}}},
      {"__SHELL__.dialog.open()", {{"op", "open"}, {"options", json::object()}}},
      {"__SHELL__.dialog.save({ defaultPath: 'a.html' })", {{"op", "save"}, {"options", {{"defaultPath", "a.html"}}}}},
      {"__SHELL__.dialog.confirm('Sure?', { title: 'Question', ok: '_Go' })",
       {{"op", "confirm"}, {"message", "Sure?"}, {"title", "Question"}, {"ok", "_Go"}, {"cancel", ""}}},
      {"__SHELL__.dialog.confirm('Sure?', { title: 'Question', ok: '_Go', cancel: '_Look' })",
       {{"op", "confirm"}, {"message", "Sure?"}, {"title", "Question"}, {"ok", "_Go"}, {"cancel", "_Look"}}},
      {"__SHELL__.dialog.confirm('Sure?', 'Question')",
       {{"op", "confirm"}, {"message", "Sure?"}, {"title", "Question"}, {"ok", ""}, {"cancel", ""}}},
      {"__SHELL__.dialog.confirm(5)", {{"op", "confirm"}, {"message", "5"}, {"title", ""}, {"ok", ""}, {"cancel", ""}}},
      {"__SHELL__.menu.offer()", {{"op", "menu_offer"}, {"text", ""}}},
      {"__SHELL__.session.mark(1, 5)", {{"op", "mark"}, {"edited", false}, {"path", nullptr}}},
      {"__SHELL__.session.mark(true, '/d.html')", {{"op", "mark"}, {"edited", true}, {"path", "/d.html"}}},
      {"__SHELL__.session.reportPart('1.2', '{\"kind\":')",
       {{"op", "report_part"}, {"id", "1.2"}, {"text", R"({"kind":)"}}},
      {"__SHELL__.session.report('1.2')", {{"op", "report"}, {"id", "1.2"}, {"text", ""}}},
      {"__SHELL__.session.panel('yes')", {{"op", "panel"}, {"shown", false}}},
      {"__SHELL__.session.restore()", {{"op", "restore"}}},
      {"__SHELL__.print.pdf(12)", {{"op", "export_pdf"}, {"path", "12"}, {"options", json::object()}}},
      {"__SHELL__.desktop.opened(undefined)", {{"op", "opened"}, {"path", nullptr}}},
      {"__SHELL__.desktop.newWindow()", {{"op", "new_window"}}},
  };
  for (const auto& c : cases) {
    run(c.call);
    // All rows share one engine and `posted` keeps growing, so the last entry is the message of
    // the call just made.
    json posted = json::parse(run("posted.at(-1)"));
    EXPECT_EQ(posted["token"], "f00d") << c.call;
    // The token is checked once for each call and then removed, so the rows hold the message
    // alone. ordered_json compares objects in key order, so a row must list its keys in the order
    // the script posts them.
    posted.erase("token");
    EXPECT_EQ(posted, c.message) << c.call;
  }
}

TEST_F(InjectedScript, TheShellIsFrozenHiddenAndAnswersFromJsonText) {
  load(false);
  // Object.isFrozen looks at one level only, so each group is checked as well as the shell object
  // itself.
  EXPECT_EQ(run("Object.isFrozen(__SHELL__) && Object.values(__SHELL__).every(Object.isFrozen)"), "true");
  // The shell must not show up among the window's enumerable keys, and without automation it must
  // have no test group; either one would make this expression true.
  EXPECT_EQ(run("Object.keys(window).includes('__SHELL__') || 'test' in __SHELL__"), "false");
  // A reply with `err` rejects the promise with the object inside it, and one with `ok` resolves
  // it. The callbacks run from the microtask queue, which the engine empties before the evaluation
  // returns, so `got` is ready for the next run().
  run(R"(reply = '{"err":{"code":"read","path":"/x","cause":"why"}}';
         __SHELL__.core.invoke('read_file', { path: '/x' }).then((v) => { window.got = ['ok', v]; },
                                                                 (e) => { window.got = ['err', e]; });)");
  EXPECT_EQ(run("JSON.stringify(got)"), R"(["err",{"code":"read","path":"/x","cause":"why"}])");
  // Keys b and a are deliberately out of alphabetical order, to show that the value arrives with
  // its order kept.
  run(R"(reply = '{"ok":{"b":1,"a":2}}'; __SHELL__.session.kept().then((v) => { window.got = v; });)");
  EXPECT_EQ(run("JSON.stringify(got)"), R"({"b":1,"a":2})");
}

TEST_F(InjectedScript, TheTestGroupComesOnlyWithAutomation) {
  load(true);
  run("__SHELL__.test.grant('/granted.html')");
  // The comparison covers the whole message, token included, so the token has to be its first key.
  EXPECT_EQ(json::parse(run("posted.at(-1)")), (json{{"token", "f00d"}, {"op", "test_grant"}, {"path", "/granted.html"}}));
}

}  // namespace

// The contract between the page and the shell, written once: the table src/app/contract.json. The page
// imports it to build its wrappers; the shell reads it here, from the asset table, when it starts. Read
// at run time rather than turned into code at build time: both sides then read the very bytes the
// executable serves the page, with no generator to keep in step, and parsing it takes well under a
// millisecond. The native tests read the same table and check it against the bridge's handlers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grants.hpp"
#include "result.hpp"

namespace tessaline {

struct ContractArg {
  // The message field the argument is sent as and its coercion; or, for an argument of options
  // spread into several fields, each field and its coercion (`name` then empty).
  std::string name;
  std::string as;
  std::vector<std::pair<std::string, std::string>> fields;
  // A path the writer must have given the window, for reading or for writing.
  std::optional<Access> grant;
};

struct ContractMethod {
  std::string group;
  std::string name;
  std::string op;
  std::vector<ContractArg> args;
  // Of the test build's own group, which the page gets only when the program runs with --automation.
  bool automation = false;
};

struct ContractCommand {
  std::string name;
  // The argument that names the command's file, and what the command does to that file; none for a
  // command on no file.
  std::optional<std::string> path;
  Access grant = Access::read;
};

class Contract {
 public:
  static Result<Contract> parse(std::string_view text);
  // The application's own table. It is built into the executable, and the native tests parse the same
  // bytes: one that does not parse stops the program at once, naming the fault.
  static const Contract& app();

  const std::string& handler() const { return handler_; }
  const std::vector<ContractMethod>& methods() const { return methods_; }
  const std::vector<ContractCommand>& commands() const { return commands_; }
  const ContractMethod* method_for_op(std::string_view op) const;
  const ContractCommand* command(std::string_view name) const;
  // The page's global that answers `call` ("open-path": "tessalineOpenPath"); empty for none.
  std::string page_global(std::string_view call) const;

  // The script that gives the top frame its frozen, non-enumerable `__SHELL__`: one function per
  // method, each posting the op and its coerced arguments with `token`, and reading the answer from
  // JSON text. The automation group is left out unless `automation`.
  std::string shell_script(std::string_view token, bool automation) const;

 private:
  std::string handler_;
  std::vector<ContractMethod> methods_;
  std::vector<ContractCommand> commands_;
  std::vector<std::pair<std::string, std::string>> page_calls_;
};

}  // namespace tessaline

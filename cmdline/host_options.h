// The arguments as a POSIX-style tool reads them, before any run: a lone
// "--help" or "--version" (and "-h" or "-?" for help), or an argument of
// that style that padout does not have. padout's own options begin with
// "/", so anything else is the command tail.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_family.h"

namespace padout {

struct HostRequest {
  enum class Kind { run, help, version, refused };
  Kind kind = Kind::run;
  // For a refusal: the first argument that begins with "-".
  std::string refused;
};

HostRequest hostRequestOf(const std::vector<std::string>& arguments);

// The one line on standard error for the refused `argument`, without its
// line end; `shown` is the argument as a line may show it.
std::string refusalLine(const std::string& argument, const std::string& shown);

// What the host answers itself to a request that is not a run.
struct HostAnswer {
  int status = 0;
  // For standard output; its status when it cannot be written is
  // `exitStatus::answerNotWritten`.
  std::string output;
  // Which text the output is, for the line that says it was not written.
  std::string outputName;
  // For standard error, line end included.
  std::string errors;
};

// The host's own answer to `arguments`, or nothing when they are the
// command tail of a run. `shown` gives an argument as the host's lines
// show it.
std::optional<HostAnswer> hostAnswerTo(const std::vector<std::string>& arguments,
                                       platform::HostFamily host, std::string_view version,
                                       const std::function<std::string(const std::string&)>& shown);

}  // namespace padout

// The arguments as a POSIX-style tool reads them, before any run: a lone
// "--help" or "--version" (and "-h" or "-?" for help), or an option of that
// style that padout does not have. padout's own options begin with "/", so
// anything else is the command tail.
#pragma once

#include <string>
#include <vector>

namespace padout {

struct HostRequest {
  enum class Kind { run, help, version, refused };
  Kind kind = Kind::run;
  // For a refusal: the first argument in the style of a POSIX option.
  std::string refused;
};

HostRequest hostRequestOf(const std::vector<std::string>& arguments);

// The one line on standard error for the refused `argument`, without its
// line end; `shown` is the argument as a line may show it.
std::string refusalLine(const std::string& argument, const std::string& shown);

}  // namespace padout

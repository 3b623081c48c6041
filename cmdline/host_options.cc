#include "cmdline/host_options.h"

#include <algorithm>

#include "cmdline/usage.h"
#include "common/exit_status.h"

namespace padout {

namespace {

// Never the command tail: a count after "/N:" is written in its argument
// ("/N:-5"), so "-", "-5" or "-?" among others is a slip, not an option.
bool isPosixStyle(const std::string& argument) { return argument.starts_with('-'); }

bool answersAlone(const std::string& argument) {
  return argument == "--help" || argument == "--version" || argument == "-h" || argument == "-?";
}

}  // namespace

HostRequest hostRequestOf(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1) {
    const std::string& only = arguments.front();
    if (only == "--help" || only == "-h" || only == "-?") return {HostRequest::Kind::help, {}};
    if (only == "--version") return {HostRequest::Kind::version, {}};
  }
  auto option = std::find_if(arguments.begin(), arguments.end(), isPosixStyle);
  if (option == arguments.end()) return {};
  return {HostRequest::Kind::refused, *option};
}

std::string refusalLine(const std::string& argument, const std::string& shown) {
  std::string quoted = "\"" + shown + "\"";
  if (answersAlone(argument)) {
    return "padout: " + quoted + " must be the only argument; see padout --help";
  }
  return "padout: unknown option " + quoted +
         " (padout's own options begin with \"/\"); see padout --help";
}

std::optional<HostAnswer> hostAnswerTo(
    const std::vector<std::string>& arguments, platform::HostFamily host, std::string_view version,
    const std::function<std::string(const std::string&)>& shown) {
  HostRequest request = hostRequestOf(arguments);
  switch (request.kind) {
    case HostRequest::Kind::run:
      return std::nullopt;
    case HostRequest::Kind::help:
      return HostAnswer{exitStatus::success, usageText(host), "help", ""};
    case HostRequest::Kind::version:
      return HostAnswer{exitStatus::success, versionText(version), "version", ""};
    case HostRequest::Kind::refused:
      break;
  }
  std::string line = refusalLine(request.refused, shown(request.refused));
  return HostAnswer{exitStatus::unknownOption, "", "", line + "\n"};
}

}  // namespace padout

/*
 * Decides from the argument list alone whether the host answers by itself, refuses, or starts a
 * run. Lone help and version requests are matched first. After that, the first argument that looks
 * like a POSIX option refuses the whole list, and a list without one is a run. refusalLine then
 * words the refusal.
 */
#include "cmdline/host_options.h"

#include <algorithm>

namespace padout {

namespace {

bool isAsciiLetter(char character) {
  return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

// "-5" after "/N:" is a count, and "-" or "-?" among others is plain text.
bool isPosixOption(const std::string& argument) {
  if (argument.size() < 2 || argument[0] != '-') return false;
  return argument[1] == '-' || isAsciiLetter(argument[1]);
}

// "-?" is not listed, since isPosixOption does not match it and it is thus never refused.
bool answersAlone(const std::string& argument) {
  return argument == "--help" || argument == "--version" || argument == "-h";
}

}  // namespace

HostRequest hostRequestOf(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1) {
    const std::string& only = arguments.front();
    if (only == "--help" || only == "-h" || only == "-?") return {HostRequest::Kind::help, {}};
    if (only == "--version") return {HostRequest::Kind::version, {}};
  }
  auto option = std::find_if(arguments.begin(), arguments.end(), isPosixOption);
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

}  // namespace padout

/*
 * Checks how argument lists are sorted into runs, host answers and refusals, and how a refusal is
 * worded. The first test walks a table of lists and the second compares whole lines. Neither needs
 * a machine, as both functions work on their arguments alone.
 */
#include "cmdline/host_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace padout {
namespace {

using Kind = HostRequest::Kind;

// One argument list with the results expected of it; `refused` stays empty unless the kind is a
// refusal.
struct RequestCase {
  std::vector<std::string> arguments;
  Kind kind;
  std::string refused;
};

// With several options the first one is named: "/S", "-x", "--y" gives "-x". Case counts as well,
// so "--HELP" is refused.
TEST(HostRequest, TellsHostAnswersAndRefusalsFromTheCommandTail) {
  const std::vector<RequestCase> cases = {
      {{}, Kind::run, ""},
      {{"/N:100"}, Kind::run, ""},
      {{"/N:", "-5"}, Kind::run, ""},
      {{"/N:-5", "/F"}, Kind::run, ""},
      {{"HELLO"}, Kind::run, ""},
      {{"help"}, Kind::run, ""},
      {{"-"}, Kind::run, ""},
      {{"-?", "/F"}, Kind::run, ""},
      {{"-1e3"}, Kind::run, ""},
      {{"--help"}, Kind::help, ""},
      {{"-h"}, Kind::help, ""},
      {{"-?"}, Kind::help, ""},
      {{"--version"}, Kind::version, ""},
      {{"-help"}, Kind::refused, "-help"},
      {{"--HELP"}, Kind::refused, "--HELP"},
      {{"-v"}, Kind::refused, "-v"},
      {{"-V"}, Kind::refused, "-V"},
      {{"--usage"}, Kind::refused, "--usage"},
      {{"--"}, Kind::refused, "--"},
      {{"--help", "--version"}, Kind::refused, "--help"},
      {{"/F", "-h"}, Kind::refused, "-h"},
      {{"/N:5", "--version"}, Kind::refused, "--version"},
      {{"/S", "-x", "--y"}, Kind::refused, "-x"},
  };
  for (const RequestCase& each : cases) {
    // The loop goes on after a mismatch, so the list is printed to tell which case failed.
    std::string shown = testing::PrintToString(each.arguments);
    HostRequest request = hostRequestOf(each.arguments);
    EXPECT_EQ(request.kind, each.kind) << shown;
    EXPECT_EQ(request.refused, each.refused) << shown;
  }
}

TEST(HostRequest, RefusalLineNamesTheArgumentAndPointsToHelp) {
  EXPECT_EQ(refusalLine("--usage", "--usage"),
            "padout: unknown option \"--usage\" (padout's own options begin with \"/\"); "
            "see padout --help");
  // A host answer among other arguments is not unknown, only out of place.
  EXPECT_EQ(refusalLine("--help", "--help"),
            "padout: \"--help\" must be the only argument; see padout --help");
}

}  // namespace
}  // namespace padout

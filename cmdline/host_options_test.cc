#include "cmdline/host_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/program.h"
#include "platform/memory/memory_machine.h"
#include "platform/shared/command_tail.h"
#include "tests/fill_name.h"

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

TEST(HostRequest, TellsHostAnswersAndRefusalsFromTheCommandTail) {
  const std::vector<RequestCase> cases = {
      {{}, Kind::run, ""},
      {{"/N:100"}, Kind::run, ""},
      {{"/N:-5", "/F"}, Kind::run, ""},
      {{"HELLO"}, Kind::run, ""},
      {{"help"}, Kind::run, ""},
      {{"/h"}, Kind::run, ""},
      {{"x-1"}, Kind::run, ""},
      {{"--help"}, Kind::help, ""},
      {{"-h"}, Kind::help, ""},
      {{"-?"}, Kind::help, ""},
      {{"--version"}, Kind::version, ""},
      {{"-"}, Kind::refused, "-"},
      {{"-5"}, Kind::refused, "-5"},
      {{"-1"}, Kind::refused, "-1"},
      {{"-1e3"}, Kind::refused, "-1e3"},
      {{"/N:", "-5"}, Kind::refused, "-5"},
      {{"-?", "/F"}, Kind::refused, "-?"},
      {{"/F", "-"}, Kind::refused, "-"},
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
  for (const char* alone : {"--help", "-h", "-?", "--version"}) {
    EXPECT_EQ(refusalLine(alone, alone), "padout: \"" + std::string(alone) +
                                             "\" must be the only argument; see padout --help");
  }
}

// What a user typing the command meets: the host's answer, or the run on
// the in-memory machine with the arguments as the host joins them.
struct Met {
  int status = 0;
  std::string output;  // the host's standard output, or screen row 1
  std::string errors;
  std::optional<std::string> fill;  // the fill file's content, if made
};

Met commandOf(const std::vector<std::string>& arguments) {
  std::optional<HostAnswer> reply =
      hostAnswerTo(arguments, platform::HostFamily::posix, "9.9",
                   [](const std::string& argument) { return "<" + argument + ">"; });
  platform::memory::MemoryMachine machine;
  machine.drive('C').capacity = 4096;
  Met met;
  if (reply) {
    met = {reply->status, reply->output, reply->errors, std::nullopt};
  } else {
    std::string tail = platform::commandTailOf(arguments);
    tail.pop_back();  // the machine ends the tail itself
    machine.setCommandTail(tail);
    met.status = Program(machine).run();
    met.output = machine.rowText(1);
  }
  if (const platform::memory::MemoryFile* file = machine.file('C', fillName))
    met.fill = file->content;
  return met;
}

struct CommandCase {
  std::vector<std::string> arguments;
  int status;
  std::string outputStart;
  std::string errors;
  std::optional<std::string> fill;
};

const std::string kHelpScreen = "PADout .......... Drive Space Fill Utility ........";
const std::string kUnknown = "\" (padout's own options begin with \"/\"); see padout --help\n";

TEST(HostAnswer, HelpWordsShowTheHelpAndDashSlipsAreRefusedWithNothingFilled) {
  const std::vector<CommandCase> cases = {
      {{"/h"}, 0, kHelpScreen, "", std::nullopt},
      {{"/H"}, 0, kHelpScreen, "", std::nullopt},
      {{"/help"}, 0, kHelpScreen, "", std::nullopt},
      {{"/HELP"}, 0, kHelpScreen, "", std::nullopt},
      {{"/Help"}, 0, kHelpScreen, "", std::nullopt},
      {{"/N:5", "/help"}, 0, kHelpScreen, "", std::nullopt},
      {{"/?"}, 0, kHelpScreen, "", std::nullopt},
      {{"-h"}, 0, "Usage: padout ", "", std::nullopt},
      {{"-?"}, 0, "Usage: padout ", "", std::nullopt},
      {{"--help"}, 0, "Usage: padout ", "", std::nullopt},
      {{"--version"}, 0, "padout 9.9\n", "", std::nullopt},
      {{"-"}, 2, "", "padout: unknown option \"<->" + kUnknown, std::nullopt},
      {{"-5"}, 2, "", "padout: unknown option \"<-5>" + kUnknown, std::nullopt},
      {{"-1"}, 2, "", "padout: unknown option \"<-1>" + kUnknown, std::nullopt},
      {{"/N:", "-5"}, 2, "", "padout: unknown option \"<-5>" + kUnknown, std::nullopt},
      {{"-x"}, 2, "", "padout: unknown option \"<-x>" + kUnknown, std::nullopt},
      {{"/F", "-?"},
       2,
       "",
       "padout: \"<-?>\" must be the only argument; see padout --help\n",
       std::nullopt},
      // Beside them, the forms that still run.
      {{"/N:3"}, 0, "", "", "000"},
      {{"/N:-5"}, 0, "", "", ""},
      {{"help"}, 0, "", "", std::string(4096, '0')},
  };
  for (const CommandCase& each : cases) {
    std::string shown = testing::PrintToString(each.arguments);
    Met met = commandOf(each.arguments);
    EXPECT_EQ(met.status, each.status) << shown;
    EXPECT_EQ(met.output.substr(0, each.outputStart.size()), each.outputStart) << shown;
    EXPECT_EQ(met.errors, each.errors) << shown;
    EXPECT_EQ(met.fill, each.fill) << shown;
  }
}

}  // namespace
}  // namespace padout

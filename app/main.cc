// The padout command on a POSIX host.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/whole_run.h"
#include "cmdline/host_options.h"
#include "common/exit_status.h"
#include "errors/error_texts.h"
#include "fillfile/fill_file.h"
#include "platform/posix/core_files.h"
#include "platform/posix/posix_drives.h"
#include "platform/posix/posix_machine.h"
#include "platform/posix/posix_signals.h"
#include "platform/posix/standard_descriptors.h"
#include "platform/shared/start_reserve.h"

namespace {

namespace posix = padout::platform::posix;
namespace exitStatus = padout::exitStatus;

std::string startDirectory() {
  std::vector<char> path(4096);
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (path.size() > (1u << 20)) return ".";
    path.resize(path.size() * 2);
  }
  return path.data();
}

// The whole answer, or a status that says its text was not written: a full
// disk or a closed pipe must not pass for an answer.
int give(const padout::HostAnswer& reply) {
  std::fputs(reply.errors.c_str(), stderr);
  std::string_view text = reply.output;
  while (!text.empty()) {
    ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      int error = written < 0 ? errno : EIO;
      std::fprintf(stderr, "padout: cannot write the %s text: %s\n", reply.outputName.c_str(),
                   std::strerror(error));
      return exitStatus::answerNotWritten;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return reply.status;
}

// Short of memory even for what the start-up check needs, the run is
// refused in the check's own words, on standard output as it writes them.
int refuseShortOfMemory() {
  std::string_view text = padout::errorText(padout::fatalCode::outOfMemory);
  for (std::string_view piece : {std::string_view("\r\n"), text, std::string_view("\r\n")}) {
    while (!piece.empty()) {
      ssize_t written = ::write(STDOUT_FILENO, piece.data(), piece.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      piece.remove_prefix(static_cast<size_t>(written));
    }
  }
  return exitStatus::startupRefused;
}

// The signal that ended the run; the break key is SIGINT on this host.
int signalThatEnded(int status) {
  if (status == exitStatus::breakKey && posix::PosixSignals::interruptCount() > 0) return SIGINT;
  int asked = posix::PosixSignals::terminationSignal();
  if (asked != 0 && status == exitStatus::forSignal(asked)) return asked;
  return 0;
}

// Unset or empty, there is no printer.
std::optional<std::string> printerSetting() {
  const char* named = std::getenv("PADOUT_PRINTER");
  if (named == nullptr || *named == '\0') return std::nullopt;
  return named;
}

int run(const std::vector<std::string>& arguments) {
  const std::string start = startDirectory();
  padout::platform::DriveMap drives;
  std::optional<posix::DriveDirectories> directories;
  try {
    drives = posix::drivesFromSetting(std::getenv("PADOUT_DRIVES"), start);
    // The drives are the directories found now, whatever is mounted later.
    directories.emplace(drives, start);
    posix::measureSizedDrives(drives, *directories, padout::fillFileName);
    posix::keepCoresOffDrives(*directories);
  } catch (const padout::platform::DriveMapError& error) {
    std::fprintf(stderr, "padout: %s\n", error.what());
    return exitStatus::badSetting;
  }
  int status = 0;
  {
    // Gone, with every file it held, before a signal may end the process.
    posix::PosixMachine machine(std::move(drives), arguments, {}, std::move(directories),
                                printerSetting());
    status = padout::wholeRun(machine);
  }
  // A calling shell or script must see the signal, not a program that
  // handled it and went on.
  if (int signal = signalThatEnded(status); signal != 0) posix::PosixSignals::endProcessBy(signal);
  return status;
}

// The help and version texts, a refused option, or the run.
int answerArguments(const std::vector<std::string>& arguments) {
  std::optional<padout::HostAnswer> reply = padout::hostAnswerTo(
      arguments, padout::platform::HostFamily::posix, PADOUT_VERSION,
      [](const std::string& argument) { return padout::platform::shownEscaped(argument); });
  if (reply) return give(*reply);
  return run(arguments);
}

}  // namespace

int main(int argc, char** argv) {
  bool standardOpen = posix::openClosedStandardDescriptors();
  if (!standardOpen) return exitStatus::startupRefused;
  if (!padout::platform::StartReserve::hold()) return refuseShortOfMemory();
  try {
    return answerArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    return refuseShortOfMemory();
  }
}

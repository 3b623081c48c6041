// A program run on a pseudo-terminal whose output is read back through a
// terminal emulator, so tests see the screen a user would see.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace padout::tests {

// Where the child's standard output goes; its controlling terminal is the
// pty in every case.
enum class StdoutTarget { Terminal, File, Pipe };

struct PtyOptions {
  std::string program;
  std::vector<std::string> args;
  // Set (value) or remove (nullopt) variables of the inherited environment.
  // TERM is xterm unless set here.
  std::map<std::string, std::optional<std::string>> env;
  std::string workingDir;  // empty: the test's own
  int rows = 25;
  int cols = 80;
  // Shown on the terminal before the program starts, as if an earlier
  // command had printed it.
  std::string prePrinted;
  StdoutTarget stdoutTarget = StdoutTarget::Terminal;
  std::string stdoutFile;  // for StdoutTarget::File
  // For StdoutTarget::Pipe: the reader closes its end once it has read at
  // least this many bytes.
  std::optional<std::size_t> closePipeAfter;
  // For StdoutTarget::Pipe: nothing is read from it at all.
  bool pipeNeverRead = false;
  // Started as `program &` is: the terminal stays with the shell.
  bool inBackground = false;
  // Standard input from /dev/null instead of the terminal.
  bool stdinFromNull = false;
  // Core files as the system makes them; otherwise none.
  bool coreFiles = false;
  // How long the terminal takes to answer a question (the cursor position);
  // nullopt: it never answers.
  std::optional<std::chrono::milliseconds> answerDelay = std::chrono::milliseconds(0);
};

struct CursorState {
  int row = 0;  // 1-based
  int col = 0;  // 1-based
  bool visible = true;
};

class PtyScreen {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kTimedOut = -1;

  explicit PtyScreen(PtyOptions options);
  ~PtyScreen();
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // 1-based; exactly `cols` characters, blanks for empty cells.
  std::string rowText(int row) const;
  std::string screenText() const;  // all rows joined by '\n'
  // The rows that scrolled off the top, oldest first, then the screen's.
  std::string transcriptText() const;
  CursorState cursor() const;
  int bellCount() const { return bells_; }

  void sendKeys(const std::string& bytes);
  void sendSignal(int signal);
  // Written on the terminal by someone else: the shell, another program.
  void printOnTerminal(const std::string& text);
  // The terminal's new size, as a window resize gives it.
  void resize(int rows, int cols);

  // As an interactive shell runs it: the program is a job of its own
  // process group, under a shell that leads the terminal's session, takes
  // the terminal back when the job stops, and gives it again with `fg`.
  bool stopped() const { return stopped_; }
  bool hasExited() const { return exitStatus_.has_value(); }
  void continueInForeground();  // fg
  void continueInBackground();  // bg

  // Reads output until the predicate holds or the timeout passes.
  bool waitFor(const std::function<bool(const PtyScreen&)>& done, Clock::duration timeout);
  bool waitFor(const std::regex& onScreen, Clock::duration timeout);

  // The exit code, 128 + signal for a killed child, or kTimedOut (the child
  // is then killed). Everything the child printed has been read when it
  // returns.
  int waitExit(Clock::duration timeout);
  // The signal that killed the child, 0 when it exited.
  int killedBy() const { return killedBy_; }

  termios slaveTermios() const;
  // The keys typed that nobody read: what the shell reads next. Taken.
  std::string unreadInput();
  // How many of them there are, left where they are.
  std::size_t unreadInputSize() const;
  // The terminal's modes as the child found them.
  const termios& startTermios() const { return startTermios_; }
  // Answers the terminal has not yet sent, for answerDelay.
  bool answersHeld() const { return !heldAnswers_.empty(); }
  pid_t pid() const { return pid_; }
  // What the child wrote into the pipe of StdoutTarget::Pipe.
  const std::string& pipeOutput() const { return pipeOutput_; }

 private:
  void openPty();
  void setUpEmulator();
  void startChild();
  [[noreturn]] void runShell();
  [[noreturn]] void execChild();
  void readJobReports();
  void tellShell(char command);
  // Reads what is ready within `wait`; false when nothing came.
  bool pump(Clock::duration wait);
  void feedPipe();
  void reapIfExited();
  void drainAfterExit();

  PtyOptions options_;
  // Answers held back for answerDelay, and when they are due.
  std::string heldAnswers_;
  Clock::time_point answersDue_{};
  int master_ = -1;
  int slave_ = -1;
  int pipeRead_ = -1;
  int pipeWrite_ = -1;
  pid_t pid_ = -1;
  pid_t shell_ = -1;
  // The shell reports the job's pid, then each status change; it reads
  // one-letter commands.
  int reportRead_ = -1;
  int reportWrite_ = -1;
  int commandRead_ = -1;
  int commandWrite_ = -1;
  bool stopped_ = false;
  std::optional<int> exitStatus_;
  int killedBy_ = 0;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  termios startTermios_{};
  int bells_ = 0;
  bool cursorVisible_ = true;
  std::string pipeOutput_;
  std::vector<std::string> scrolledOff_;

  friend struct PtyScreenCallbacks;
};

}  // namespace padout::tests

/*
 * Runs a program as a job on a pseudo-terminal and rebuilds its screen with libvterm. The
 * constructor opens the terminal, sets up the emulator and forks a small shell process, which
 * forks the program, reports its pid and status changes through one pipe and takes one-letter
 * commands through another. Output is read while a caller sits in waitFor or waitExit: both loop
 * over pump, which feeds the emulator, sends held answers and picks up the reports. The text and
 * cursor getters show what was fed so far. After the exit, a marker written through the slave
 * tells when the last output has been read.
 */
#include "tests/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "tests/read_ready.h"

extern char** environ;

namespace padout::tests {
namespace {

// Written through the slave after the child has gone: it reaches the master
// behind everything the child wrote, so reading up to it reads it all.
constexpr std::string_view kDrainMarker = "\x1b]7777;pty-screen-drained\x1b\\";

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Carries on after short writes and interrupts. The master is non-blocking, so a full buffer shows
// as EAGAIN and is waited out in steps of 100 ms; on another error the rest of the bytes is
// dropped without a word to the caller.
void writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd waitWritable{fd, POLLOUT, 0};
        ::poll(&waitWritable, 1, 100);
        continue;
      }
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Rounds down, so 1.9 ms gives 1 and 0.4 ms gives 0. A span already past gives 0 too, because poll
// takes a negative timeout as "wait forever".
int millisecondsOf(PtyScreen::Clock::duration span) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

// The lead byte's high bits tell the length and each following byte carries six bits. U+2588 takes
// the three-byte branch: 0xE0 | 2, 0x80 | 0x16 and 0x80 | 0x08 give E2 96 88.
void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::vector<std::string> childEnvironment(const PtyOptions& options) {
  std::map<std::string, std::optional<std::string>> overrides{{"TERM", "xterm"}};
  // Comes after the TERM default, so a TERM given by the test wins, and a nullopt one removes it.
  for (const auto& [name, value] : options.env) overrides[name] = value;
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string name(text.substr(0, text.find('=')));
    // An overridden name is left out here and added back below if it has a value, so it doesn't
    // appear twice in the new environment.
    if (!overrides.contains(name)) entries.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

// The pointers lead into the strings themselves: `texts` must outlive them and stay unchanged
// until execve. The closing null is how execve finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A cell as the user reads it; blank when empty.
void appendCell(std::string& out, const VTermScreenCell& cell) {
  if (cell.chars[0] == 0 || cell.chars[0] == 0xFFFFFFFFu) {
    out += ' ';
    return;
  }
  // A cell can hold a base character and its combining marks, and each may take several bytes. An
  // offset into a row's text equals the screen column only while the row is plain ASCII.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    appendUtf8(out, cell.chars[i]);
  }
}

}  // namespace

// Plain static functions, since libvterm is a C library; `user` is the PtyScreen passed at
// registration. They run inside vterm_input_write, so the members they set change while output is
// being fed.
struct PtyScreenCallbacks {
  static int pushLine(int cols, const VTermScreenCell* cells, void* user) {
    std::string text;
    for (int col = 0; col < cols; ++col) appendCell(text, cells[col]);
    static_cast<PtyScreen*>(user)->scrolledOff_.push_back(std::move(text));
    return 1;
  }
  static int bell(void* user) {
    ++static_cast<PtyScreen*>(user)->bells_;
    return 1;
  }
  static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      static_cast<PtyScreen*>(user)->cursorVisible_ = value->boolean != 0;
    }
    return 1;
  }
  // The emulator's answers (cursor position reports and the like) go back
  // to the program as terminal input.
  static void answer(const char* bytes, std::size_t length, void* user) {
    auto& screen = *static_cast<PtyScreen*>(user);
    const auto& delay = screen.options_.answerDelay;
    // With no delay set the terminal stays silent and the answer is dropped.
    if (!delay) return;
    if (delay->count() == 0) {
      writeAll(screen.master_, bytes, length);
      return;
    }
    // The first held answer sets the time for the whole batch; later ones join it without moving
    // it. pump sends them together once that time has come.
    if (screen.heldAnswers_.empty()) screen.answersDue_ = PtyScreen::Clock::now() + *delay;
    screen.heldAnswers_.append(bytes, length);
  }
};

// The terminal comes first because the emulator's answers are written to its master. The earlier
// text goes straight to the emulator, past the kernel's newline translation, so it needs "\r\n" to
// start a new line at the left edge.
PtyScreen::PtyScreen(PtyOptions options) : options_(std::move(options)) {
  openPty();
  setUpEmulator();
  if (!options_.prePrinted.empty()) {
    vterm_input_write(vterm_, options_.prePrinted.data(), options_.prePrinted.size());
  }
  startChild();
}

// The kill comes before the wait: the shell leaves only when its job has ended, so waiting first
// could hang on a program that runs on.
PtyScreen::~PtyScreen() {
  if (pid_ > 0 && !exitStatus_) ::kill(pid_, SIGKILL);
  if (shell_ > 0) {
    int status = 0;
    ::waitpid(shell_, &status, 0);
  }
  for (int fd : {master_, slave_, pipeRead_, pipeWrite_, reportRead_, commandWrite_}) {
    if (fd >= 0) ::close(fd);
  }
  if (vterm_ != nullptr) vterm_free(vterm_);
}

void PtyScreen::openPty() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    fail("posix_openpt");
  }
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options_.rows);
  size.ws_col = static_cast<unsigned short>(options_.cols);
  if (::ioctl(master_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
  // Held open for the whole run: the terminal's modes stay readable and no
  // output is lost when the child closes its side.
  slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) fail("open pty slave");
  // Taken before the child exists, so that tests can compare the modes it leaves with the ones it
  // found.
  startTermios_ = slaveTermios();
  // readReady reads until EAGAIN; on a blocking master it would hang once the output ran dry.
  setNonBlocking(master_);
}

void PtyScreen::setUpEmulator() {
  vterm_ = vterm_new(options_.rows, options_.cols);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &PtyScreenCallbacks::answer, this);
  screen_ = vterm_obtain_screen(vterm_);
  // Static because libvterm keeps the pointer to the table rather than a copy.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks table{};
    table.settermprop = &PtyScreenCallbacks::setTermProp;
    table.bell = &PtyScreenCallbacks::bell;
    table.sb_pushline = &PtyScreenCallbacks::pushLine;
    return table;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

void PtyScreen::startChild() {
  if (options_.stdoutTarget == StdoutTarget::Pipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
    pipeRead_ = ends[0];
    pipeWrite_ = ends[1];
    setNonBlocking(pipeRead_);
  }
  int reports[2];
  int commands[2];
  if (::pipe2(reports, O_CLOEXEC) != 0 || ::pipe2(commands, O_CLOEXEC) != 0) fail("pipe2");
  reportRead_ = reports[0];
  reportWrite_ = reports[1];
  commandRead_ = commands[0];
  commandWrite_ = commands[1];
  shell_ = ::fork();
  if (shell_ < 0) fail("fork");
  // The forked process never comes back from here; the lines below run in the test alone.
  if (shell_ == 0) runShell();
  // The test gives up its copies of the child's ends. Otherwise the output pipe would never reach
  // end of file, and the read below would wait forever if the shell died before reporting.
  for (int* fd : {&pipeWrite_, &reportWrite_, &commandRead_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  // The pid is the first thing the shell writes, ahead of the statuses. This read has to block, so
  // the descriptor becomes non-blocking only afterwards.
  ssize_t got = 0;
  do {
    got = ::read(reportRead_, &pid_, sizeof pid_);
  } while (got < 0 && errno == EINTR);
  if (got != sizeof pid_) fail("no job from the shell");
  setNonBlocking(reportRead_);
}

// The session leader, as a job-control shell: the job in a process group
// of its own, given the terminal unless it runs in the background, and the
// terminal taken back whenever the job stops.
void PtyScreen::runShell() {
  for (int fd : {master_, pipeRead_, reportRead_, commandWrite_}) {
    if (fd >= 0) ::close(fd);
  }
  ::setsid();
  // Only a session leader without a terminal can take one, hence setsid first. The slave was
  // opened with O_NOCTTY, so the claim is made here explicitly.
  if (::ioctl(slave_, TIOCSCTTY, 0) != 0) ::_exit(126);
  ::signal(SIGTTOU, SIG_IGN);
  pid_t job = ::fork();
  if (job == 0) {
    ::setpgid(0, 0);
    // Set from both sides, as shells do, so the job never starts before it.
    if (!options_.inBackground) ::tcsetpgrp(slave_, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
    execChild();
  }
  ::setpgid(job, job);
  if (!options_.inBackground) ::tcsetpgrp(slave_, job);
  // Closed only after the fork, so that the job has its copy. If the shell kept one, the reader
  // would see no end of file while the shell lived.
  if (pipeWrite_ >= 0) ::close(pipeWrite_);
  writeAll(reportWrite_, reinterpret_cast<const char*>(&job), sizeof job);
  int commandFd = commandRead_;
  for (;;) {
    int status = 0;
    // WNOHANG, because the loop watches two things in turn: the job's status here and the commands
    // below, where poll's 10 ms sets the pace.
    pid_t changed = ::waitpid(job, &status, WUNTRACED | WCONTINUED | WNOHANG);
    if (changed < 0 && errno != EINTR) ::_exit(0);
    if (changed == job) {
      // The shell is in the background by now, and tcsetpgrp from there raises SIGTTOU; that is
      // why it is ignored above.
      if (WIFSTOPPED(status)) ::tcsetpgrp(slave_, ::getpgrp());
      writeAll(reportWrite_, reinterpret_cast<const char*>(&status), sizeof status);
      if (WIFEXITED(status) || WIFSIGNALED(status)) ::_exit(0);
    }
    pollfd command{commandFd, POLLIN, 0};
    if (::poll(&command, 1, 10) <= 0) continue;
    char letter = 0;
    if (::read(commandFd, &letter, 1) != 1) {
      // End of file: the test has closed its end. poll skips a negative descriptor, so from now on
      // it is just a 10 ms sleep while the job is watched to its end.
      commandFd = -1;
      continue;
    }
    // The terminal is handed over before SIGCONT, so the job doesn't wake up in the background and
    // stop again on its first read. Other letters continue it without the terminal.
    if (letter == 'f') ::tcsetpgrp(slave_, job);
    ::kill(-job, SIGCONT);
  }
}

// Ends in execve or in _exit: 126 when the setup fails, 127 when the program can't be started, and
// waitExit returns these like the program's own codes. The program is given as a path, since
// execve does not search PATH.
void PtyScreen::execChild() {
  std::vector<std::string> argTexts{options_.program};
  argTexts.insert(argTexts.end(), options_.args.begin(), options_.args.end());
  std::vector<std::string> envTexts = childEnvironment(options_);
  std::vector<char*> argv = pointersTo(argTexts);
  std::vector<char*> envp = pointersTo(envTexts);

  ::dup2(slave_, STDIN_FILENO);
  ::dup2(slave_, STDOUT_FILENO);
  ::dup2(slave_, STDERR_FILENO);
  if (options_.stdinFromNull) {
    int null = ::open("/dev/null", O_RDONLY);
    if (null < 0) ::_exit(126);
    ::dup2(null, STDIN_FILENO);
  }
  if (options_.stdoutTarget == StdoutTarget::File) {
    int file = ::open(options_.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) ::_exit(126);
    ::dup2(file, STDOUT_FILENO);
  } else if (options_.stdoutTarget == StdoutTarget::Pipe) {
    ::dup2(pipeWrite_, STDOUT_FILENO);
  }
  // Comes after the output file is opened: a relative stdoutFile counts from the test's directory,
  // a relative program path from workingDir.
  if (!options_.workingDir.empty() && ::chdir(options_.workingDir.c_str()) != 0) {
    ::_exit(126);
  }
  // A crash the tests cause leaves no core file in the drive.
  rlimit core{};
  ::getrlimit(RLIMIT_CORE, &core);
  // Only the soft limit moves; the hard limit stays as inherited.
  core.rlim_cur = options_.coreFiles ? core.rlim_max : 0;
  ::setrlimit(RLIMIT_CORE, &core);
  ::signal(SIGPIPE, SIG_DFL);
  ::execve(options_.program.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

// Each report is one int, small enough for the pipe to pass it whole, so a read gets a full status
// or nothing. Exit code 3 is kept as 3, death by signal 9 as 128 + 9 = 137. Nothing is read after
// the final status.
void PtyScreen::readJobReports() {
  int status = 0;
  while (!exitStatus_ && ::read(reportRead_, &status, sizeof status) == sizeof status) {
    if (WIFSTOPPED(status)) {
      stopped_ = true;
    } else if (WIFCONTINUED(status)) {
      stopped_ = false;
    } else {
      stopped_ = false;
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      killedBy_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
  }
}

// The shell leaves after reporting the job's end, and writing to a pipe without a reader would
// raise SIGPIPE in the test.
void PtyScreen::tellShell(char command) {
  if (!exitStatus_) writeAll(commandWrite_, &command, 1);
}

void PtyScreen::continueInForeground() { tellShell('f'); }
void PtyScreen::continueInBackground() { tellShell('b'); }

// Goes through the slave, so the terminal's output modes apply as they do to the program's own
// text. It shows on the screen once a later pump has read it.
void PtyScreen::printOnTerminal(const std::string& text) {
  writeAll(slave_, text.data(), text.size());
}

void PtyScreen::resize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  // The kernel tells the foreground process group with SIGWINCH.
  if (::ioctl(master_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
  vterm_set_size(vterm_, rows, cols);
  // rowText and screenText take their bounds from here, so these must follow the emulator's size.
  options_.rows = rows;
  options_.cols = cols;
}

// One round: reports, held answers that are due, then at most one poll. Program output is handled
// only here and in drainAfterExit, so a test that doesn't wait sees an unchanged screen.
bool PtyScreen::pump(Clock::duration wait) {
  readJobReports();
  if (!heldAnswers_.empty()) {
    if (Clock::now() >= answersDue_) {
      writeAll(master_, heldAnswers_.data(), heldAnswers_.size());
      heldAnswers_.clear();
    } else {
      // Wakes in time for the held answers even when the caller would wait longer.
      wait = std::min<Clock::duration>(wait, answersDue_ - Clock::now());
    }
  }
  int pipeWatched = options_.pipeNeverRead ? -1 : pipeRead_;
  pollfd watched[2] = {{master_, POLLIN, 0}, {pipeWatched, POLLIN, 0}};
  nfds_t count = pipeWatched >= 0 ? 2 : 1;
  int ready = ::poll(watched, count, millisecondsOf(wait));
  if (ready <= 0) return false;
  if (count == 2 && watched[1].revents != 0) feedPipe();
  std::string output;
  readReady(master_, output);
  if (!output.empty()) vterm_input_write(vterm_, output.data(), output.size());
  return true;
}

void PtyScreen::feedPipe() {
  // A writer that keeps pace would otherwise be read to its end.
  bool open = readReady(pipeRead_, pipeOutput_, options_.closePipeAfter.value_or(SIZE_MAX));
  // The limit is a minimum, as reads come in chunks of up to 8192 bytes: with 10000 wanted, a
  // first full chunk leaves it short and the second may bring the total to 16384. Closing the read
  // end is what makes the program's next write fail.
  bool readEnough = options_.closePipeAfter && pipeOutput_.size() >= *options_.closePipeAfter;
  if (!open || readEnough) {
    ::close(pipeRead_);
    pipeRead_ = -1;
  }
}

void PtyScreen::reapIfExited() {
  readJobReports();
  if (exitStatus_ && shell_ > 0) {
    int status = 0;
    ::waitpid(shell_, &status, 0);
    // Marks the shell as collected, so neither a later call nor the destructor waits for it again.
    shell_ = -1;
  }
}

// The slave is still open here, so the master gives no end of file to stop at; the marker takes
// its place. The deadline covers both loops, since a process left behind by the program may hold
// the pipe open.
void PtyScreen::drainAfterExit() {
  writeAll(slave_, kDrainMarker.data(), kDrainMarker.size());
  std::string output;
  auto deadline = Clock::now() + std::chrono::seconds(60);
  std::size_t marker = std::string::npos;
  while (marker == std::string::npos && Clock::now() < deadline) {
    pollfd readable{master_, POLLIN, 0};
    ::poll(&readable, 1, 50);
    readReady(master_, output);
    marker = output.find(kDrainMarker);
  }
  // Cuts off the marker and what follows it, so the emulator never sees it. If it wasn't found,
  // npos leaves the output whole.
  output.resize(std::min(marker, output.size()));
  vterm_input_write(vterm_, output.data(), output.size());
  while (pipeRead_ >= 0 && !options_.pipeNeverRead && Clock::now() < deadline) {
    pollfd readable{pipeRead_, POLLIN, 0};
    ::poll(&readable, 1, 50);
    feedPipe();
  }
}

// The condition is checked before the clock, so a timeout of zero still gets one look, and the
// last pump is followed by another. The program's exit does not end the wait early.
bool PtyScreen::waitFor(const std::function<bool(const PtyScreen&)>& done,
                        Clock::duration timeout) {
  auto deadline = Clock::now() + timeout;
  while (!done(*this)) {
    if (Clock::now() >= deadline) return false;
    pump(std::chrono::milliseconds(20));
  }
  return true;
}

// Searches the visible rows only, not those scrolled off. Rows are padded with blanks and joined
// by '\n', which a pattern spanning two rows must allow for.
bool PtyScreen::waitFor(const std::regex& onScreen, Clock::duration timeout) {
  return waitFor(
      [&onScreen](const PtyScreen& screen) {
        return std::regex_search(screen.screenText(), onScreen);
      },
      timeout);
}

int PtyScreen::waitExit(Clock::duration timeout) {
  auto deadline = Clock::now() + timeout;
  reapIfExited();
  while (!exitStatus_ && Clock::now() < deadline) {
    pump(std::chrono::milliseconds(20));
    reapIfExited();
  }
  bool timedOut = !exitStatus_;
  if (timedOut) {
    ::kill(pid_, SIGKILL);
    // Set by hand so that reapIfExited goes on to wait for the shell, which ends once it has seen
    // the killed job. The caller gets kTimedOut, while hasExited is true from here on.
    exitStatus_ = 128 + SIGKILL;
    reapIfExited();
  }
  drainAfterExit();
  return timedOut ? kTimedOut : *exitStatus_;
}

// Rows count from 1 here and from 0 in libvterm, hence row - 1; `row` runs from 1 to
// options_.rows.
std::string PtyScreen::rowText(int row) const {
  std::string text;
  for (int col = 0; col < options_.cols; ++col) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col}, &cell);
    appendCell(text, cell);
  }
  return text;
}

std::string PtyScreen::transcriptText() const {
  std::string text;
  for (const std::string& line : scrolledOff_) text += line + '\n';
  return text + screenText();
}

std::string PtyScreen::screenText() const {
  std::string text;
  for (int row = 1; row <= options_.rows; ++row) {
    if (row > 1) text += '\n';
    text += rowText(row);
  }
  return text;
}

// The position is asked of the emulator, but the visibility is the last one reported to
// setTermProp. The emulator's 0,0 becomes row 1, column 1.
CursorState PtyScreen::cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return CursorState{position.row + 1, position.col + 1, cursorVisible_};
}

// Written to the master, so the bytes pass the terminal's input handling like typed keys: "\x03"
// becomes an interrupt for the foreground group while ISIG is on, and a plain byte otherwise.
void PtyScreen::sendKeys(const std::string& bytes) {
  writeAll(master_, bytes.data(), bytes.size());
}

// Reaches the program's process alone, not its group, and does nothing once the exit is known.
void PtyScreen::sendSignal(int signal) {
  if (pid_ > 0 && !exitStatus_) ::kill(pid_, signal);
}

termios PtyScreen::slaveTermios() const {
  termios modes{};
  if (::tcgetattr(slave_, &modes) != 0) fail("tcgetattr");
  return modes;
}

std::size_t PtyScreen::unreadInputSize() const {
  int count = 0;
  if (::ioctl(slave_, FIONREAD, &count) != 0) fail("FIONREAD");
  return static_cast<std::size_t>(count);
}

std::string PtyScreen::unreadInput() {
  termios found = slaveTermios();
  termios raw = found;
  // In line mode a read would not return keys typed without Enter. With ICANON off and VMIN and
  // VTIME at 0, it hands over what is there and returns 0 when nothing is left, which ends the
  // loop. The modes found are put back afterwards.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(slave_, TCSANOW, &raw) != 0) fail("tcsetattr");
  std::string typed;
  char chunk[64];
  for (ssize_t count; (count = ::read(slave_, chunk, sizeof chunk)) > 0;) {
    typed.append(chunk, static_cast<std::size_t>(count));
  }
  ::tcsetattr(slave_, TCSANOW, &found);
  return typed;
}

}  // namespace padout::tests

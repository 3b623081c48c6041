#include "platform/posix/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/monotonic_clock.h"
#include "platform/posix/posix_signals.h"
#include "platform/posix/write_all.h"

namespace padout::platform::posix {

namespace {

// A local terminal answers the cursor question within a millisecond; one
// frame is room enough for a loaded machine, and all that a terminal that
// never answers may cost.
constexpr int answerTimeoutMilliseconds = 40;
// How long an answer that came too late is still looked for, to be taken
// out of what the terminal sends.
constexpr int lateAnswerMilliseconds = 1000;

// Non-canonical, no echo, reads that never block; signals stay on.
termios keyModes(termios modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// The answer's row and column, 1-based, and where it ends.
struct Reply {
  size_t start = 0;
  size_t end = 0;
  int row = 0;
  int column = 0;
};

bool readNumber(const std::string& text, size_t& at, int& number) {
  size_t first = at;
  number = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && number < 10000) {
    number = number * 10 + (text[at++] - '0');
  }
  return at > first;
}

std::optional<Reply> findReply(const std::string& text) {
  for (size_t start = text.find("\x1b["); start != std::string::npos;
       start = text.find("\x1b[", start + 1)) {
    Reply reply{start};
    size_t at = start + 2;
    if (!readNumber(text, at, reply.row) || at >= text.size() || text[at++] != ';') continue;
    if (!readNumber(text, at, reply.column) || at >= text.size() || text[at] != 'R') continue;
    reply.end = at + 1;
    return reply;
  }
  return std::nullopt;
}

}  // namespace

PosixTerminal::PosixTerminal(const TerminalStreams& streams) {
  if (isatty(streams.input)) keyFd_ = streams.input;
  findDisplay(streams);
  measure();
  const char* fromEnvironment = std::getenv("TERM");
  type_ = !streams.type.empty() ? streams.type : (fromEnvironment ? fromEnvironment : "");
  enterKeyMode();
}

PosixTerminal::~PosixTerminal() {
  restoreModes();
  if (ownedFd_ >= 0) ::close(ownedFd_);
}

void PosixTerminal::findDisplay(const TerminalStreams& streams) {
  outputIsTerminal_ = isatty(streams.output);
  if (outputIsTerminal_) {
    displayFd_ = streams.output;
    return;
  }
  if (streams.controllingTerminal.empty()) return;
  ownedFd_ = ::open(streams.controllingTerminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  displayFd_ = ownedFd_;
}

void PosixTerminal::measure() {
  winsize size{};
  bool known = displayFd_ >= 0 && ioctl(displayFd_, TIOCGWINSZ, &size) == 0;
  if (!known && keyFd_ >= 0) known = ioctl(keyFd_, TIOCGWINSZ, &size) == 0;
  if (!known) return;
  rows_ = size.ws_row;
  columns_ = size.ws_col;
}

// Keys not read from the display terminal would be echoed into what is
// drawn: its echo alone goes off, and its keys wait for the shell.
void PosixTerminal::enterKeyMode() {
  int fd = modesFd();
  if (fd < 0 || inKeyMode_ || !inForeground()) return;
  termios found{};
  if (foundKeyModes_) {
    found = *foundKeyModes_;
  } else if (tcgetattr(fd, &found) != 0) {
    return;
  }
  termios wanted = found;
  if (keyFd_ >= 0) {
    wanted = keyModes(found);
  } else {
    wanted.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  }
  if (tcsetattr(fd, TCSANOW, &wanted) != 0) return;
  foundKeyModes_ = found;
  inKeyMode_ = true;
  PosixSignals::keepForCrash(fd, found);
}

void PosixTerminal::restoreModes() {
  if (!inKeyMode_) return;
  PosixSignals::forgetModesForCrash();
  while (tcsetattr(modesFd(), TCSANOW, &*foundKeyModes_) != 0 && errno == EINTR) {
  }
  inKeyMode_ = false;
}

int PosixTerminal::modesFd() const { return keyFd_ >= 0 ? keyFd_ : displayFd_; }

bool PosixTerminal::inForeground() const {
  int fd = keyFd_ >= 0 ? keyFd_ : displayFd_;
  if (fd < 0) return false;
  pid_t foreground = tcgetpgrp(fd);
  // A terminal that is not ours to control has no foreground to keep to.
  return foreground < 0 ? errno == ENOTTY : foreground == getpgrp();
}

// The answer comes in on the key terminal when there is one, else on the
// terminal opened for drawing.
int PosixTerminal::replyFd() const {
  if (keyFd_ >= 0) return keyFd_;
  return ownedFd_;
}

std::optional<CursorPosition> PosixTerminal::askCursorPosition(const std::string& query) {
  int fd = replyFd();
  // The answer would be read from the background.
  if (query.empty() || displayFd_ < 0 || fd < 0 || !inForeground()) return std::nullopt;
  // A terminal not in key mode would echo the answer and hold it for a line.
  termios found{};
  bool temporary = (keyFd_ < 0 || !inKeyMode_) && tcgetattr(fd, &found) == 0;
  if (temporary) {
    termios wanted = keyModes(found);
    tcsetattr(fd, TCSANOW, &wanted);
  }
  // A terminal that takes nothing gets no more tries: the answer times out.
  writeAll(displayFd_, query.data(), query.size());
  std::optional<CursorPosition> position = readReply(fd);
  if (!position) {
    lateAnswerUntil_ = nowMilliseconds() + lateAnswerMilliseconds;
    // Kept from the line discipline, where it would wait for the shell.
    if (temporary && fd != keyFd_) {
      lateAnswerModes_ = found;
      return std::nullopt;
    }
  }
  if (temporary) tcsetattr(fd, TCSANOW, &found);
  return position;
}

bool PosixTerminal::lateAnswerAwaited() {
  if (lateAnswerUntil_ != 0 && nowMilliseconds() >= lateAnswerUntil_) endLateAnswer();
  return lateAnswerUntil_ != 0;
}

void PosixTerminal::endLateAnswer() {
  lateAnswerUntil_ = 0;
  lateBytes_.clear();
  if (!lateAnswerModes_) return;
  tcsetattr(replyFd(), TCSANOW, &*lateAnswerModes_);
  lateAnswerModes_.reset();
}

// Without a key terminal the answer comes where no key is read: it is read
// here and dropped, with whatever was typed meanwhile.
void PosixTerminal::takeLateAnswer() {
  if (keyFd_ >= 0 || !lateAnswerAwaited()) return;
  pollfd ready{replyFd(), POLLIN, 0};
  if (::poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) return;
  char chunk[64];
  ssize_t count = ::read(replyFd(), chunk, sizeof chunk);
  if (count > 0) lateBytes_.append(chunk, static_cast<size_t>(count));
  if (findReply(lateBytes_)) endLateAnswer();
}

std::optional<CursorPosition> PosixTerminal::readReply(int fd) {
  std::string received;
  int64_t deadline = nowMilliseconds() + answerTimeoutMilliseconds;
  for (int64_t left = answerTimeoutMilliseconds; left > 0; left = deadline - nowMilliseconds()) {
    pollfd ready{fd, POLLIN, 0};
    int events = ::poll(&ready, 1, static_cast<int>(left));
    if (events < 0 && errno == EINTR) continue;
    if (events <= 0 || (ready.revents & POLLIN) == 0) break;
    char chunk[64];
    ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count <= 0) break;
    received.append(chunk, static_cast<size_t>(count));
    if (std::optional<Reply> reply = findReply(received)) {
      if (fd == keyFd_) {
        earlyKeys_ = received.substr(0, reply->start) + received.substr(reply->end);
      }
      return CursorPosition{static_cast<uint8_t>(std::clamp(reply->row - 1, 0, 254)),
                            static_cast<uint8_t>(std::clamp(reply->column - 1, 0, 254))};
    }
  }
  if (fd == keyFd_) earlyKeys_ = received;
  return std::nullopt;
}

size_t PosixTerminal::readKeys(char* buffer, size_t size) {
  if (!earlyKeys_.empty()) {
    size_t count = std::min(size, earlyKeys_.size());
    std::memcpy(buffer, earlyKeys_.data(), count);
    earlyKeys_.erase(0, count);
    return count;
  }
  if (!keysOpen() || size == 0) return 0;
  pollfd ready{keyFd_, POLLIN, 0};
  if (::poll(&ready, 1, 0) <= 0) return 0;
  if ((ready.revents & POLLIN) == 0) {
    keysClosed_ = (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    return 0;
  }
  ssize_t count = ::read(keyFd_, buffer, size);
  if (count > 0) return static_cast<size_t>(count);
  // Readable but nothing to read: the terminal hung up. EIO is a read from
  // the background, which the next foreground turn mends.
  if (count == 0 || (errno != EINTR && errno != EAGAIN && errno != EIO)) keysClosed_ = true;
  return 0;
}

bool PosixTerminal::awaitKeys(int milliseconds) {
  if (!earlyKeys_.empty()) return true;
  if (!keysOpen()) {
    // Nothing to wait on but the time.
    ::poll(nullptr, 0, milliseconds);
    return false;
  }
  pollfd ready{keyFd_, POLLIN, 0};
  if (::poll(&ready, 1, milliseconds) <= 0) return false;
  return (ready.revents & POLLIN) != 0;
}

void PosixTerminal::discardKeys() {
  char chunk[64];
  while (readKeys(chunk, sizeof chunk) > 0) {
  }
}

}  // namespace padout::platform::posix

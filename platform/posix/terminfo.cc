#include "platform/posix/terminfo.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace padout::platform::posix {

namespace {

// Padding delays ("$<5>") are for terminals slower than any still in use.
std::string withoutPadding(std::string sequence) {
  for (size_t start = sequence.find("$<"); start != std::string::npos;
       start = sequence.find("$<", start)) {
    size_t end = sequence.find('>', start);
    if (end == std::string::npos) break;
    sequence.erase(start, end - start + 1);
  }
  return sequence;
}

}  // namespace

// Makes this entry the current one for the duration of one query, so that
// several entries can live side by side.
struct Terminfo::Selected {
  explicit Selected(void* terminal) : previous(set_curterm(static_cast<TERMINAL*>(terminal))) {}
  ~Selected() { set_curterm(previous); }
  TERMINAL* previous;
};

Terminfo::Terminfo(const std::string& type) {
  if (type.empty()) return;
  TERMINAL* previous = cur_term;
  int status = 0;
  // Standard error only serves the size query; nothing is written to it.
  if (setupterm(type.c_str(), STDERR_FILENO, &status) == OK) terminal_ = cur_term;
  set_curterm(previous);
}

Terminfo::~Terminfo() {
  if (terminal_ == nullptr) return;
  TERMINAL* current = cur_term;
  del_curterm(static_cast<TERMINAL*>(terminal_));
  if (current != terminal_) set_curterm(current);
}

std::string Terminfo::string(const char* name) const {
  if (!loaded()) return {};
  Selected selected(terminal_);
  const char* value = tigetstr(name);
  // The library tells a name that is no string by this address.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return withoutPadding(value);
}

int Terminfo::number(const char* name) const {
  if (!loaded()) return -1;
  Selected selected(terminal_);
  int value = tigetnum(name);
  return value < 0 ? -1 : value;
}

bool Terminfo::flag(const char* name) const {
  if (!loaded()) return false;
  Selected selected(terminal_);
  return tigetflag(name) > 0;
}

std::string Terminfo::format(const std::string& capability, int first, int second) const {
  if (!loaded() || capability.empty()) return {};
  Selected selected(terminal_);
  const char* filled = tiparm(capability.c_str(), first, second);
  return filled == nullptr ? std::string() : std::string(filled);
}

}  // namespace padout::platform::posix

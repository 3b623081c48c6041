// One terminal type's terminfo entry, kept apart from the program's names:
// the terminfo header defines capability names as macros.
#pragma once

#include <string>

namespace padout::platform::posix {

class Terminfo {
 public:
  // Loads the entry of `type`; an unknown or empty type loads nothing.
  explicit Terminfo(const std::string& type);
  ~Terminfo();
  Terminfo(const Terminfo&) = delete;
  Terminfo& operator=(const Terminfo&) = delete;

  bool loaded() const { return terminal_ != nullptr; }
  // Empty when the entry lacks it.
  std::string string(const char* name) const;
  // -1 when the entry lacks it.
  int number(const char* name) const;
  bool flag(const char* name) const;
  // A parameterised capability filled in.
  std::string format(const std::string& capability, int first, int second = 0) const;

 private:
  struct Selected;
  void* terminal_ = nullptr;
};

}  // namespace padout::platform::posix

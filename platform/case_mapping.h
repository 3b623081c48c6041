// Case mapping as DOS knows it, for names and the command line alike: only
// a to z are raised; bytes of 128 and above stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace padout::platform {

inline char raisedLetter(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - ('a' - 'A'))
                                              : character;
}

inline std::string raisedLetters(std::string_view text) {
  std::string raised(text);
  for (char& character : raised) character = raisedLetter(character);
  return raised;
}

}  // namespace padout::platform

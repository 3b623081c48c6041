// The settings of one run, filled by the option reader.
#pragma once

#include <cstdint>
#include <string>

namespace padout {

struct RunSettings {
  std::string fillRequested;  // "fill" once /F was given
  std::string quiet;          // "y" once /S was given
  std::string driveLetter;    // empty, or one character
  int32_t byteCount = 0;
  std::string fillChar;

  bool isQuiet() const { return quiet == "y"; }
  bool isUnlimited() const { return fillRequested == "fill" || byteCount == 0; }
};

}  // namespace padout

// Where a DOS path leads on the host: the drive, its root directory, and
// the name in it, matched as DOS matches names.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/posix/drive_directories.h"
#include "platform/posix/error_answers.h"
#include "platform/posix/unique_fd.h"
#include "platform/shared/drive_map.h"

namespace padout::platform::posix {

struct Located {
  int drive = 0;
  UniqueFd root;
  // The entry's own name when one matches, else the name raised.
  std::string name;
  std::optional<struct stat> existing;  // the entry found, not followed
};

class PathLookup {
 public:
  PathLookup(const DriveMap& drives, const DriveDirectories& directories, uint8_t currentDrive,
             ErrorAnswers& answers)
      : drives_(drives),
        directories_(directories),
        currentDrive_(currentDrive),
        answers_(answers) {}

  // Only names directly in a drive's root are served; a path to anything
  // else answers path not found. An open (`service` open) also answers
  // file not found for a name nothing matches.
  DosAnswer locate(std::string_view path, ErrorAnswers::Service service, Located& located);

 private:
  const DriveMap& drives_;
  const DriveDirectories& directories_;
  uint8_t currentDrive_;
  ErrorAnswers& answers_;
};

}  // namespace padout::platform::posix

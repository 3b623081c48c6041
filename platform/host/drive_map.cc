/*
 * Turns the PADOUT_DRIVES text into a table of drives. fromEnvironment cuts the text into entries
 * and checks each letter, then mappedDriveOf splits the rest into directory and size.
 * looksLikeSize decides whether there is a size before sizeOf computes it, so other text after a
 * colon stays in the directory. The first bad entry throws through reject, and no partial map is
 * returned.
 */
#include "platform/host/drive_map.h"

#include <limits>
#include <string_view>
#include <utility>

namespace padout::platform::host {

namespace {

constexpr int driveC = 2;

[[noreturn]] void reject(std::string_view entry, std::string_view why) {
  throw DriveMapError("PADOUT_DRIVES: \"" + std::string(entry) + "\": " + std::string(why));
}

std::optional<int> driveOf(std::string_view letter) {
  if (letter.size() != 1) return std::nullopt;
  char c = letter[0];
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  return std::nullopt;
}

uint64_t unitOf(char suffix) {
  switch (suffix) {
    case 'K': case 'k': return uint64_t{1} << 10;
    case 'M': case 'm': return uint64_t{1} << 20;
    case 'G': case 'g': return uint64_t{1} << 30;
    default: return 0;
  }
}

// Whether the text has the form of a size at all: digits, then one unit.
bool looksLikeSize(std::string_view text) {
  // Strips at most one unit: 12K leaves 12 and passes, K alone leaves nothing, and 12KK leaves a
  // letter.
  if (!text.empty() && unitOf(text.back()) != 0) text.remove_suffix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The text must have passed looksLikeSize: back() needs a character, and the loop takes each one
// for a digit.
uint64_t sizeOf(std::string_view entry, std::string_view text) {
  uint64_t unit = unitOf(text.back());
  if (unit != 0) {
    text.remove_suffix(1);
  } else {
    unit = 1;
  }
  constexpr uint64_t largest = std::numeric_limits<uint64_t>::max();
  uint64_t digits = 0;
  for (char c : text) {
    auto digit = static_cast<uint64_t>(c - '0');
    // Tested before the step, since unsigned arithmetic would wrap silently.
    if (digits > (largest - digit) / 10) reject(entry, "size too large");
    digits = digits * 10 + digit;
  }
  // With G the largest count is 17179869183; one more would make 2^64.
  if (digits > largest / unit) reject(entry, "size too large");
  return digits * unit;
}

bool isAbsolute(std::string_view directory, PathStyle style) {
  if (style == PathStyle::posix) return directory.front() == '/';
  // A letter of its own (E: is that drive's root), or a network path.
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (directory.size() >= 2 && directory[1] == ':') return true;
  return directory.size() >= 2 && separator(directory[0]) && separator(directory[1]);
}

MappedDrive mappedDriveOf(std::string_view entry, std::string_view value,
                          const std::string& startDirectory, PathStyle style) {
  MappedDrive mapped;
  // In D:\floppy the text after the colon is no size, so the colon stays in the directory.
  if (auto colon = value.rfind(':');
      colon != std::string_view::npos && looksLikeSize(value.substr(colon + 1))) {
    mapped.size = sizeOf(entry, value.substr(colon + 1));
    value = value.substr(0, colon);
  }
  // Also catches a value that was only a size, such as :1440K, and keeps isAbsolute from calling
  // front() on empty text.
  if (value.empty()) reject(entry, "no directory given");
  const char* separator = style == PathStyle::posix ? "/" : "\\";
  mapped.root = isAbsolute(value, style) ? std::string(value)
                                         : startDirectory + separator + std::string(value);
  return mapped;
}

}  // namespace

DriveMap DriveMap::fromEnvironment(const char* padoutDrives, std::string startDirectory,
                                   PathStyle style) {
  DriveMap drives;
  if (style == PathStyle::posix) drives.map(driveC, {startDirectory, std::nullopt});
  if (padoutDrives == nullptr) return drives;
  // Kept apart from the map because C: may already hold its default, which one entry may replace.
  std::array<bool, letters> given{};
  std::string_view rest = padoutDrives;
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (entry.empty()) continue;
    size_t equals = entry.find('=');
    if (equals == std::string_view::npos) reject(entry, "expected LETTER=DIRECTORY[:SIZE]");
    std::optional<int> drive = driveOf(entry.substr(0, equals));
    if (!drive) reject(entry, "the drive must be one letter A to Z");
    if (given[*drive]) reject(entry, "drive given twice");
    given[*drive] = true;
    drives.map(*drive, mappedDriveOf(entry, entry.substr(equals + 1), startDirectory, style));
  }
  return drives;
}

const MappedDrive* DriveMap::find(int drive) const {
  if (drive < 0 || drive >= letters || !drives_[drive]) return nullptr;
  return &*drives_[drive];
}

// Replaces an earlier mapping; at() throws std::out_of_range for a drive outside 0 to 25.
void DriveMap::map(int drive, MappedDrive mapped) { drives_.at(drive) = std::move(mapped); }

}  // namespace padout::platform::host

/*
 * Reads the drive setting into a table of optional mappings, one slot per letter. fromSetting cuts
 * the text at each ';' and each entry at its first '=', and mappedDriveOf then splits a size off
 * the value's end. Malformed entries go through reject, which throws, so a caller never receives a
 * half-read map. Questions about host paths go through the functions in HostPaths, and entry text
 * quoted in errors passes through shownEscaped first.
 */
#include "platform/shared/drive_map.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

namespace padout::platform {

namespace {

constexpr int driveC = 2;

// The length of the UTF-8 sequence at the start of `text`, or 0 when it is
// not a valid one.
size_t utf8Length(std::string_view text) {
  // Reads without a bounds check: the text must not be empty, and its size is compared with the
  // length before any later byte is read.
  auto byte = [&text](size_t at) { return static_cast<unsigned char>(text[at]); };
  unsigned char lead = byte(0);
  // Leads below 0xC2 give 0, which covers ASCII as well, so the caller handles ASCII itself.
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
  // The second byte's range rules out overlong forms, surrogates and
  // code points past U+10FFFF.
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t at = 2; at < length; ++at) {
    if (byte(at) < 0x80 || byte(at) > 0xBF) return 0;
  }
  return length;
}

void appendEscaped(std::string& shown, unsigned char byte) {
  // Room for the backslash, the x, two hex digits and the terminating null.
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02X", byte);
  shown += escape;
}

// Never returns, so callers may use a value straight after the check that rejects its absence.
[[noreturn]] void reject(std::string_view entry, std::string_view why, const HostPaths& paths) {
  throw DriveMapError("PADOUT_DRIVES: \"" + shownEscaped(entry, paths.backslashSeparates) +
                      "\": " + std::string(why));
}

std::optional<int> driveOf(std::string_view letter) {
  if (letter.size() != 1) return std::nullopt;
  char c = letter[0];
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  return std::nullopt;
}

// The 0 for any other character doubles as the test for whether a suffix is a unit.
uint64_t unitOf(char suffix) {
  switch (suffix) {
    case 'K':
    case 'k':
      return uint64_t{1} << 10;
    case 'M':
    case 'm':
      return uint64_t{1} << 20;
    case 'G':
    case 'g':
      return uint64_t{1} << 30;
    default:
      return 0;
  }
}

// Whether the text has the form of a size: digits, then at most one unit.
bool isSizeText(std::string_view text) {
  // Only one unit comes off: "K" alone leaves nothing and "12KB" leaves a letter, so neither is a
  // size.
  if (!text.empty() && unitOf(text.back()) != 0) text.remove_suffix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Begins as a size would, so a slip in it ("12Q", "1.5K", "-5") is not
// silently taken for part of a directory's name.
bool startsLikeSize(std::string_view text) {
  return !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '+');
}

std::string rootOf(std::string_view directory, const std::string& startDirectory,
                   const HostPaths& paths) {
  return paths.isAbsolute(directory) ? std::string(directory)
                                     : paths.joined(startDirectory, directory);
}

// Expects text that passed isSizeText: it takes the last character unchecked and treats the rest
// as digits.
uint64_t sizeOf(std::string_view entry, std::string_view text, const HostPaths& paths) {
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
    // Tested before multiplying, since unsigned arithmetic would wrap round unnoticed.
    if (digits > (largest - digit) / 10) reject(entry, "size too large", paths);
    digits = digits * 10 + digit;
  }
  // With G the largest count accepted is 17179869183, as one more would reach 2^64.
  if (digits > largest / unit) reject(entry, "size too large", paths);
  return digits * unit;
}

MappedDrive mappedDriveOf(std::string_view entry, std::string_view value,
                          const std::string& startDirectory, const HostPaths& paths) {
  MappedDrive mapped;
  // Only the last colon can start a size: "/mnt/a:b:1440K" gives root "/mnt/a:b" and 1474560
  // bytes.
  if (auto colon = value.rfind(':'); colon != std::string_view::npos) {
    std::string_view sizeText = value.substr(colon + 1);
    if (isSizeText(sizeText)) {
      mapped.size = sizeOf(entry, sizeText, paths);
      value = value.substr(0, colon);
    } else if (startsLikeSize(sizeText) &&
               !paths.isDirectory(rootOf(value, startDirectory, paths))) {
      reject(entry,
             "\"" + shownEscaped(sizeText, paths.backslashSeparates) +
                 "\" is not a size (digits, then optionally K, M or G)",
             paths);
    }
  }
  // Checked after the size is cut off, so "A=:1440K" is refused just like "A=".
  if (value.empty()) reject(entry, "no directory given", paths);
  mapped.root = rootOf(value, startDirectory, paths);
  return mapped;
}

}  // namespace

// C1 control characters are escaped too, and a quote, and a backslash
// where it is not a separator, so the escapes cannot be mistaken.
std::string shownEscaped(std::string_view text, bool backslashSeparates) {
  std::string shown;
  while (!text.empty()) {
    auto byte = static_cast<unsigned char>(text.front());
    size_t length = byte >= 0x80 ? utf8Length(text) : 1;
    bool c1Control = byte == 0xC2 && length == 2 && static_cast<unsigned char>(text[1]) < 0xA0;
    // An invalid byte is escaped alone and decoding resumes at the next one, while a C1 control is
    // escaped whole: C2 85 becomes \xC2\x85.
    if (byte < 0x20 || byte == 0x7F || length == 0 || c1Control) {
      size_t escaped = std::max<size_t>(length, 1);
      for (size_t at = 0; at < escaped; ++at) {
        appendEscaped(shown, static_cast<unsigned char>(text[at]));
      }
      text.remove_prefix(escaped);
      continue;
    }
    if ((byte == '\\' && !backslashSeparates) || byte == '"') shown += '\\';
    shown.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  return shown;
}

DriveMap DriveMap::fromSetting(const char* padoutDrives, const std::string& startDirectory,
                               const HostPaths& paths) {
  DriveMap drives;
  // Mapped without being marked in `given`, so an entry for C replaces it and does not count as a
  // duplicate.
  if (paths.startDirectoryIsC) drives.map(driveC, {startDirectory, std::nullopt});
  if (padoutDrives == nullptr) return drives;
  std::array<bool, letters> given{};
  std::string_view rest = padoutDrives;
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (entry.empty()) continue;
    // The first '=' ends the letter, so a directory may contain others.
    size_t equals = entry.find('=');
    if (equals == std::string_view::npos) reject(entry, "expected LETTER=DIRECTORY[:SIZE]", paths);
    std::optional<int> drive = driveOf(entry.substr(0, equals));
    if (!drive) reject(entry, "the drive must be one letter A to Z", paths);
    if (given[*drive]) reject(entry, "drive given twice", paths);
    given[*drive] = true;
    drives.map(*drive, mappedDriveOf(entry, entry.substr(equals + 1), startDirectory, paths));
  }
  return drives;
}

const MappedDrive* DriveMap::find(int drive) const {
  // The range test must come before the indexing, which has no check of its own.
  if (drive < 0 || drive >= letters || !drives_[drive]) return nullptr;
  return &*drives_[drive];
}

MappedDrive* DriveMap::find(int drive) {
  // Casting const away is well defined because this overload runs only on a non-const map.
  return const_cast<MappedDrive*>(std::as_const(*this).find(drive));
}

// Replaces an earlier mapping of the letter; a number out of range throws std::out_of_range, where
// find answers null.
void DriveMap::map(int drive, MappedDrive mapped) { drives_.at(drive) = std::move(mapped); }

}  // namespace padout::platform

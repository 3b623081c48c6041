#include "cmdline/help_screen.h"

#include <array>
#include <string_view>

#include "common/exit_status.h"

namespace padout {

namespace {

constexpr std::string_view rule = "------------------------------------------------------------";

// Blank rows are empty texts: the line end alone.
constexpr std::array<std::string_view, 21> helpRows = {
    "PADout .......... Drive Space Fill Utility ........",
    "",
    "PADOUT </F> </S> </?> </D:dd> </N:nnn>",
    "",
    "    /F       This will fill the specified drive.",
    "    /S       Quiet mode with no screen displays or sounds.",
    "",
    "    /D:dd    This is the target drive dd.",
    "    /N:nnn   This is the number of bytes that you want the",
    "             \\FILL$$$.UP file to be.",
    "",
    rule,
    "Note:  You must delete the file FILL$$$.UP yourself.  It will",
    "       reside in the root dir of whatever drive you sepcify.",
    rule,
    "",
    "padout writes one fill file to use up the free space of a drive.",
    "",
    "With /F, or with no count, it writes until the drive is full.",
    "",
    "Run \"padout --help\" for the keys, the drives and the exit statuses,",
};

// The last notice line: where the host keeps the full documents.
std::string_view documentsRow(platform::HostFamily host) {
  if (host == platform::HostFamily::windows) return "or read README-Windows.txt.";
  return "or read the manual page: man padout";
}

}  // namespace

void showHelp(Console& console, BreakCheck& breakCheck, ProgramEnding& ending,
              platform::HostFamily host) {
  console.clearScreen();
  for (std::string_view row : helpRows) {
    breakCheck();
    console.writeText(row);
    console.endLine();
  }
  breakCheck();
  // This is row 22, after the 21 of the table, so the page fits a screen of 25 rows and leaves the
  // cursor on row 23.
  console.writeText(documentsRow(host));
  console.endLine();
  breakCheck();
  // endProgram must not return, since showHelp is declared noreturn.
  ending.endProgram(exitStatus::success);
}

}  // namespace padout

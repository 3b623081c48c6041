#include "cmdline/usage.h"

namespace padout {

std::string usageText() {
  return R"(Usage: padout [/F] [/S] [/?] [/D:x] [/N:nnn]
       padout --help | --version

Uses up the free space of a drive: writes the character "0" into the file
FILL$$$$.UP in the drive's root, either nnn characters or until the drive is
full, with a running count on the screen. The file stays on the drive; delete
it yourself.

Options (any case, separated by single spaces, at most ten "/" in all):
  /F        fill until the drive is full (also the default without /N:)
  /S        quiet: no screen output, no messages, no bells
  /?        show the help screen and end
  /D:x      the target drive letter x (default: the current drive, C)
  /N:nnn    write nnn characters; nnn may be decimal (1000, 1E6) or
            &Hhex / &Ooctal; 0 means fill until full

Environment:
  PADOUT_DRIVES   map drive letters to directories, with an optional size
                  that the drive then behaves as, e.g.
                    PADOUT_DRIVES='A=/srv/floppy:1440K;D=/mnt/data'
                  entries separated by ";", sizes in bytes or with K, M or G.
                  Drive C is the start directory unless mapped here.
  PADOUT_PRINTER  file or device that receives the printer echo (Ctrl+P).

Keys while it runs:
  Ctrl+C    break: end the run at the next step, with the file closed
  Ctrl+S    pause until the next key
  Ctrl+P    switch the printer echo of screen text on or off

Exit status:
  0         success: a counted fill that wrote every character, an unlimited
            fill ended by the full drive, or the help screen
  1-255     the error number when the run ends through its error handler or
            the fatal report, e.g.
              61 a counted fill cut short by the full drive
              75, 76 invalid drive    70 permission denied or read-only
              71 drive not ready      72 media error
              57 device I/O error     6 overflow
              9 too many options      13 type mismatch
  130       the break key
  128+N     signal N (129 SIGHUP, 131 SIGQUIT, 143 SIGTERM)
  124       a malformed PADOUT_DRIVES or an unreadable sized drive
  125       a refusal at start-up
  255       a fatal condition that is not an error number

See padout(1).
)";
}

std::string versionText(std::string_view version) {
  return "padout " + std::string(version) + "\n";
}

}  // namespace padout

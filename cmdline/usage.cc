#include "cmdline/usage.h"

namespace padout {

namespace {

// What a user of each host is told differently: how drives are named and
// found, the keys and events that end a run, and where to read more. The
// rest of the text is the same on every host.
struct HostUsage {
  std::string_view driveOption;
  std::string_view environment;
  std::string_view keys;
  std::string_view endStatuses;
  std::string_view seeAlso;
};

constexpr HostUsage posixUsage{
    R"(  /D:x      the target drive letter x (default: the current drive, C)
)",
    R"(Environment:
  PADOUT_DRIVES   map drive letters to directories, with an optional size
                  that the drive then behaves as, e.g.
                    PADOUT_DRIVES='A=/srv/floppy:1440K;D=/mnt/data'
                  entries separated by ";", sizes in bytes or with K, M or G.
                  Drive C is the start directory unless mapped here.
  PADOUT_PRINTER  file or device that receives the printer echo (Ctrl+P).
)",
    R"(Keys while it runs:
  Ctrl+C    break: end the run at the next step, with the file closed
  Ctrl+S    pause until the next key
  Ctrl+P    switch the printer echo of screen text on or off
)",
    R"(  130       the break key
  128+N     signal N (129 SIGHUP, 131 SIGQUIT, 143 SIGTERM)
)",
    R"(See padout(1).
)",
};

constexpr HostUsage windowsUsage{
    R"(  /D:x      the target drive letter x (default: the current drive, the
            letter of the current directory; the fill goes into its root,
            M:\ when run in M:\work)
)",
    R"(Environment:
  PADOUT_DRIVES   map drive letters to directories, with an optional size
                  that the drive then behaves as, e.g.
                    set PADOUT_DRIVES=A=D:\floppy:1440K;T=\\server\share
                  entries separated by ";", sizes in bytes or with K, M or G.
                  Letters not mapped here are Windows' own drives.
  PADOUT_PRINTER  file or device that receives the printer echo (Ctrl+P).
)",
    R"(Keys while it runs:
  Ctrl+C      break: end the run at the next step, with the file closed
  Ctrl+Break  end the run at the next step, with the file closed and no
              key prompt; closing the console window, logging off and
              shutting down end it the same way
  Ctrl+S      pause until the next key
  Ctrl+P      switch the printer echo of screen text on or off
)",
    R"(  130       Ctrl+C
  143       Ctrl+Break, the console window closed, a logoff or a shutdown
)",
    R"(See the Windows section of README.md.
)",
};

}  // namespace

std::string usageText(platform::HostFamily host) {
  const HostUsage& shown = host == platform::HostFamily::windows ? windowsUsage : posixUsage;
  std::string text = R"(Usage: padout [/F] [/S] [/?] [/D:x] [/N:nnn]
       padout --help | --version

Uses up the free space of a drive: writes the character "0" into the file
FILL$$$$.UP in the drive's root, either nnn characters or until the drive is
full, with a running count on the screen. The file stays on the drive; delete
it yourself.

Options (any case, separated by single spaces, at most ten "/" in all):
  /F        fill until the drive is full (also the default without /N:)
  /S        quiet: no screen output, no messages, no bells
  /?        show the help screen and end
)";
  text += shown.driveOption;
  text += R"(  /N:nnn    write nnn characters; nnn may be decimal (1000, 1E6) or
            &Hhex / &Ooctal; 0 means fill until full

)";
  text += shown.environment;
  text += "\n";
  text += shown.keys;
  text += R"(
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
)";
  text += shown.endStatuses;
  text += R"(  124       a malformed PADOUT_DRIVES or an unreadable sized drive
  125       a refusal at start-up
  255       a fatal condition that is not an error number

)";
  text += shown.seeAlso;
  return text;
}

std::string versionText(std::string_view version) {
  return "padout " + std::string(version) + "\n";
}

}  // namespace padout

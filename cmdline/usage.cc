#include "cmdline/usage.h"

#include <initializer_list>
#include <string_view>

namespace padout {

namespace {

// The text is made of sections, so that a host whose keys, settings or
// statuses differ can put its own in their place.

constexpr std::string_view synopsis = R"(Usage: padout [/F] [/S] [/?] [/D:x] [/N:nnn]
       padout --help | -h | -? | --version

Uses up the free space of a drive: writes the character "0" into the file
FILL$$$$.UP in the drive's root, either nnn characters or until the drive is
full, with a running count on the screen. The file stays on the drive; delete
it yourself.
)";

constexpr std::string_view options = R"(
Options (any case, separated by single spaces, at most ten "/" in all):
  /F        fill until the drive is full (also the default without /N:)
  /S        quiet: no screen output, no messages, no bells
  /?        show the help screen and end; /H and /HELP do the same
)";

// Starts without a line break, unlike the sections with a heading, so that its row follows "/?"
// directly.
constexpr std::string_view posixDriveOption =
    R"(  /D:x      the target drive letter x (default: the current drive, C)
)";

constexpr std::string_view windowsDriveOption =
    R"(  /D:x      the target drive letter x (default: the current drive, the
            letter of the current directory; the fill goes into its root,
            M:\ when run in M:\work)
)";

constexpr std::string_view countOption =
    R"(  /N:nnn    write nnn characters; nnn may be decimal (1000, 1E6) or
            &Hhex / &Ooctal; 0 means fill until full
An argument that begins with "-" ("-x", "-", "-5") is refused before
anything is touched, unless it is one of the four above, alone.

These fill the whole drive, as no option does; write what was meant:
  padout /N: 1000   a space after the colon      padout /N:1000
  padout /S/N:5     options run together         padout /S /N:5
  padout x /N:3     a word before the options    padout /N:3
  padout            no option at all             padout /? for the help
)";

// The example is in single quotes because a POSIX shell would otherwise end the command at the
// ";".
constexpr std::string_view posixEnvironment = R"(
Environment:
  PADOUT_DRIVES   map drive letters to directories, with an optional size
                  that the drive then behaves as, e.g.
                    PADOUT_DRIVES='A=/srv/floppy:1440K;D=/mnt/data'
                  entries separated by ";", sizes in bytes or with K, M or G.
                  Drive C is the start directory unless mapped here.
  PADOUT_PRINTER  file or device that receives the printer echo (Ctrl+P).
)";

constexpr std::string_view posixKeys = R"(
Keys and signals while it runs:
  Ctrl+C    break: end the run at the next step, with the file closed
  Ctrl+S    pause until the next key
  Ctrl+P    switch the printer echo of screen text on or off
  Ctrl+Z    stop: the terminal is given back until fg, which repaints
  SIGTERM, SIGHUP, SIGQUIT (Ctrl+\) end the run as Ctrl+C does, without
            waiting for a key
)";

constexpr std::string_view exitStatuses = R"(
Exit status:
  0         success: a counted fill that wrote every character, an unlimited
            fill ended by the full drive, or the help screen
  1         the --help or --version text could not be written
  2         an argument that begins with "-" (see above)
  6-76      the error number the run ended with, quiet runs included:
              6 overflow                 7 out of memory
              9 more than ten "/"        13 type mismatch in a count
              24 device timeout: the printer is not ready
              25 device fault: a write to the printer failed
              53 file not found          57 device I/O error
              61 disk full: a counted fill cut short
              63 bad record number       67 too many files
              70 permission denied: a write-protected drive, or the fill
                 file held by another run
              71 drive not ready         72 media error
              75 path/file access error: a read-only or refused fill file
              76 path not found: a drive letter that names no drive
  124       a malformed PADOUT_DRIVES or an unreadable sized drive
  125       a refusal at start-up
  255       a fatal condition that is not an error number
)";

constexpr std::string_view posixSignalEnds = R"(  130       ended by Ctrl+C (SIGINT)
  129 131 143  ended by SIGHUP, SIGQUIT, SIGTERM
  134 135 139  a crash (SIGABRT, SIGBUS, SIGSEGV): the terminal is put back,
            the cursor below the text, and the process dies by the signal
A run ended by one of these signals cleans up (the file closed, the terminal
put back, the key prompt after Ctrl+C), then ends the process by that same
signal: a shell's $? reads 128 + the signal's number, a script's loop stops
at Ctrl+C, and a program that started padout learns that the signal ended it.
A clean-up that fails (the drive full as the file closes) is reported first,
and the process still ends by the signal. SIGQUIT leaves no core file. A
signal ignored when padout starts stays ignored.
)";

constexpr std::string_view posixClosing = R"(
See padout(1).
)";

// No quotes around the example, unlike the POSIX one: the Windows "set" command would make single
// quotes part of the value.
constexpr std::string_view windowsEnvironment = R"(
Environment:
  PADOUT_DRIVES   map drive letters to directories, with an optional size
                  that the drive then behaves as, e.g.
                    set PADOUT_DRIVES=A=D:\floppy:1440K;T=\\server\share
                  entries separated by ";", sizes in bytes or with K, M or G.
                  Letters not mapped here are Windows' own drives.
  PADOUT_PRINTER  file or device that receives the printer echo (Ctrl+P).
)";

constexpr std::string_view windowsKeys = R"(
Keys while it runs:
  Ctrl+C      break: end the run at the next step, with the file closed
  Ctrl+Break  end the run at the next step, with the file closed and no
              key prompt; closing the console window, logging off and
              shutting down end it the same way
  Ctrl+S      pause until the next key
  Ctrl+P      switch the printer echo of screen text on or off
)";

constexpr std::string_view windowsSignalEnds = R"(  130       Ctrl+C
  143       Ctrl+Break, the console window closed, a logoff or a shutdown
These two stand also when the clean-up fails (the drive full as the file
closes): its report is shown first.
)";

constexpr std::string_view windowsClosing = R"(
Started with no argument in a console of its own (a double-click, a
shortcut, "start padout"), padout fills nothing: it shows the help screen
and waits for a key. See README-Windows.txt.
)";

}  // namespace

std::string usageText(platform::HostFamily host) {
  // Any family other than Windows gets the POSIX sections.
  const bool windows = host == platform::HostFamily::windows;
  std::string text;
  // The order matters: the drive and count rows must follow the options, and the signal rows the
  // exit statuses, since they have no heading of their own. The views point at literals that live
  // as long as the program, so the list copies no text.
  for (std::string_view section :
       {synopsis, options, windows ? windowsDriveOption : posixDriveOption, countOption,
        windows ? windowsEnvironment : posixEnvironment, windows ? windowsKeys : posixKeys,
        exitStatuses, windows ? windowsSignalEnds : posixSignalEnds,
        windows ? windowsClosing : posixClosing}) {
    text += section;
  }
  return text;
}

std::string versionText(std::string_view version) {
  // The view is made a string first, since a string literal and a string_view cannot be joined
  // with "+". Version "1.2" gives "padout 1.2" and a line end.
  return "padout " + std::string(version) + "\n";
}

}  // namespace padout

#!/usr/bin/env bash
# padout.exe under Wine on drive letters of its own: each letter is a
# symbolic link in the dosdevices/ of a private prefix in a temporary
# directory, leading to a scratch tmpfs mount. The prefix has no Z:, and
# nothing ever runs with a current directory on C:. Where a Linux build is
# given, the same runs of it must write the same bytes and end with the
# same status.
#
# usage: wine_runs_test.sh PADOUT.EXE LINUX_BUILD
# Exit status 77 (skipped) where tmpfs cannot be mounted, or, the other
# runs passed, where FUSE is missing for the fault file system. A Linux build
# that is missing fails the test: the comparisons are half of it.
set -uo pipefail
windows_binary=$(realpath "$1")
linux_build=${2:+$(realpath -m "$2")}
linux_binary=$linux_build/padout
faultfs_binary=$linux_build/tests/padout_faultfs
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
fill='FILL$$$$.UP'

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: mounting scratch tmpfs drives needs root"
  exit 77
fi
for needed in "$linux_binary" "$faultfs_binary"; do
  if [ ! -x "$needed" ]; then
    echo "FAILED: no $needed to compare with; build the Linux tree first" \
         "(cmake --build --preset windows builds it in ${linux_build:-build/})"
    exit 1
  fi
done

work=$(mktemp -d /tmp/padout-wine-runs.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mounts=()
cleanup() {
  wineserver -k >/dev/null 2>&1
  for mount in "${mounts[@]}"; do umount "$mount" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# scratch NAME SIZE [OPTIONS]: a tmpfs of that size at $work/NAME.
scratch() {
  mkdir -p "$work/$1"
  if ! mount -t tmpfs -o "size=$2${3:+,$3}" tmpfs "$work/$1"; then
    echo "skipped: cannot mount tmpfs"
    exit 77
  fi
  mounts+=("$work/$1")
}
# letter LETTER NAME: the Windows drive LETTER is $work/NAME.
letter() { ln -sfn "$work/$2" "$WINEPREFIX/dosdevices/$1:"; }

"$scripts/wine-prefix.sh" "$WINEPREFIX" || exit 1
# One server for all the runs, so that none meets one that is just leaving.
wineserver -p
scratch m 256k; letter m m       # the drive the fills go to
scratch lm 256k                  # its twin for the Linux runs
scratch r 256k ro; letter r r    # read-only
scratch s 4m; letter s s         # the drive two runs meet on
scratch f 64k; letter f f       # a drive full from the start
scratch lf 64k
mkdir -p "$work/x"; letter x x   # the fault file system's mount point
mkdir -p "$work/home" "$work/lhome"; letter h home
# Letters made once the first run has started are not seen by later ones.

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1"
  fi
}
same_file() { cmp -s "$1" "$2" || { echo "  $1 and $2 differ"; return 1; }; }
equals() { [ "$1" = "$2" ] || { echo "  got '$1', expected '$2'"; return 1; }; }
free_bytes() { echo $(($(stat -f -c '%a' "$1") * $(stat -f -c '%S' "$1"))); }
all_zeros() { [ -z "$(tr -d 0 < "$1" | head -c 1)" ]; }
# wait_until SECONDS COMMAND...: true once COMMAND succeeds, looked at ten
# times a second; the bounds are for a loaded machine.
wait_until() {
  local tenths=$(($1 * 10))
  shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  "$@"
}
# What a directory holds, as a run may change it: each entry's name, type,
# mode and links, and a file's size; not the directory's own size or times,
# nor its parent, which the file system and the other runs change.
entries() {
  find "$1" -mindepth 1 \( -type d -printf '%P %y %M %n\n' \) -o -printf '%P %y %M %n %s\n' |
    LC_ALL=C sort
}

# run_windows DIRECTORY OUTPUT ARGUMENT...: the status of padout.exe
# started in DIRECTORY with its standard output in OUTPUT.
run_windows() {
  local directory=$1 output=$2
  shift 2
  (cd "$directory" && env -u PADOUT_DRIVES -u PADOUT_PRINTER wine "$windows_binary" "$@" \
    > "$output" 2>>"$work/windows.err" </dev/null)
  echo $?
}
run_linux() {
  local directory=$1 drives=$2 output=$3
  shift 3
  (cd "$directory" && env -u PADOUT_PRINTER PADOUT_DRIVES="$drives" "$linux_binary" "$@" \
    > "$output" 2>>"$work/linux.err" </dev/null)
  echo $?
}
# compare_with_linux NAME WINDOWS_STATUS DIRECTORY DRIVES ARGUMENT...
compare_with_linux() {
  local name=$1 status=$2 directory=$3 drives=$4
  shift 4
  check "$name: status as on Linux" equals "$status" "$(run_linux "$directory" "$drives" "$work/$name.linux" "$@")"
  check "$name: output as on Linux" same_file "$work/$name.out" "$work/$name.linux"
}

# An unlimited fill of a letter named with /D: fills exactly the room.
room=$(free_bytes "$work/m")
status=$(run_windows "$work/home" "$work/unlimited.out" /D:M)
check "unlimited fill ends with 0" equals "$status" 0
check "unlimited fill holds the drive's room" equals "$(stat -c %s "$work/m/$fill")" "$room"
check "unlimited fill writes only zeros" all_zeros "$work/m/$fill"
compare_with_linux unlimited "$status" "$work/lhome" "M=$work/lm" /D:M

# The same fill with standard output on the null device: the same end.
rm -f "$work/m/$fill"
status=$(run_windows "$work/home" /dev/null /D:M)
check "unlimited fill to the null device ends with 0" equals "$status" 0
check "unlimited fill to the null device holds the drive's room" equals "$(stat -c %s "$work/m/$fill")" "$room"

# A counted fill of the current drive, an old fill file reused.
status=$(run_windows "$work/m" "$work/counted.out" /N:5000)
check "counted fill ends with 0" equals "$status" 0
check "counted fill writes its count" equals "$(stat -c %s "$work/m/$fill")" 5000
compare_with_linux counted "$status" "$work/lm" "C=$work/lm" /N:5000

# A counted fill larger than the drive: 61, the drive full.
rm -f "$work/m/$fill" "$work/lm/$fill"
status=$(run_windows "$work/m" "$work/short.out" /N:300000)
check "counted fill cut short ends with 61" equals "$status" 61
compare_with_linux short "$status" "$work/lm" "C=$work/lm" /N:300000

# A drive full from the start: a counted fill ends with 61, an unlimited
# one silently with 0, and the file stays empty, as on Linux.
for drive in f lf; do head -c 1M /dev/zero > "$work/$drive/filler" 2>/dev/null; done
for run in "full-counted 61 /N:10" "full-unlimited 0"; do
  read -r name expected arguments <<< "$run"
  rm -f "$work/f/$fill" "$work/lf/$fill"
  # shellcheck disable=SC2086
  status=$(run_windows "$work/f" "$work/$name.out" $arguments)
  check "$name: ends with $expected" equals "$status" "$expected"
  check "$name: leaves the file empty" equals "$(stat -c %s "$work/f/$fill")" 0
  # shellcheck disable=SC2086
  compare_with_linux "$name" "$status" "$work/lf" "C=$work/lf" $arguments
done

# A sized drive, as on Linux: a Windows directory with a size.
mkdir -p "$work/home/sized"
status=$(cd "$work/home" && PADOUT_DRIVES='A=H:\sized:64K' wine "$windows_binary" /D:A /S \
  > "$work/sized.out" 2>&1 </dev/null; echo $?)
check "sized drive fill ends with 0" equals "$status" 0
check "sized drive holds its size" equals "$(stat -c %s "$work/home/sized/$fill")" 65536

status=$(run_windows "$work/home" "$work/unmapped.out" /D:Q)
check "unmapped letter ends with 76" equals "$status" 76
check "unmapped letter says Invalid Drive" grep -q "Invalid Drive" "$work/unmapped.out"
compare_with_linux unmapped "$status" "$work/lhome" "" /D:Q

# The help screen's fixed rows are Linux's; its last notice row and
# --help tell of Windows.
status=$(run_windows "$work/home" "$work/help.out" "/?")
check "help ends with 0" equals "$status" 0
check "help has 22 lines" equals "$(wc -l < "$work/help.out")" 22
check "help: status as on Linux" equals "$status" "$(run_linux "$work/lhome" "" "$work/help.linux" "/?")"
check "help: rows 1 to 21 as on Linux" equals "$(head -n 21 "$work/help.out")" "$(head -n 21 "$work/help.linux")"
check "help: the last row names the README" grep -q "README" <(tail -n 1 "$work/help.out")

status=$(run_windows "$work/home" "$work/--version.out" --version)
check "--version ends with 0" equals "$status" 0
compare_with_linux --version "$status" "$work/lhome" "" --version
# The manifest and the version resource, as the resource compiler reads
# them back out of padout.exe.
x86_64-w64-mingw32-windres -i "$windows_binary" -O rc > "$work/resources.rc" 2>&1
check "padout.exe is long-path aware" grep -q 'longPathAware[^>]*>true<' "$work/resources.rc"
check "padout.exe runs in the UTF-8 code page" grep -q 'activeCodePage[^>]*>UTF-8<' "$work/resources.rc"
version=$(sed -n 's/^padout \([^\r]*\).*/\1/p' "$work/--version.out")
check "padout.exe's version resource is its --version" \
  grep -q "VALUE \"ProductVersion\", \"$version\"" "$work/resources.rc"
status=$(run_windows "$work/home" "$work/--help.out" --help)
check "--help ends with 0" equals "$status" 0
for told in "Ctrl+Break" "console window closed" "letter of the current directory" \
            "README-Windows.txt" 'D:\floppy'; do
  check "--help tells of $told" grep -qF "$told" "$work/--help.out"
done
for untold in SIGHUP SIGTERM "padout(1)" /srv/ "start directory"; do
  check "--help does not tell of $untold" test -z "$(grep -F "$untold" "$work/--help.out")"
done

# Option-like arguments: -h answers as --help; any other is refused with 2,
# one line on standard error, and no fill file, as on Linux.
status=$(run_windows "$work/home" "$work/-h.out" -h)
check "-h ends with 0" equals "$status" 0
check "-h answers as --help" same_file "$work/-h.out" "$work/--help.out"
rm -f "$work/home/$fill"
status=$(cd "$work/home" && env -u PADOUT_DRIVES wine "$windows_binary" -v </dev/null >/dev/null 2>"$work/dash.err"; echo $?)
check "-v is refused with 2" equals "$status" 2
check "-v is refused in one line naming it" grep -qF 'unknown option "-v"' "$work/dash.err"
check "-v makes no fill file" test ! -e "$work/home/$fill"
for slip in - -5; do
  status=$(cd "$work/home" && env -u PADOUT_DRIVES wine "$windows_binary" "$slip" </dev/null >/dev/null 2>"$work/dash.err"; echo $?)
  check "$slip is refused with 2" equals "$status" 2
  check "$slip makes no fill file" test ! -e "$work/home/$fill"
done
# Other tools' help words show the help screen, as "/?" does.
for word in /h /HELP; do
  status=$(run_windows "$work/home" "$work/help-word.out" "$word")
  check "$word ends with 0" equals "$status" 0
  check "$word shows the help screen" same_file "$work/help-word.out" "$work/help.out"
  check "$word makes no fill file" test ! -e "$work/home/$fill"
done

# A malformed drive setting: one line on standard error and 124, as on Linux.
status=$(cd "$work/home" && PADOUT_DRIVES='A' wine "$windows_binary" </dev/null \
  >"$work/setting.out" 2>"$work/setting.err"; echo $?)
check "a malformed setting ends with 124" equals "$status" 124
check "a malformed setting says so in one line" equals "$(wc -l < "$work/setting.err")" 1
(cd "$work/lhome" && PADOUT_DRIVES='A' "$linux_binary" </dev/null >/dev/null 2>"$work/setting.linux")
check "a malformed setting is told as on Linux" same_file "$work/setting.err" "$work/setting.linux"

status=$(run_windows "$work/home" "$work/readonly.out" /D:R)
check "read-only drive is refused" test "$status" -ne 0
check "read-only drive gets no fill file" test ! -e "$work/r/$fill"

# What stands in the fill file's place is refused as access denied (75)
# and left as it is, as on Linux.
refusal() {  # refusal NAME MAKE [compared]: MAKE DIR makes the thing in DIR
  local name=$1 make=$2 compared=${3:-}
  rm -rf "${work:?}/m/"* "${work:?}/lm/"*
  "$make" "$work/m"
  "$make" "$work/lm"
  local before
  before=$(entries "$work/m")
  status=$(run_windows "$work/home" "$work/$name.out" /D:M)
  check "$name: refused as access denied" equals "$status" 75
  check "$name: left as it was" equals "$(entries "$work/m")" "$before"
  [ -z "$compared" ] || compare_with_linux "$name" "$status" "$work/lhome" "M=$work/lm" /D:M
}
make_directory() { mkdir "$1/$fill"; }
make_read_only() { printf 'keep' > "$1/$fill"; chmod 444 "$1/$fill"; }
make_hard_link() { printf 'keep' > "$1/other"; ln "$1/other" "$1/$fill"; }
refusal directory make_directory compared
refusal read-only make_read_only compared
refusal hard-link make_hard_link

# The fault file system on letter X, mounted afresh for each host's run:
# the same fault gets the same answer on both, also inside the first
# megabyte past the first buffer, which nothing may show before the drive
# took it.
faultfs() {  # faultfs OPTION...: mounts it at $work/x
  mkdir -p "$work/x"
  "$faultfs_binary" "$work/x" "$@" >/dev/null 2>&1 &
  faultfs_pid=$!
  wait_until 60 mountpoint -q "$work/x" && return 0
  echo "  the fault file system did not mount on $work/x"
  return 1
}
unmount_faultfs() {
  umount "$work/x" 2>/dev/null || umount -l "$work/x" 2>/dev/null
  wait "$faultfs_pid" 2>/dev/null
}
messages() { tr -d '\r' < "$1" | grep -v 'bytes *$'; }
skipped=""
if [ ! -w /dev/fuse ]; then
  skipped="the runs on the fault file system need /dev/fuse"
else
  while read -r name expected options; do
    # shellcheck disable=SC2086
    faultfs $options || { check "$name: mounted" false; continue; }
    status=$(run_windows "$work/home" "$work/$name.out" /D:X)
    unmount_faultfs
    check "$name: ends with $expected" equals "$status" "$expected"
    # shellcheck disable=SC2086
    faultfs $options || { check "$name: mounted for Linux" false; continue; }
    compare_with_linux "$name" "$status" "$work/lhome" "X=$work/x" /D:X
    unmount_faultfs
  done <<'CASES'
no-room 0 --capacity 0
not-ready 71 --fail-at 1024:ENOMEDIUM
not-ready-inside-a-megabyte 71 --fail-at 700000:ENOMEDIUM
full-later 0 --capacity 100000
CASES

  # The fill written ahead of the program against each block as it comes (a
  # drive with less room than is ever written ahead in), the drive failing
  # at a byte: the same status, output and file. The pieces start at 4096
  # bytes and grow; the fill's buffer-sized runs are 512 KiB. (A write
  # that stores nothing and reports no error, faultfs's SHORT, is retried by
  # Wine for ever, written ahead or not.) The statuses are the Windows
  # host's own: it answers EIO and a file system gone (ENOTCONN) and EFBIG
  # otherwise than Linux.
  ahead_run() {  # ahead_run NAME FAULTFS_OPTIONS ARGUMENT...: status and file size
    local name=$1 options=$2
    shift 2
    # shellcheck disable=SC2086
    faultfs $options || { echo "not mounted"; return; }
    local status
    status=$(run_windows "$work/home" "$work/$name.out" /D:X "$@")
    echo "$status $(stat -c %s "$work/x/$fill" 2>/dev/null)"
    all_zeros "$work/x/$fill" || echo "not only zeros"
    unmount_faultfs
  }
  while read -r name expected fault arguments; do
    # shellcheck disable=SC2086
    ahead=$(ahead_run "$name.ahead" "--fail-at $fault" $arguments)
    # shellcheck disable=SC2086
    direct=$(ahead_run "$name.direct" "--capacity 1500000 --fail-at $fault" $arguments)
    check "$name: ends with $expected" equals "${direct%% *}" "$expected"
    check "$name: written ahead, as each block as it comes" equals "$ahead" "$direct"
    check "$name: the same output" same_file "$work/$name.ahead.out" "$work/$name.direct.out"
  done <<'CASES'
ahead-first-byte 71 0:EIO
ahead-in-the-first-block 0 100:ENOSPC
ahead-a-pieces-start 71 4096:EIO
ahead-driver-gone 57 30000:ENOTCONN
ahead-counted-in-its-last-block 57 999999:EFBIG /N:1000000
ahead-counted-past-its-end 0 1000001:EIO /N:1000000
CASES

  # Another program takes the drive's room while the fill is written ahead
  # on what the drive said it had, on a drive that refuses a write it has
  # no room for whole: the fill ends as where each block meets the drive.
  while read -r name expected taken_at arguments; do
    # shellcheck disable=SC2086
    ahead=$(ahead_run "$name.ahead" \
      "--whole-writes --capacity 67108864 --taken-at $taken_at:65608864" $arguments)
    # shellcheck disable=SC2086
    direct=$(ahead_run "$name.direct" "--whole-writes --capacity 1500000" $arguments)
    check "$name: ends with $expected" equals "${direct%% *}" "$expected"
    check "$name: written ahead, as each block as it comes" equals "$ahead" "$direct"
    check "$name: the same output" same_file "$work/$name.ahead.out" "$work/$name.direct.out"
  done <<'CASES'
taken-meanwhile 0 600000
taken-meanwhile-counted 61 600000 /N:3000000
CASES

  # A drive whose file system dies in the middle of a run: its driver is
  # killed once the file holds some blocks.
  holds_more_than() { [ "$(stat -c %s "$2" 2>/dev/null || echo 0)" -gt "$1" ]; }
  gone_run() {  # gone_run OUTPUT COMMAND...: the status
    local status=$1.status
    shift
    faultfs --delay-us 3000 || { echo "not mounted"; return; }
    "$@" > "$status" &
    local run=$!
    wait_until 60 holds_more_than 8192 "$work/x/$fill"
    kill -9 "$faultfs_pid"
    wait "$run"
    cat "$status"
    unmount_faultfs
  }
  status=$(gone_run "$work/gone.out" run_windows "$work/home" "$work/gone.out" /D:X)
  check "drive gone: ends with 71, not ready" equals "$status" 71
  check "drive gone: status as on Linux" equals "$status" \
    "$(gone_run "$work/gone.linux" run_linux "$work/lhome" "X=$work/x" "$work/gone.linux" /D:X)"
  check "drive gone: messages as on Linux" equals "$(messages "$work/gone.out")" \
    "$(messages "$work/gone.linux")"
fi

# A write to a pipe nobody reads gives way to Ctrl+C, which Wine hands the
# program as the terminal's interrupt: the run ends at once with 130, its
# file closed with only zeros in it.
mkfifo "$work/stalled"
exec 8<>"$work/stalled"   # held open and never read
rm -f "$work/m/$fill"
(run_windows "$work/home" "$work/stalled" /D:M > "$work/stalled.status") &
stalled=$!
# Held up once the pipe is as good as full: the run's next lines do not fit.
pipe_full() {
  [ "$(perl -e 'open(my $p, "<&=", 8) or exit 1; my $n = pack("i", 0);
                ioctl($p, 0x541B, $n) or exit 1; print unpack("i", $n)')" -ge 61440 ] 2>/dev/null
}
wait_until 60 pipe_full
descendants() { local child; for child in $(pgrep -P "$1"); do echo "$child"; descendants "$child"; done; }
program=$(for process in $(descendants "$stalled"); do
  grep -qaF "$windows_binary" "/proc/$process/cmdline" 2>/dev/null && echo "$process"
done | tail -n 1)
check "a stalled pipe: the run is found" test -n "$program"
[ -n "$program" ] && kill -INT "$program"
wait_until 60 test -s "$work/stalled.status"
check "a stalled pipe gives way to Ctrl+C: ends with 130" equals "$(cat "$work/stalled.status")" 130
exec 8<&-
wait "$stalled"
check "a stalled pipe gives way to Ctrl+C: the file holds only zeros" all_zeros "$work/m/$fill"

# Two runs on one drive: the second meets the first's exclusive open and
# ends with 70, and the first run's file is whole. The first run's output
# goes to a pipe that is not read until the second run is over, so that
# the first run holds its file meanwhile.
rm -f "$work/go"
(
  run_windows "$work/home" >(while [ ! -e "$work/go" ]; do sleep 0.1; done; cat >/dev/null) /D:S \
    > "$work/first.status"
) &
first=$!
wait_until 60 test -e "$work/s/$fill"
status=$(run_windows "$work/home" "$work/second.out" /D:S)
touch "$work/go"
wait "$first"
check "second run ends with 70" equals "$status" 70
check "first run ends with 0" equals "$(cat "$work/first.status")" 0
check "first run's file holds the drive's room" equals "$(stat -c %s "$work/s/$fill")" $((4 * 1024 * 1024))
check "first run's file is whole" all_zeros "$work/s/$fill"

if [ "$failed" -ne 0 ] && [ -s "$work/windows.err" ]; then
  echo "what the Windows runs wrote on standard error:"
  tail -n 20 "$work/windows.err"
fi
echo "wine runs: $passed passed, $failed failed"
[ "$failed" -eq 0 ] || exit 1
# Everything else passed; what could not run here is told, as a skip.
if [ -n "$skipped" ]; then
  echo "skipped: $skipped"
  exit 77
fi

#!/usr/bin/env bash
# Runs the search's Wine tests that need a prefix of their own (drives, Windows
# version). The prefix lives in WORKDIR and is kept for the next run; the
# drives are made anew each time.
#
#   run-wine-tests.sh walk WORKDIR WALK_EXE
#   run-wine-tests.sh version WORKDIR VERSION_EXE VERSION_EXE_WITHOUT_MANIFEST
#   run-wine-tests.sh program WORKDIR PROGRAM_EXE INSTALLED_FONTS REVISED_FONTS BROKEN_PATCH_EXE
#
# check_drive_types.exe, built next to the test programs, checks the drives
# before each walk: a test starts only when the drives and their types are
# exactly its own, and runs in the same Wine server as the check.
#
# Cause of a walk that once saw one fixed drive more than its prefix maps:
# the set-up took on trust that the types written through the Wine server had
# reached system.reg and that the next server's mount manager answered with
# them, and GetDriveType counts a drive the mount manager does not answer for
# as fixed, so any lapse on the way (a server ended by wineserver -k's SIGKILL
# fallback, which saves no registry; a second run rewriting the same prefix)
# shows as exactly that. That run's lapse did not recur here in some 40 runs
# (fresh prefixes, two tests at once, heavy load), so every link is now
# checked: make-prefix.sh ends the server and checks system.reg; here a server
# of our own is kept for the tests, check_drive_types waits for exactly the
# expected types in it (or fails the run), and runs on one WORKDIR take turns.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=$1
work=$(realpath -m "$2")
shift 2
mkdir -p "$work"
check=$(dirname "$(realpath -m "$1")")/check_drive_types.exe

# One run per WORKDIR at a time: the prefix and its drives are shared.
exec 9>"$work/.lock"
flock -w 1800 9 || { echo "run-wine-tests: $work stays locked by another run" >&2; exit 1; }

# Japanese locale and the usual Wine settings, in our own prefix.
export WINEPREFIX=$work/prefix
. "$here/../../scripts/wine-env.sh"
export WINEPREFIX=$work/prefix
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

failed=0
run() {  # run LABEL EXE ARGS...: output to a file (see wine-notes on pipes)
  local label=$1 log="$work/$1.log"
  shift
  echo "== $label"
  if wine "$@" >"$log" 2>&1 </dev/null; then
    grep -E '^\[  (PASSED|SKIPPED) |^\[  SKIPPED|^\[ *OK|^\[  FAILED' "$log" || true
  else
    cat "$log"
    failed=1
  fi
}

# start_with_drives LETTER=TYPE...: after make-prefix.sh (which ends the
# server), a server kept up for the tests that follow, and the drives as
# they will see them; ends the run when they are not exactly these.
start_with_drives() {
  [ -f "$check" ] || { echo "run-wine-tests: $check is missing (build check_drive_types)" >&2; exit 1; }
  plinth_wine_start
  echo "== drives"
  if ! wine "$check" "$@" >"$work/drives.log" 2>&1 </dev/null; then
    cat "$work/drives.log"
    exit 1
  fi
  grep '^drives:' "$work/drives.log" || true
}

case "$mode" in
walk)
  exe=$1
  drives=$work/drives
  rm -rf "$drives"
  mkdir -p "$drives"/{d,e,f}

  # C: the only fixed drive; removable, network and CD drives give texts only.
  "$here/make-prefix.sh" "$WINEPREFIX" c=hd:drive_c d=floppy:"$drives/d" \
    e=network:"$drives/e" f=cdrom:"$drives/f"
  c=$WINEPREFIX/drive_c
  mkdir -p "$c/plinth_link" "$c/plinth_loop"
  ln -sfn ../plinth_real "$c/plinth_link/alias"   # C:\plinth_link\alias -> C:\plinth_real
  ln -sfn . "$c/plinth_loop/up"                    # C:\plinth_loop\up -> itself
  start_with_drives C=fixed D=removable E=remote F=cdrom
  PLINTH_EXPECT_DRIVES='C:\|D:\|E:\|F:\' run SearchOnlyC "$exe" --gtest_filter='SearchOnlyC.*' --gtest_color=no

  # C: not fixed (not walked); D: and F: fixed, E: removable. A process of
  # its own: the folder counter starts at 0.
  rm -rf "$drives"/{d,e,f} && mkdir -p "$drives"/{d,e,f}
  "$here/make-prefix.sh" "$WINEPREFIX" c=cdrom:drive_c d=hd:"$drives/d" \
    e=floppy:"$drives/e" f=hd:"$drives/f"
  start_with_drives C=cdrom D=fixed E=removable F=fixed
  PLINTH_EXPECT_DRIVES='C:\|D:\|E:\|F:\' run SearchDrives "$exe" --gtest_filter='SearchDrives.*' --gtest_color=no

  # C: not fixed; D: fixed, folders full of Unix links (which Wine lists as
  # reparse points): to themselves (4, 5, 20), two folders linked to each
  # other 5 times each, one folder reachable directly and through a link, and
  # links to each folder of a chain.
  rm -rf "$drives" && mkdir -p "$drives/links"
  l=$drives/links
  for k in 4 5 20; do
    mkdir -p "$l/self$k"
    for i in $(seq "$k"); do ln -s . "$l/self$k/l$i"; done
  done
  mkdir -p "$l/cross/a" "$l/cross/b" "$l/two/real"
  for i in 1 2 3 4 5; do ln -s ../b "$l/cross/a/b$i" && ln -s ../a "$l/cross/b/a$i"; done
  ln -s real "$l/two/alias"
  mkdir -p "$l/chain/1/2/3"
  ln -s 1 "$l/chain/l1" && ln -s 1/2 "$l/chain/l2" && ln -s 1/2/3 "$l/chain/l3"
  "$here/make-prefix.sh" "$WINEPREFIX" c=cdrom:drive_c d=hd:"$l"
  start_with_drives C=cdrom D=fixed
  PLINTH_EXPECT_DRIVES='C:\|D:\' run SearchLinks "$exe" --gtest_filter='SearchLinks.*' --gtest_color=no
  grep -E '^(links:|  D:)' "$work/SearchLinks.log" || true
  ;;
version)
  exe=$1 bare=$2
  "$here/make-prefix.sh" "$WINEPREFIX" c=hd:drive_c
  for pair in vista:7 win7:8 win8:1002 win81:10 win10:11; do
    version=${pair%%:*} code=${pair#*:}
    wine winecfg -v "$version" >/dev/null 2>&1 </dev/null
    wineserver -w
    PLINTH_EXPECT_SYSTEM_CODE=$code run "SystemCode-$version" "$exe" --gtest_color=no
  done
  # Without the manifest's supported-system entries Windows 10 reports 6.2.
  PLINTH_EXPECT_SYSTEM_CODE=1002 run "SystemCode-win10-no-manifest" "$bare" --gtest_color=no
  wine winecfg -v win7 >/dev/null 2>&1 </dev/null
  ;;
program)
  exe=$1 installed=$2 revised=$3 broken=$4
  drives=$work/drives
  rm -rf "$drives" && mkdir -p "$drives/d"
  # C: not fixed; D: ours; R: and S: read-only sources of the demo fonts.
  "$here/make-prefix.sh" "$WINEPREFIX" c=cdrom:drive_c d=hd:"$drives/d" \
    r=cdrom:"$installed" s=cdrom:"$revised"
  start_with_drives C=cdrom D=fixed R=cdrom S=cdrom
  run SearchProgram "$exe" --gtest_color=no
  run SearchProgramThirdPatchBroken "$broken" --gtest_color=no
  ;;
*)
  echo "usage: $0 walk|version|program WORKDIR EXE..." >&2
  exit 2
  ;;
esac
exit $failed

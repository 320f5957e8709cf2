#!/usr/bin/env bash
# Runs the fault test program under Wine in a prefix of its own, and does for
# it what a Windows program cannot do under Wine: put Unix symbolic links in
# place of a file or folder (on request, while the program runs). As root it
# also mounts a full tmpfs as the prefix's temporary folder for the last
# case; without root that case is skipped.
# Usage: run-faults.sh PREFIX_DIR TEST_PROGRAM [GTEST_ARGS...]
set -u
mkdir -p "$1" && prefix=$(cd "$1" && pwd) || exit 1
program=$(realpath "$2") || exit 1
shift 2
root=$(cd "$(dirname "$0")/../.." && pwd)

export WINEPREFIX=$prefix
. "$root/scripts/wine-env.sh"
export WINEPREFIX=$prefix
# The prefix's own temporary folder, not one of the caller's.
unset TMP TEMP TMPDIR

work=$(mktemp -d /tmp/plinth-faults.XXXXXX) || exit 1
export FAULTS_WORK=$work
temp_mount=
watcher=
cleanup() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null && wait "$watcher" 2>/dev/null
  [ -n "$temp_mount" ] && umount "$temp_mount" 2>/dev/null
  plinth_wine_stop
  rm -rf "$work"
}
trap cleanup EXIT

# Answers link.request files: "filelink CASE" or "folderlink CASE" (see
# tests/faults/FaultsTestUtil.h).
watch_requests() {
  local kind name
  while :; do
    if [ -f "$work/link.request" ]; then
      read -r kind name <"$work/link.request"
      rm -f "$work/link.request"
      case $name in
        ''|*[!A-Za-z0-9_.-]*|*..*) kind=bad ;;
      esac
      local d=$work/$name ok=0
      case $kind in
        filelink) rm -f "$d/a/file" && ln -s ../victim/file "$d/a/file" && ok=1 ;;
        folderlink) mv "$d/a" "$d/a.real" && ln -s victim "$d/a" && ok=1 ;;
        # A byte of the installed font changed from outside Wine (share
        # modes do not hold a Unix process back), alone or with the swap.
        alter) printf 'Z' | dd of="$d/a/file" bs=1 seek=200 conv=notrunc status=none && ok=1 ;;
        alterfolderlink)
          printf 'Z' | dd of="$d/a/file" bs=1 seek=200 conv=notrunc status=none &&
            mv "$d/a" "$d/a.real" && ln -s victim "$d/a" && ok=1 ;;
      esac
      [ $ok = 1 ] && : >"$work/link.done"
    fi
    sleep 0.05
  done
}
watch_requests &
watcher=$!

plinth_wine_start
rc=0
wine "$program" --gtest_color=no '--gtest_filter=-FullPrefixTemp.*' "$@" || rc=$?

# The prefix's temporary folder, full to the last byte.
temp_dir=$(ls -d "$WINEPREFIX"/drive_c/users/*/Temp 2>/dev/null | head -n 1)
if [ "$(id -u)" = 0 ] && [ -n "$temp_dir" ]; then
  plinth_wine_stop
  if mount -t tmpfs -o size=64k tmpfs "$temp_dir"; then
    temp_mount=$temp_dir
    dd if=/dev/zero of="$temp_dir/filler" bs=1k 2>/dev/null
    plinth_wine_start
    FAULTS_FULL_TEMP=1 wine "$program" --gtest_color=no '--gtest_filter=FullPrefixTemp.*' "$@" || rc=$?
    plinth_wine_stop
    umount "$temp_dir" && temp_mount=
  else
    echo "cannot mount a tmpfs on $temp_dir: full temporary folder not tested"
  fi
else
  echo "not root: full temporary folder not tested"
fi
exit $rc

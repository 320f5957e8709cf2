#!/bin/sh
# Runs the fault-injection cases of the revision test program on small
# file systems: a temporary folder that is full, and a fonts folder too small
# for the revised font. Mounting needs root; exits 77 (skipped) without it.
# Usage: fault-tmpfs.sh EMULATOR TEST_PROGRAM
set -u
emulator=$1
program=$2
base=$(mktemp -d /tmp/plinth-faults.XXXXXX) || exit 1
mkdir "$base/temp" "$base/fonts"
cleanup() {
  umount "$base/temp" 2>/dev/null
  umount "$base/fonts" 2>/dev/null
  rm -rf "$base"
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=64k tmpfs "$base/temp" 2>/dev/null ||
   ! mount -t tmpfs -o size=32k tmpfs "$base/fonts" 2>/dev/null; then
  echo "cannot mount tmpfs here: skipped"
  exit 77
fi
# Fill the temporary folder to the last byte.
dd if=/dev/zero of="$base/temp/filler" bs=1k 2>/dev/null
PLINTH_FULL_TEMP="$base/temp" PLINTH_SMALL_FONTS="$base/fonts" \
  $emulator "$program" --gtest_color=no '--gtest_filter=Faults.*'

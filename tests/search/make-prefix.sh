#!/usr/bin/env bash
# Makes (or reuses) a throw-away Wine prefix whose drives are the caller's own
# folders, so that a program walking "every drive" walks only those.
#
# Usage: make-prefix.sh PREFIX [LETTER=TYPE:DIR ...]
#   LETTER  drive letter, a-y (c is always the prefix's own drive_c: Wine needs
#           C:\windows; give c=TYPE:drive_c to set its type only)
#   TYPE    hd (fixed), floppy (removable), cdrom, network
#   DIR     folder the drive shows; created when missing
# Every other drive link of the prefix is removed, Z: (onto /) included, and
# links inside drive_c that lead out of the prefix become empty folders. The
# prefix's Wine server is stopped at the end so that the next server reads the
# new drive types, and the prefix's system.reg is checked to hold them; stop
# the server yourself when done: WINEPREFIX=PREFIX wineserver -k
#
# Example: make-prefix.sh /tmp/p c=cdrom:drive_c d=hd:/tmp/t/d e=floppy:/tmp/t/e
set -euo pipefail

if [ $# -lt 1 ]; then
  sed -n '2,15p' "$0" >&2
  exit 2
fi
prefix=$(realpath -m "$1")
shift

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1 </dev/null
  wineserver -w
  # A crash ends the program instead of waiting in a dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f /reg:64 \
    >/dev/null 2>&1 </dev/null
fi

# Drive links: only c: (the prefix's own) and the ones asked for.
for link in "$prefix"/dosdevices/?:; do
  [ -L "$link" ] || [ -e "$link" ] || continue
  case "$(basename "$link")" in c:) ;; *) rm -f "$link" ;; esac
done
ln -sfn ../drive_c "$prefix/dosdevices/c:"

declare -A types=()
for drive_arg in "$@"; do
  letter=${drive_arg%%=*}
  rest=${drive_arg#*=}
  type=${rest%%:*}
  dir=${rest#*:}
  letter=${letter,,}
  case "$letter" in [a-y]) ;; *) echo "make-prefix: bad drive letter in '$drive_arg'" >&2; exit 2 ;; esac
  case "$type" in hd|floppy|cdrom|network) ;; *) echo "make-prefix: bad drive type in '$drive_arg'" >&2; exit 2 ;; esac
  types[$letter]=$type
  if [ "$letter" = c ]; then
    [ "$dir" = drive_c ] || { echo "make-prefix: c: is always the prefix's drive_c" >&2; exit 2; }
    continue
  fi
  mkdir -p "$dir"
  ln -sfn "$(realpath "$dir")" "$prefix/dosdevices/$letter:"
done

# Drive types: Wine's mount manager reads them when it starts with a new
# server, and the walk asks it for each drive's type (one it does not know
# counts as fixed). A write goes to the running server and reaches
# system.reg only when that server ends: end it, wait for it, and check the
# file, so that the next server cannot start from older types. The mount
# manager is a 64-bit service and reads the 64-bit registry view: the wine
# command runs reg as a 32-bit program where Wine's 32-bit layer is
# installed, and without /reg:64 the types would land in Wow6432Node.
wine reg delete 'HKLM\Software\Wine\Drives' /f /reg:64 >/dev/null 2>&1 </dev/null || true
for letter in "${!types[@]}"; do
  wine reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /d "${types[$letter]}" /f /reg:64 \
    >/dev/null 2>&1 </dev/null
done
wineserver -k >/dev/null 2>&1 || true
wineserver -w 2>/dev/null || true
want=$(for letter in "${!types[@]}"; do printf '"%s:"="%s"\n' "$letter" "${types[$letter]}"; done | LC_ALL=C sort)
got=$(awk '/^\[Software\\\\Wine\\\\Drives\]/ { on = 1; next } /^\[/ { on = 0 } on && /^"/' \
        "$prefix/system.reg" | tr -d '\r' | LC_ALL=C sort)
if [ "$got" != "$want" ]; then
  echo "make-prefix: system.reg does not hold the drive types written" >&2
  echo "  expected: $(echo $want)" >&2
  echo "  found:    $(echo $got)" >&2
  exit 1
fi

# Never leave a way onto the whole machine: no Z: and none of the links Wine
# makes from the user's folders (Desktop, Documents, ...) to the Unix home.
if [ -e "$prefix/dosdevices/z:" ]; then
  echo "make-prefix: z: is still there" >&2
  exit 1
fi
find "$prefix/drive_c" -type l -print0 | while IFS= read -r -d '' link; do
  case "$(realpath -m "$link")" in
    "$prefix"/*) ;;
    *) rm -f "$link" && mkdir -p "$link" ;;
  esac
done

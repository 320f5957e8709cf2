#!/usr/bin/env bash
# The program's revision of a demo font against the plain file work it needs
# (bench_revise_win.exe), under Wine in a prefix of its own. Prints the
# program's report: both medians and their ratio; then the memory of one
# revision in a process of its own (its peak against the address space).
#
#   run-revise-wine.sh BENCH_EXE INSTALLED EXPECTED [WORKDIR] [ROUNDS]
# WORKDIR defaults to bench-work beside BENCH_EXE; the prefix stays there for
# the next run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "$1")
installed=$(realpath "$2")
expected=$(realpath "$3")
work=$(realpath -m "${4:-$(dirname "$exe")/bench-work}")
rounds=${5:-9}
mkdir -p "$work/fonts"

# Z: is the root folder in a fresh prefix.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

export WINEPREFIX=$work/prefix
. "$here/../scripts/wine-env.sh"
export WINEPREFIX=$work/prefix
plinth_wine_start
trap plinth_wine_stop EXIT
wine "$exe" "$(winpath "$installed")" "$(winpath "$expected")" "$(winpath "$work/fonts")" "$rounds" \
  >"$work/bench.log" 2>&1 </dev/null || { cat "$work/bench.log"; exit 1; }
cat "$work/bench.log"
# The memory of one revision, in a process of its own.
wine "$exe" --peak "$(winpath "$installed")" "$(winpath "$expected")" "$(winpath "$work/fonts")" \
  >"$work/peak.log" 2>&1 </dev/null || { cat "$work/peak.log"; exit 1; }
grep -v '^font:' "$work/peak.log"

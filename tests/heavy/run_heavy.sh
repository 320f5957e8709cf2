#!/bin/sh
# The inputs of make_heavy.py through fontpatch, each of which must end with
# exit 0 or 1 (never a signal) under a 1 GiB address-space cap, and with the
# answer it has: the ones that are sound are made, applied and described
# (exit 0, where running out of memory would be 1), the one that is not is
# refused for its reason. A sanitized fontpatch cannot run under such a cap (its
# shadow memory alone is larger): there every single allocation is capped at
# 1 GiB instead, and one past it fails the run.
# Usage: run_heavy.sh FONTPATCH PYTHON SANITIZED(0|1)
set -u
tool=$1
python=$2
sanitized=$3
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/heavy-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
"$python" "$here/make_heavy.py" "$dir" || exit 1

failed=0
# run EXPECTED-EXIT fontpatch-arguments...
run() {
  want=$1
  shift
  if [ "$sanitized" = 1 ]; then
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_allocation_size_mb=1024" "$tool" "$@" >"$dir/out" 2>"$dir/err"
  else
    (ulimit -v 1048576 && exec "$tool" "$@") >"$dir/out" 2>"$dir/err"
  fi
  rc=$?
  if [ "$rc" -ne "$want" ]; then
    echo "FAILED (exit $rc, not $want): fontpatch $*" >&2
    head -c 2000 "$dir/err" >&2
    failed=1
  else
    echo "ok ($rc): fontpatch $*"
  fi
  return "$rc"
}

# A name table of 65,535 records naming one 65,535-byte string: made into a
# patch (its licence records against the installed ones), then applied.
run 0 make "$dir/licence.otf" "$dir/licence2.otf" -o "$dir/licence.pa" &&
  run 0 apply "$dir/licence.otf" "$dir/licence.pa" -o "$dir/licence-out.otf"
# 4,000 copy records, each of a whole 16 MiB table to offset 0.
run 0 apply "$dir/copies.otf" "$dir/copies.pa" -o "$dir/copies-out.otf"
# 255 entries naming one block of 2^20 records: described, and refused for
# naming one installed table 255 times, once the block is read.
run 0 info "$dir/shared.pa"
if run 1 apply "$dir/shared.otf" "$dir/shared.pa" -o "$dir/shared-out.otf" ||
  ! grep -q "two patch entries name the same installed table" "$dir/err"; then
  echo "FAILED: shared.pa not refused for its entries" >&2
  failed=1
fi
exit "$failed"

#!/usr/bin/env bash
# Benchmark of the drive search: a tree of 5,000 folders and 50,000 files on
# the only fixed drive of a prefix of its own, searched and walked bare by
# bench_search_walk.exe in one process. Prints the ratio (goal <= 1.2).
#
#   run-bench.sh BENCH_EXE [WORKDIR] [ROUNDS] [links]
# WORKDIR defaults to the folder of BENCH_EXE; the tree and the prefix stay
# there for the next run.
#
# links: instead, 5 x 4 real folders, each leaf holding 20 links to itself,
# 5 links to leaves under other parents and 10 files (one with a target's
# name); every path through the links runs to the depth limit (25 links a
# folder: about 25^7 paths). The bare walk then enters the 25 real folders
# only; the ratio shows what the links cost the search beyond them (under
# Wine mostly the volume serial number of each link's folder, which Wine
# asks its mount manager for).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "$1")
work=$(realpath -m "${2:-$(dirname "$exe")/bench-work}")
rounds=${3:-11}
mode=${4:-tree}
tree=$work/tree
if [ "$mode" = links ]; then
  tree=$work/links-tree
  if [ ! -f "$tree/.complete" ]; then
    rm -rf "$tree"
    for a in $(seq 0 4); do
      for b in $(seq 0 3); do
        d=$tree/p$a/leaf$b
        mkdir -p "$d"
        for i in $(seq 20); do ln -s . "$d/self$i"; done
        for i in $(seq 5); do ln -s "../../p$(( (a + i) % 5 ))/leaf$(( (b + i) % 4 ))" "$d/other$i"; done
        for f in $(seq 0 9); do
          name=file$f.dat
          [ "$f" = 0 ] && name=QuillonGothic-W3.otf
          printf 'xxxxxxxxxxxxxxxx' >"$d/$name"
        done
      done
    done
    touch "$tree/.complete"
  fi
fi

if [ "$mode" != links ] && [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  /usr/bin/python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
# 50 x 10 x 10 folders = 5,000 folders at depths 1-3 (plus 50 + 500 above
# the leaves, 5,550 in all); 10 files in each leaf folder = 50,000 files,
# some of them .otf files, a few with target names (not fonts: read, refused).
n = 0
for a in range(50):
    for b in range(10):
        for c in range(10):
            d = os.path.join(root, f"fam{a:02d}", f"set{b}", f"dir{c}")
            os.makedirs(d)
            for f in range(10):
                if f == 0 and c == 0 and b == 0 and a % 10 == 0:
                    name = "QuillonGothic-W3.otf"
                elif f == 1:
                    name = f"Other{a}{b}{c}.otf"
                else:
                    name = f"file{f}.dat"
                with open(os.path.join(d, name), "wb") as fh:
                    fh.write(b"x" * 16)
                n += 1
open(os.path.join(root, ".complete"), "w").close()
print(f"tree: {n} files")
PY
fi

export WINEPREFIX=$work/prefix
. "$here/../../../scripts/wine-env.sh"
export WINEPREFIX=$work/prefix
"$here/../make-prefix.sh" "$WINEPREFIX" c=cdrom:drive_c d=hd:"$tree"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine "$exe" 'D:\' "$rounds" $([ "$mode" = links ] && echo links) >"$work/bench.log" 2>&1 </dev/null || { cat "$work/bench.log"; exit 1; }
cat "$work/bench.log"

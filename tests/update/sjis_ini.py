#!/usr/bin/python3
"""Writes a test definition the way the shipped one is stored: Shift-JIS
(cp932), CRLF. The source is UTF-8 with two shorthands:
  #entries A-B   plain entries A..B: FONT_PAFILEi=Font<i>.pa, FONT_RESNUMi=2000+i
  {X*N}          the character X repeated N times (over-long values)
Usage: sjis_ini.py IN.ini OUT.ini
"""
import os
import re
import sys


def expand(text):
    out = []
    for line in text.splitlines():
        m = re.fullmatch(r"#entries (\d+)-(\d+)", line.strip())
        if m:
            for i in range(int(m.group(1)), int(m.group(2)) + 1):
                out.append(f"FONT_PAFILE{i}=Font{i}.pa")
                out.append(f"FONT_RESNUM{i}={2000 + i}")
            continue
        out.append(re.sub(r"\{(.)\*(\d+)\}", lambda m: m.group(1) * int(m.group(2)), line))
    return "".join(line + "\r\n" for line in out)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        data = expand(f.read()).encode("cp932")
    tmp = sys.argv[2] + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, sys.argv[2])


if __name__ == "__main__":
    main()

#!/usr/bin/env bash
# run-with-display.sh PREFIX PROGRAM [ARGS...]
# Runs a Windows test program that creates real windows: under Wine, on an
# Xvfb display of its own, in a Wine prefix of its own. Wine's desktop takes
# its display driver from the display it first met, so the prefix is made
# (once) and its server started while this display is up, and the server is
# ended afterwards, before the display goes.
set -u
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# Shift-JIS texts need code page 932.
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
unset WINESERVER

exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 </dev/null
    wineserver -w
  fi
  wine "$@" </dev/null
  rc=$?
  wineserver -k >/dev/null 2>&1
  wineserver -w
  exit $rc
' run-with-display "$@"

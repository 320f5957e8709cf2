# Sourced by the test and demo drivers: a Wine prefix of our own, Japanese
# locale (code page 932), no crash dialog, and a persistent server.
# Usage: WINEPREFIX=/some/dir . scripts/wine-env.sh   (default: build/wineprefix)
_plinth_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$_plinth_root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8

# Code page 932 needs the generated ja_JP.UTF-8 locale: without it Wine runs
# in code page 1252 and every Japanese text of the tests is wrong. A package
# install that regenerates the locales from /etc/locale.gen drops one that is
# not named there (scripts/install-deps names it).
plinth_check_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
    echo "wine-env: the ja_JP.UTF-8 locale is missing (run scripts/install-deps as root)" >&2
    return 1
  fi
}

plinth_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    # Once in a CI run the first wineboot of a fresh prefix ended with status
    # 2 and no prefix (not reproduced since). Say which step failed, and try a
    # second time from a stopped server before giving up.
    local try rc
    for try in 1 2; do
      rc=0
      wineboot -i >"$WINEPREFIX/../wineboot.log" 2>&1 </dev/null || rc=$?
      wineserver -w || true
      [ "$rc" = 0 ] && [ -f "$WINEPREFIX/system.reg" ] && break
      echo "wine-env: wineboot -i for $WINEPREFIX ended with status $rc (try $try); see $WINEPREFIX/../wineboot.log" >&2
      wineserver -k >/dev/null 2>&1 || true
      [ "$try" = 2 ] && return 1
    done
    # A crash ends the test instead of waiting in a dialog. The wine command
    # runs reg as a 32-bit program once Wine's 32-bit layer is there: every
    # write names its registry view (HKCU\Software\Wine is one key in both).
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f /reg:64 >/dev/null 2>&1 </dev/null
    wineserver -w
  fi
}

plinth_wine_start() {
  plinth_check_locale || return 1
  plinth_wine_prefix || return 1
  # Keep the server up for the whole run so that each process starts quickly.
  wineserver -p >/dev/null 2>&1 </dev/null
  # Wine's background services inherit the output of the first wine call
  # after a server start: let a throw-away call take them, not a test's pipe.
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}

plinth_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}

# The 32-bit tree's programs run through Wine's 32-bit layer. Where the kernel
# runs no 32-bit code that layer is the emulated one (scripts/install-emu32):
# its wine, wineserver, wineboot and winecfg come first in PATH from here on
# (use a prefix of its own: one made by the system's 64-bit Wine has no
# 32-bit layer). Elsewhere Debian's wine32:i386 is the layer and PATH stays.
plinth_wine32() {
  bash "$_plinth_root/scripts/install-emu32" --needed || return 0
  if ! bash "$_plinth_root/scripts/install-emu32" --check >/dev/null 2>&1; then
    echo "wine-env: Wine's emulated 32-bit layer is not ready (as root: scripts/install-emu32; scripts/install-emu32 --check says why)" >&2
    return 1
  fi
  case ":$PATH:" in
    *":$_plinth_root/scripts/emu32/bin:"*) ;;
    *) export PATH=$_plinth_root/scripts/emu32/bin:$PATH ;;
  esac
}

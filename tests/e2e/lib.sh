# End-to-end harness: a throw-away Wine prefix per scenario, its own Xvfb,
# the program started from the prefix's C: drive and driven by e2edrive.
#
# Sourced by the scenarios and by scripts/run-demo. Needs in the environment:
#   E2E_WORK     folder for prefixes and logs (kept only when a scenario fails)
#   E2E_SHOTS    folder for the screenshots (kept)
#   E2E_PROGRAM  the program's .exe
#   E2E_DRIVER   e2edrive.exe
#   E2E_DEMO     the demo data: update/, installed/, expected/
#
# Everything a scenario starts is ended by e2e_cleanup, which e2e_begin puts
# on the EXIT trap: the prefix's wineserver (-k ends all its processes) and
# the Xvfb server.

set -uo pipefail

E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_ROOT=$(cd "$E2E_LIB_DIR/../.." && pwd)

# The program's own titles and texts (UTF-8 here; the program shows them
# in code page 932).
T_MAIN='QUILLONフォント 改訂プログラム'
T_SEARCH='検索中'
T_PROGRESS='フォントを改訂中'
T_ASK='確　認'
T_ABOUT='QUILLONフォント Updaterのﾊﾞｰｼﾞｮﾝ情報'
ID_START_TITLES=1024   # only the start dialog has it
ID_LIST=1005           # only the main dialog has it
ID_MSG_EDIT=1017       # COKDialog, CMessageDialog
ID_END_STATIC=1013     # CNormalEndDialog, CEndDialog
ID_SEARCH_CANCEL=1076
ID_SEARCH_STATUS=1077
ID_PROGRESS_CANCEL=1006

S_102=$'フォントの改訂を中止します。\r\n\r\n中止する場合は、”はい”ボタン、\r\n中止しない場合は、”いいえ”ボタンを押してください。'
S_105=$'改訂が正常に終了しました。\r\n\r\n改訂したフォントを有効にする為に、システムを再起動します。\r\n再起動する場合は、”再起動”を押してください。'
S_106='フォントファイルの改訂を中止しました。'
S_107=$'該当するフォントがありませんでした。\r\n\r\n改訂プログラムを終了します。'
S_108=$'改訂対象となるフォントが存在しません。\r\n改訂を開始できません。'
S_110=$'このOSはサポートしていません。\r\n動作環境をご確認下さい。'
S_112=$'改訂元のフォントが存在しません。\r\n改訂を中止します。'
S_114='改訂元ファイル(%s)の読み込みに失敗しました。'
S_116=$'改訂対象フォントの検索を中止します。\r\n\r\n中止する場合は、”はい”ボタン、\r\n中止しない場合は、”いいえ”ボタンを押してください。'
S_119='改訂プログラムの差分ファイルの読み込みに失敗しました。'

# Where the demo fonts are installed in the prefix (Windows path and the
# folder under drive_c).
E2E_FONT_DIR_WIN='C:\Program Files\Common Files\Quillon\Fonts'
E2E_FONT_DIR_REL='Program Files/Common Files/Quillon/Fonts'
# Download-folder copies: collected (marker well inside the path) ...
E2E_DL_DIR_WIN='C:\users\Public\Quillon\Fonts\Download\add'
E2E_DL_DIR_REL='users/Public/Quillon/Fonts/Download/add'
# ... and not collected (the marker begins 2 bytes after the start).
E2E_DL_ROOT_REL='Quillon/Fonts/Download/add'

e2e_log() { printf '[e2e %s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }

e2e_fail() {
  e2e_log "FAIL: $*"
  e2e_shot "failure" || true
  e2e_diagnose || true
  E2E_FAILED=1
  exit 1
}

# What a failure leaves to read in the test's own output (CI keeps nothing
# else): the program's state, the prefix's windows, the tails of the logs.
e2e_diagnose() {
  [ -n "${E2E_DIR:-}" ] && [ -d "$E2E_DIR" ] || return 0
  if [ -n "${E2E_PID:-}" ]; then
    if kill -0 "$E2E_PID" 2>/dev/null; then e2e_log "the program (pid $E2E_PID) is running"
    else e2e_log "the program (pid $E2E_PID) has ended"; fi
  fi
  if [ -n "${E2E_C:-}" ] && [ -f "$E2E_C/e2e/e2edrive.exe" ]; then
    e2e_log "top-level windows (hwnd, pid, visible, class, title):"
    timeout 60 wine 'C:\e2e\e2edrive.exe' windows 2>/dev/null </dev/null | sed 's/^/    /' >&2
  fi
  local f
  for f in "$E2E_DIR"/program-*.log "$E2E_DIR/drive.log"; do
    [ -s "$f" ] || continue
    e2e_log "last lines of $(basename "$f"):"
    tail -n 15 "$f" | sed 's/^/    /' >&2
  done
  e2e_log "load: $(cut -d' ' -f1-3 /proc/loadavg)"
}

# e2e_exe_width FILE: 32 or 64 for a Windows program of that width (the PE
# header's machine), nothing for anything else.
e2e_exe_width() {
  local off machine
  off=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ') || return 0
  [ -n "$off" ] || return 0
  [ "$(od -An -c -j"$off" -N4 "$1" 2>/dev/null | tr -d ' ')" = 'PE\0\0' ] || return 0
  machine=$(od -An -tx2 -j$((off + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')
  case $machine in
    014c) echo 32 ;;
    8664) echo 64 ;;
  esac
}

# ---- the prefix template ------------------------------------------------

# One prepared prefix per harness version, copied for each scenario:
# wineboot takes 10-20 s, a copy well under one. Every user of the harness
# in this checkout (the end-to-end tests of each tree, the release's picture
# of the start dialog, the main job) shares it: E2E_TEMPLATES, by default
# build/wine-templates (on the file system of the build folders: the
# copies are partly hard links).
e2e_template() {
  local wine_key key tpl dir=${E2E_TEMPLATES:-$E2E_ROOT/build/wine-templates}
  # One template per Wine (the system's, the emulated 32-bit layer's) and
  # harness version.
  wine_key=$( (command -v wine; wine --version 2>/dev/null; echo "$WINEARCH") | md5sum | cut -c1-8)
  key=$(md5sum <"$E2E_LIB_DIR/lib.sh" | cut -c1-12)
  tpl=$dir/template-$wine_key-$key
  mkdir -p "$dir"
  (
    flock 9
    [ -f "$tpl/.ready" ] && exit 0
    # Templates of older harness versions for this Wine are not used any
    # more; another Wine's may be in use right now.
    find "$dir" -mindepth 1 -maxdepth 1 -name "template-$wine_key-*" -exec rm -rf {} +
    mkdir -p "$tpl"
    e2e_log "preparing the prefix template (once)"
    export WINEPREFIX=$tpl
    wineboot -i >"$dir/template.log" 2>&1 </dev/null
    wineserver -w
    e2e_write_reg "$tpl/setup.reg"
    # Where Wine's 32-bit layer is installed, the wine command runs reg as a
    # 32-bit program: the import names the 64-bit view, and the file names
    # the 32-bit programs' keys (Wow6432Node) where they are meant.
    wine reg import 'C:\setup.reg' /reg:64 >>"$dir/template.log" 2>&1 </dev/null
    wineserver -w
    rm -f "$tpl/drive_c/setup.reg"
    # A Japanese font that the substitutes above point at, and the symbol
    # font of the caption buttons (Wine's own copy is not reachable without
    # Z:).
    cp /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf \
       /usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf \
       /usr/share/wine/fonts/marlett.ttf "$tpl/drive_c/windows/Fonts/"
    # Only the scenario's own folders are drives: no Z: onto /, and the
    # user folders that Wine links to the home folder (Desktop, Documents,
    # ...) become empty folders, so that a walk of C: stays in the prefix.
    rm -f "$tpl/dosdevices/z:"
    find "$tpl/drive_c" -type l | while IFS= read -r l; do
      case $(readlink -f "$l") in
        "$tpl"/*) ;;
        *) rm -f "$l" && mkdir -p "$l" ;;
      esac
    done
    grep -q "^#arch=$WINEARCH\$" "$tpl/system.reg" &&
      grep -q '"ShowCrashDialog"=dword:00000000' "$tpl/user.reg" &&
      grep -q '"Decorated"="N"' "$tpl/user.reg" &&
      grep -q '^\[Software\\\\Wine\\\\Drives\]' "$tpl/system.reg" &&
      grep -q '^\[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\FontSubstitutes\]' \
        "$tpl/system.reg" || exit 1
    touch "$tpl/.ready"
  ) 9>"$dir/template.lock"
  [ -f "$tpl/.ready" ] || e2e_fail "could not prepare the prefix template (see $dir/template.log)"
  E2E_TEMPLATE=$tpl
}

# The prefix's settings, as a UTF-16 registry file (the value names are
# Japanese), imported into the 64-bit view (e2e_template).
e2e_write_reg() {
  local out=${1/setup.reg/drive_c\/setup.reg} view
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n"ShowCrashDialog"=dword:00000000\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Decorated"="N"\r\n\r\n'
    # Each width of program reads the substitutes in its own view: a 32-bit
    # build of the program (and its driver) in Wow6432Node.
    for view in '' 'Wow6432Node\\'; do
      printf '[HKEY_LOCAL_MACHINE\\Software\\%sMicrosoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n' "$view"
      printf '"ＭＳ Ｐゴシック"="IPAPGothic"\r\n"ＭＳ ゴシック"="IPAGothic"\r\n'
      printf '"MS Shell Dlg"="IPAPGothic"\r\n"MS Shell Dlg 2"="IPAPGothic"\r\n"MS UI Gothic"="IPAPGothic"\r\n\r\n'
    done
    # Drive types are read when the server starts; d: to f: are fixed
    # drives whenever a scenario links them.
    printf '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\r\n"c:"="hd"\r\n"d:"="hd"\r\n"e:"="hd"\r\n"f:"="hd"\r\n\r\n'
  } | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$out"
}

# ---- one scenario --------------------------------------------------------

# e2e_begin NAME: prefix, display and server for scenario NAME.
e2e_begin() {
  E2E_NAME=$1
  E2E_FAILED=0
  E2E_SHOT_N=0
  : "${E2E_WORK:?}" "${E2E_SHOTS:?}" "${E2E_DRIVER:?}"
  mkdir -p "$E2E_WORK" "$E2E_SHOTS"
  E2E_DIR=$E2E_WORK/$E2E_NAME
  E2E_SHOT_DIR=$E2E_SHOTS/$E2E_NAME
  rm -rf "$E2E_DIR" "$E2E_SHOT_DIR"
  mkdir -p "$E2E_DIR" "$E2E_SHOT_DIR"
  trap e2e_cleanup EXIT
  trap 'exit 1' INT TERM

  # Code page 932 needs the real Japanese locale; without it Wine would run
  # in code page 1252 and every Japanese text would be wrong.
  locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$' ||
    e2e_fail "the ja_JP.UTF-8 locale is missing (run scripts/install-deps as root)"

  # A 32-bit program runs through Wine's 32-bit layer (the emulated one
  # where the kernel runs no 32-bit code): the wine commands of that layer,
  # and its own prefix template.
  if [ -n "${E2E_PROGRAM:-}" ] && [ "$(e2e_exe_width "$E2E_PROGRAM")" = 32 ]; then
    # shellcheck source=../../scripts/wine-env.sh
    . "$E2E_ROOT/scripts/wine-env.sh"
    plinth_wine32 || e2e_fail "$E2E_PROGRAM is a 32-bit program, and Wine's 32-bit layer is not ready"
    e2e_log "a 32-bit program: through Wine's 32-bit layer ($(command -v wine))"
  fi
  export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
  # E2E_WINEARCH=win32: a 32-bit prefix, 32-bit Windows (no syswow64).
  E2E_WINEARCH=${E2E_WINEARCH:-win64}
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=$E2E_WINEARCH
  unset WINESERVER

  e2e_template
  E2E_PREFIX=$E2E_DIR/prefix
  e2e_log "$E2E_NAME: prefix $E2E_PREFIX"
  # The big folders of Wine's own files are hard links: nothing writes into
  # them in place. Everything else (registry, user folders) is a real copy.
  mkdir -p "$E2E_PREFIX"
  (cd "$E2E_TEMPLATE" && find . -mindepth 1 -maxdepth 1 ! -name drive_c ! -name .ready \
      -exec cp -a {} "$E2E_PREFIX/" \;)
  mkdir -p "$E2E_PREFIX/drive_c/windows"
  (cd "$E2E_TEMPLATE/drive_c" && find . -mindepth 1 -maxdepth 1 ! -name windows \
      -exec cp -a {} "$E2E_PREFIX/drive_c/" \;)
  (cd "$E2E_TEMPLATE/drive_c/windows" && find . -mindepth 1 -maxdepth 1 \
      ! -name system32 ! -name syswow64 ! -name winsxs -exec cp -a {} "$E2E_PREFIX/drive_c/windows/" \;)
  cp -al "$E2E_TEMPLATE/drive_c/windows/system32" "$E2E_TEMPLATE/drive_c/windows/winsxs" \
      "$E2E_PREFIX/drive_c/windows/"
  # The 32-bit system folder (a 64-bit prefix has it, with or without
  # Wine's 32-bit layer; 32-bit Windows has none).
  [ "$WINEARCH" = win32 ] || cp -al "$E2E_TEMPLATE/drive_c/windows/syswow64" "$E2E_PREFIX/drive_c/windows/"
  export WINEPREFIX=$E2E_PREFIX
  E2E_C=$E2E_PREFIX/drive_c
  mkdir -p "$E2E_C/e2e"
  cp "$E2E_DRIVER" "$E2E_C/e2e/e2edrive.exe"

  e2e_start_display
}

e2e_start_display() {
  if [ "${E2E_USE_DISPLAY:-0}" = 1 ]; then
    e2e_log "on display $DISPLAY"
    return 0
  fi
  local fdfile=$E2E_DIR/display
  # -displayfd: the server picks a free display and tells us its number.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >"$E2E_DIR/xvfb.log" 2>&1 &
  E2E_XVFB_PID=$!
  local i
  for i in $(seq 1 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  [ -s "$fdfile" ] || e2e_fail "Xvfb did not start"
  export DISPLAY=:$(tr -dc 0-9 <"$fdfile")
  e2e_log "display $DISPLAY"
}

# Starts the prefix's server; call after the drives are in place (their
# types are read at server start).
e2e_start_wine() {
  wineserver -p >/dev/null 2>&1 </dev/null
  # Wine's background services inherit the output of the first process
  # after a server start: let that be one whose output goes to a file.
  timeout 120 wine 'C:\e2e\e2edrive.exe' windows >"$E2E_DIR/warmup.log" 2>&1 </dev/null ||
    e2e_fail "Wine does not start in the prefix"
}

# e2e_link_drive LETTER: a fixed drive of its own, returned in E2E_DRIVE_DIR.
e2e_link_drive() {
  local letter=$1
  E2E_DRIVE_DIR=$E2E_DIR/drive_$letter
  mkdir -p "$E2E_DRIVE_DIR"
  ln -sfn "$E2E_DRIVE_DIR" "$E2E_PREFIX/dosdevices/$letter:"
}

e2e_cleanup() {
  local rc=$?
  [ "$rc" != 0 ] && E2E_FAILED=1
  if [ -n "${E2E_PREFIX:-}" ]; then
    WINEPREFIX=$E2E_PREFIX wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX=$E2E_PREFIX timeout 30 wineserver -w >/dev/null 2>&1 || true
  fi
  if [ -n "${E2E_XVFB_PID:-}" ]; then
    kill "$E2E_XVFB_PID" 2>/dev/null || true
    wait "$E2E_XVFB_PID" 2>/dev/null || true
  fi
  if [ "${E2E_FAILED:-0}" = 0 ] && [ "${E2E_KEEP:-0}" = 0 ] && [ -n "${E2E_DIR:-}" ]; then
    rm -rf "$E2E_DIR"
  elif [ -n "${E2E_DIR:-}" ]; then
    e2e_log "kept $E2E_DIR"
  fi
  [ -n "${E2E_SHOT_DIR:-}" ] && e2e_log "screenshots in $E2E_SHOT_DIR"
  exit "$rc"
}

# ---- driving -------------------------------------------------------------

# e2e_drive ARGS...: runs e2edrive in the prefix; its output on stdout, its
# exit code returned. Output goes through files (see e2e_start_wine).
e2e_drive() {
  local out=$E2E_DIR/drive.out err=$E2E_DIR/drive.err rc=0
  # Outlives the longest bounded wait of the driver (its own --timeout).
  local bound=180 a prev=
  for a in "$@"; do
    [ "$prev" = --timeout ] && bound=$(( a / 1000 + 60 ))
    prev=$a
  done
  timeout "$bound" wine 'C:\e2e\e2edrive.exe' "$@" >"$out" 2>"$err" </dev/null || rc=$?
  cat "$out"
  if [ -s "$err" ]; then
    { printf 'e2edrive %s:' "$*"; cat "$err"; } >>"$E2E_DIR/drive.log"
  elif [ "$rc" != 0 ]; then
    printf 'e2edrive %s: exit %s, nothing said\n' "$*" "$rc" >>"$E2E_DIR/drive.log"
  fi
  return $rc
}

# e2e_wait TITLE [ARGS]: waits for a window; fails the scenario on timeout.
e2e_wait() {
  local title=$1 t0=$SECONDS; shift
  e2e_drive wait "$title" "$@" >/dev/null || e2e_fail "no window \"$title\" $*"
  # A long wait is worth knowing about before it turns into a timeout.
  [ $((SECONDS - t0)) -lt 10 ] || e2e_log "waited $((SECONDS - t0)) s for \"$title\" $*"
}

e2e_wait_gone() {
  local title=$1; shift
  e2e_drive wait-gone "$title" "$@" >/dev/null || e2e_fail "window \"$title\" $* did not go"
}

e2e_click() {
  e2e_drive click "$@" >/dev/null || e2e_fail "cannot click $*"
}

# e2e_answer TITLE ID [ARGS]: presses button ID of a dialog that the button
# closes, and waits until that very window is gone. A click that the dialog
# did not take (it may still be settling) is given again, at most three
# times.
e2e_answer() {
  local title=$1 id=$2; shift 2
  local h try i
  h=$(e2e_drive wait "$title" "$@" --timeout 30000) || e2e_fail "no window \"$title\" $*"
  for try in 1 2 3; do
    e2e_drive click "hwnd:$h" "$id" >/dev/null || e2e_fail "cannot click $id in \"$title\""
    for i in $(seq 1 25); do
      e2e_drive exists "hwnd:$h" >/dev/null || return 0
      sleep 0.2
    done
    e2e_log "\"$title\" is still there after button $id; once more"
  done
  e2e_fail "\"$title\" does not close with button $id"
}

# e2e_press TITLE ID [ARGS] -- WAIT_TITLE [WAIT_ARGS]: presses a button whose
# effect is that WAIT_TITLE shows; given again (at most three times) when
# nothing shows within 10 s.
e2e_press() {
  local title=$1 id=$2; shift 2
  local args=() try
  while [ $# -gt 0 ] && [ "$1" != -- ]; do args+=("$1"); shift; done
  shift
  for try in 1 2 3; do
    e2e_click "$title" "$id" "${args[@]}"
    e2e_drive wait "$@" --timeout 10000 >/dev/null && return 0
    e2e_log "nothing came of button $id in \"$title\"; once more"
  done
  e2e_fail "button $id in \"$title\" does not lead to \"$1\""
}

# e2e_expect_text TITLE ID EXPECTED [ARGS]
e2e_expect_text() {
  local title=$1 id=$2 want=$3; shift 3
  local got
  # The x keeps trailing line ends that $(...) would drop.
  got=$(e2e_drive text "$title" "$id" "$@" && printf x) || e2e_fail "cannot read $title/$id"
  got=${got%x}
  if [ "$got" != "$want" ]; then
    e2e_log "expected: $(printf '%q' "$want")"
    e2e_log "got:      $(printf '%q' "$got")"
    e2e_fail "\"$title\" control $id shows another text"
  fi
}

# e2e_message ID_TEXT EXPECTED: waits for a message dialog and checks its
# text; ID_TEXT is 1017 or 1013.
e2e_message() {
  local id=$1 want=$2
  e2e_wait "$T_ASK" --has "$id" --timeout "${3:-60000}"
  sleep 0.3
  e2e_expect_text "$T_ASK" "$id" "$want" --has "$id"
}

# e2e_shot LABEL: the whole (virtual) screen into the scenario's screenshot
# folder. Not on a user's display: see e2e_watch_dialogs.
e2e_shot() {
  [ -n "${DISPLAY:-}" ] && [ -n "${E2E_SHOT_DIR:-}" ] || return 0
  [ "${E2E_USE_DISPLAY:-0}" = 1 ] && return 0
  E2E_SHOT_N=$((E2E_SHOT_N + 1))
  local f
  f=$E2E_SHOT_DIR/$(printf '%02d' "$E2E_SHOT_N")-$1.png
  # Give the dialog time to paint after it appeared.
  sleep "${E2E_SHOT_DELAY:-0.7}"
  timeout 30 import -display "$DISPLAY" -window root "$f" >/dev/null 2>&1 || e2e_log "screenshot $1 failed"
}

# ---- the program ---------------------------------------------------------

# e2e_install_program [NAME [EXE]]: copies the program onto C:\e2e.
e2e_install_program() {
  local name=${1:-plinth_202210.exe} exe=${2:-$E2E_PROGRAM}
  cp "$exe" "$E2E_C/e2e/$name"
}

# e2e_start [NAME]: starts C:\e2e\NAME in the background; E2E_PID.
e2e_start() {
  local name=${1:-plinth_202210.exe}
  # A copy that has just ended (or was killed) is gone for the shell before
  # the Wine server has cleaned up after it; until then its single-instance
  # mutex is still there, and a copy started in that moment takes itself for
  # a second copy and ends at once, silently. So no copy of that name may be
  # left in the prefix's process list first.
  e2e_drive wait-procs "$name" 0 --timeout 30000 >/dev/null || e2e_fail "a copy of $name is still running"
  e2e_start_alongside "$name"
}

# e2e_start_alongside [EXE]: starts the program whether or not a copy runs.
e2e_start_alongside() {
  local name=${1:-plinth_202210.exe}
  wine "C:\\e2e\\$name" >"$E2E_DIR/program-$name.log" 2>&1 </dev/null &
  E2E_PID=$!
  e2e_log "started $name (pid $E2E_PID)"
}

# e2e_wait_exit [SECONDS]: waits for the program started last; fails the
# scenario when it does not end in time or ends with a crash.
e2e_wait_exit() {
  local secs=${1:-60} i
  for i in $(seq 1 $((secs * 10))); do
    kill -0 "$E2E_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$E2E_PID" 2>/dev/null && e2e_fail "the program did not end within ${secs}s"
  local rc=0
  wait "$E2E_PID" || rc=$?
  E2E_EXIT=$rc
  # Wine reports an unhandled exception with a backtrace in the log.
  if grep -q -e 'Unhandled exception' -e 'Backtrace:' "$E2E_DIR"/program-*.log 2>/dev/null; then
    e2e_fail "the program crashed (see $E2E_DIR)"
  fi
  e2e_log "program ended (exit $rc)"
}

# e2e_running: the program started last is still running.
e2e_running() { kill -0 "$E2E_PID" 2>/dev/null; }

# ---- demo data in the prefix ----------------------------------------------

e2e_download_names() { tr -d '\r' <"$E2E_DEMO/update/download-names.txt" | grep -v '^$'; }

# e2e_install_fonts [DIR]: the nine installed demo fonts into DIR (a folder
# under drive_c by default).
e2e_install_fonts() {
  local dir=${1:-$E2E_C/$E2E_FONT_DIR_REL}
  mkdir -p "$dir"
  cp "$E2E_DEMO"/installed/*.otf "$dir/"
}

# The download-folder copies and the font cache file of a complete setup.
e2e_install_extras() {
  local n
  mkdir -p "$E2E_C/$E2E_DL_DIR_REL" "$E2E_C/$E2E_DL_ROOT_REL"
  while read -r n; do
    printf 'download copy %s\n' "$n" >"$E2E_C/$E2E_DL_DIR_REL/$n"
    printf 'not collected %s\n' "$n" >"$E2E_C/$E2E_DL_ROOT_REL/$n"
  done < <(e2e_download_names)
  # The font cache file in the system folder and, with other bytes, in the
  # 32-bit system folder (syswow64), which is never the system's cache: a
  # 32-bit build asking for the system folder gets a path redirected there
  # unless the redirection guard is active.
  printf 'font cache\n' >"$E2E_C/windows/system32/fntcache.dat"
  [ "$WINEARCH" = win32 ] ||
    printf 'font cache of the 32-bit system folder\n' >"$E2E_C/windows/syswow64/fntcache.dat"
}

# Windows path of a list item to the file under the prefix.
e2e_unix_path() {
  local p=$1 drive rest
  drive=$(printf '%s' "${p:0:1}" | tr 'A-Z' 'a-z')
  rest=${p:3}
  rest=${rest//\\//}
  printf '%s/%s\n' "$(readlink -f "$E2E_PREFIX/dosdevices/$drive:")" "$rest"
}

# e2e_wait_held WHAT: waits until the test build holds where
# PLINTH_SEAM_HOLD says (it makes C:\e2e\hold.held; PLINTH_SEAM_HOLD_FILE
# must be C:\e2e\hold); e2e_release_hold lets it go on.
e2e_wait_held() {
  local i
  for i in $(seq 1 3000); do
    [ -e "$E2E_C/e2e/hold.held" ] && return 0
    e2e_running || e2e_fail "the program ended before $1"
    sleep 0.1
  done
  e2e_fail "the program never reached $1"
}
e2e_release_hold() { touch "$E2E_C/e2e/hold.go"; }

# e2e_check_second_failed ITEMS BEFORE: after a run whose second listed font
# failed (ITEMS: the list, BEFORE: a copy of the second font's file from
# before the run): the first font revised, the second as BEFORE, the others
# untouched, cache file and download copies kept, one WM_FONTCHANGE; then
# the end message is answered and the program ends.
e2e_check_second_failed() {
  local items=$1 before=$2 p
  [ "$(e2e_font_state "$(e2e_unix_path "$(sed -n 1p <<<"$items")")")" = expected ] ||
    e2e_fail "the first font is not revised"
  cmp -s "$(e2e_unix_path "$(sed -n 2p <<<"$items")")" "$before" ||
    e2e_fail "the failing font is not as it was before the run"
  while IFS= read -r p; do
    [ "$(e2e_font_state "$(e2e_unix_path "$p")")" = installed ] || e2e_fail "$p was touched"
  done < <(sed -n '3,$p' <<<"$items")
  e2e_check_extras kept
  e2e_expect_fontchanges 1
  e2e_answer "$T_ASK" 1 --has "$ID_END_STATIC"
  e2e_wait_exit 60
}

# e2e_temp_dir: the prefix user's temporary folder (TEMP, on C:), made if
# missing; its Unix path.
e2e_temp_dir() {
  local rel
  rel=$(python3 - "$E2E_PREFIX/user.reg" <<'EOF'
import sys
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    if line.startswith('"TEMP"="'):
        v = line.strip()[len('"TEMP"="'):-1].replace("\\\\", "/")
        print(v[3:] if v[:3].upper() == "C:/" else "")
        break
EOF
)
  [ -n "$rel" ] || e2e_fail "no temporary folder on C: in user.reg"
  mkdir -p "$E2E_C/$rel"
  printf '%s\n' "$E2E_C/$rel"
}

# e2e_font_state FILE: "expected", "installed" or "other".
e2e_font_state() {
  local f=$1 base
  base=$(basename "$f")
  if cmp -s "$f" "$E2E_DEMO/expected/$base"; then echo expected
  elif cmp -s "$f" "$E2E_DEMO/installed/$base"; then echo installed
  else echo other
  fi
}

# e2e_items: the main dialog's list, one path a line.
e2e_items() {
  e2e_drive items "$T_MAIN" "$ID_LIST" --has "$ID_LIST" || e2e_fail "cannot read the list"
}

# Runs through the start dialog: waits for it, screenshot, "次へ".
e2e_pass_start() {
  e2e_wait "$T_MAIN" --has "$ID_START_TITLES" --timeout 60000
  e2e_shot start-dialog
  e2e_answer "$T_MAIN" 1 --has "$ID_START_TITLES"
}

# Waits for the main dialog with its list after the search.
e2e_wait_main() {
  e2e_wait "$T_MAIN" --has "$ID_LIST" --timeout "${1:-300000}"
}

e2e_pass() {
  e2e_log "PASS: $E2E_NAME"
}

# ---- common set-ups and checks ----------------------------------------------

# The program, the nine installed fonts, the download copies and the font
# cache file, as on a customer's computer.
e2e_standard_setup() {
  : "${E2E_PROGRAM:?}" "${E2E_DEMO:?}"
  [ -d "$E2E_DEMO/installed" ] && [ -d "$E2E_DEMO/expected" ] && [ -d "$E2E_DEMO/update" ] ||
    e2e_fail "no demo data in $E2E_DEMO (run demo/make-demo)"
  e2e_install_program
  e2e_install_fonts
  e2e_install_extras
}

e2e_font_names() { (cd "$E2E_DEMO/installed" && ls -1 ./*.otf | sed 's|^\./||' | LC_ALL=C sort); }

# The list the main dialog should show for the standard set-up, sorted.
e2e_expected_items() {
  local n
  e2e_font_names | while read -r n; do printf '%s\\%s\n' "$E2E_FONT_DIR_WIN" "$n"; done | LC_ALL=C sort
}

# e2e_check_fonts STATE: every installed demo font of the standard set-up is
# in STATE (expected / installed).
e2e_check_fonts() {
  local want=$1 n got
  while read -r n; do
    got=$(e2e_font_state "$E2E_C/$E2E_FONT_DIR_REL/$n")
    [ "$got" = "$want" ] || e2e_fail "$n is $got, not $want"
  done < <(e2e_font_names)
}

# e2e_check_extras kept|deleted: the font cache file and the collected
# download copies; the copies outside the download marker always stay.
e2e_check_extras() {
  local want=$1 n
  if [ "$want" = deleted ]; then
    [ -e "$E2E_C/windows/system32/fntcache.dat" ] && e2e_fail "fntcache.dat was not deleted"
  else
    [ "$(cat "$E2E_C/windows/system32/fntcache.dat" 2>/dev/null)" = 'font cache' ] ||
      e2e_fail "fntcache.dat was deleted or changed"
  fi
  # The 32-bit system folder's cache file is never the system's: it stays.
  [ "$WINEARCH" = win32 ] || [ "$(cat "$E2E_C/windows/syswow64/fntcache.dat" 2>/dev/null)" = 'font cache of the 32-bit system folder' ] ||
    e2e_fail "syswow64\\fntcache.dat was deleted or changed"
  while read -r n; do
    if [ "$want" = deleted ]; then
      [ -e "$E2E_C/$E2E_DL_DIR_REL/$n" ] && e2e_fail "download copy $n was not deleted"
    else
      [ -e "$E2E_C/$E2E_DL_DIR_REL/$n" ] || e2e_fail "download copy $n was deleted"
    fi
    [ -e "$E2E_C/$E2E_DL_ROOT_REL/$n" ] || e2e_fail "C:\\Quillon\\...\\$n was deleted"
  done < <(e2e_download_names)
}

# Font titles of the start dialog, from the embedded update definition.
e2e_start_titles() {
  local ini=${1:-$E2E_DEMO/update/update.ini} m j v
  m=$(iconv -f CP932 -t UTF-8 "$ini" | tr -d '\r' |
      sed -n '/^\[UPDATE_STARTDLG_STRING\]/,/^\[/p' | sed -n 's/^MAXNUM=//p')
  for j in $(seq 1 "${m:-0}"); do
    v=$(iconv -f CP932 -t UTF-8 "$ini" | tr -d '\r' |
        sed -n '/^\[UPDATE_STARTDLG_STRING\]/,/^\[/p' | sed -n "s/^FONT_TEXTTITLE$j=//p")
    [ -n "$v" ] && printf '%s\n' "$v"
  done
}

# Checks the start dialog's texts against the update definition.
e2e_check_start_dialog() {
  local titles left='' right='' i=0 t
  titles=$(e2e_start_titles)
  while IFS= read -r t; do
    i=$((i + 1))
    if [ $i -le 7 ]; then left+="$t"$'\n'; else right+="$t"$'\n'; fi
  done <<<"$titles"
  e2e_expect_text "$T_MAIN" 1024 "$left" --has "$ID_START_TITLES"
  e2e_expect_text "$T_MAIN" 1026 "$right" --has "$ID_START_TITLES"
  e2e_expect_text "$T_MAIN" 1023 $'クイロンフォント製品をご利用のお客様は、下記９フォントが改訂対象です。\n\n' \
    --has "$ID_START_TITLES"
}

# e2e_no_message_while_running SECONDS: fails when a message dialog shows up
# before the program ends.
e2e_no_message_while_running() {
  local secs=$1 i
  for i in $(seq 1 "$secs"); do
    e2e_running || return 0
    # Visible ones only: the dialog just answered may still be on its way out.
    # The start dialog counts as well: the program must end before it. (The
    # empty main dialog may flash up for a moment under Wine, which shows a
    # WS_VISIBLE dialog after WM_INITDIALOG even when that ended it.)
    local shown=0
    [ "$(e2e_drive count "$T_ASK")" != 0 ] && shown=1
    if [ "${E2E_NO_START:-0}" = 1 ] &&
       [ "$(e2e_drive count "$T_MAIN" --has "$ID_START_TITLES")" != 0 ]; then shown=1; fi
    if [ $shown = 1 ]; then
      e2e_shot unexpected-message
      e2e_fail "a message dialog appeared: $(e2e_drive texts "$T_ASK")"
    fi
    sleep 1
  done
}

# Ends the program from its main dialog: 中止, then "はい".
e2e_stop_program() {
  e2e_press "$T_MAIN" 2 --has "$ID_LIST" -- "$T_ASK" --has "$ID_MSG_EDIT"
  e2e_message "$ID_MSG_EDIT" "$S_102"
  e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
  e2e_wait_exit 60
}

# e2e_variant_program EDIT...: the program with other update data; the
# resources of the copy on C:\e2e are replaced (see e2edrive setres).
#   ini FILE          INIFILE 2000 from FILE
#   pa ID FILE        FONT_PA ID from FILE (- deletes it)
e2e_variant_program() {
  e2e_install_program
  local n=0
  while [ $# -gt 0 ]; do
    n=$((n + 1))
    case $1 in
      ini) cp "$2" "$E2E_C/e2e/res$n"
           e2e_drive setres 'C:\e2e\plinth_202210.exe' INIFILE 2000 "C:\\e2e\\res$n" >/dev/null ||
             e2e_fail "cannot replace the update definition"
           shift 2 ;;
      pa)  if [ "$3" = - ]; then
             e2e_drive setres 'C:\e2e\plinth_202210.exe' FONT_PA "$2" - >/dev/null
           else
             cp "$3" "$E2E_C/e2e/res$n"
             e2e_drive setres 'C:\e2e\plinth_202210.exe' FONT_PA "$2" "C:\\e2e\\res$n" >/dev/null
           fi || e2e_fail "cannot replace FONT_PA $2"
           shift 3 ;;
      *) e2e_fail "e2e_variant_program: $1" ;;
    esac
  done
  rm -f "$E2E_C"/e2e/res*
}

# e2e_slow_drive LETTER: a fixed drive of 30 x 30 x 20 real, empty folders
# (18,930 with their parents, about 75 MB of directory blocks), so that the
# walk takes its time: some 20 s here under Wine. Links back to the root no
# longer make a walk long: each folder is entered at most once through them.
e2e_slow_drive() {
  local letter=$1
  e2e_link_drive "$letter"
  (cd "$E2E_DRIVE_DIR" && mkdir -p f{00..29}/g{00..29}/h{00..19})
}

# WM_FONTCHANGE broadcasts, counted by a hidden top-level window of e2edrive
# (started before the program, ended with the prefix).
e2e_listen_fontchange() {
  rm -f "$E2E_C/e2e/fontchange.txt"
  wine 'C:\e2e\e2edrive.exe' fontchange 'C:\e2e\fontchange.txt' --timeout 1800000 \
    >"$E2E_DIR/listener.log" 2>&1 </dev/null &
  local i
  for i in $(seq 1 100); do
    [ -s "$E2E_C/e2e/fontchange.txt" ] && return 0
    sleep 0.1
  done
  e2e_fail "the WM_FONTCHANGE listener did not start"
}

# e2e_expect_fontchanges N: exactly N broadcasts so far (waits a little for
# posted ones to arrive).
e2e_expect_fontchanges() {
  local want=$1 got i
  for i in $(seq 1 30); do
    got=$(tr -d '\r\n' <"$E2E_C/e2e/fontchange.txt")
    [ "$got" -ge "$want" ] && break
    sleep 0.1
  done
  [ "$want" -gt 0 ] && sleep 0.5
  got=$(tr -d '\r\n' <"$E2E_C/e2e/fontchange.txt")
  [ "$got" = "$want" ] || e2e_fail "$got WM_FONTCHANGE broadcasts, not $want"
}

# e2e_watch_dialogs: in the background, a picture of each dialog of the
# program as it appears (only that window, never the rest of a user's
# screen). Ends with the program.
e2e_watch_dialogs() {
  (
    declare -A seen=()
    local n=0 line hwnd title xid
    while e2e_running; do
      timeout 60 wine 'C:\e2e\e2edrive.exe' windows >"$E2E_DIR/watch.out" 2>/dev/null </dev/null || true
      while IFS=$'\t' read -r hwnd _pid vis class title; do
        [ "$vis" = 1 ] && [ "$class" = '#32770' ] || continue
        [ -n "${seen[$hwnd$title]:-}" ] && continue
        seen[$hwnd$title]=1
        sleep 0.7
        timeout 60 wine 'C:\e2e\e2edrive.exe' xid "hwnd:$hwnd" >"$E2E_DIR/watch.xid" 2>/dev/null </dev/null || continue
        xid=$(tr -d '\r\n' <"$E2E_DIR/watch.xid")
        n=$((n + 1))
        timeout 30 import -display "$DISPLAY" -window "$xid" \
          "$E2E_SHOT_DIR/$(printf '%02d' "$n")-${title// /_}.png" >/dev/null 2>&1 || true
      done <"$E2E_DIR/watch.out"
      sleep 0.5
    done
  ) &
  E2E_WATCH_PID=$!
}

# Control rectangles (x y w h, dialog units) of each dialog's template, for
# the controls that have an id; "CW CH" first, the client size.
L_MAIN='443 301|1 210 265 115 20|2 130 265 65 20|1005 21 70 415 190'
L_START='322 197|1 181 170 60 20|2 75 170 65 20|1023 10 25 285 9|1024 11 35 143 83|1026 164 36 143 61'
L_SEARCH='275 126|1077 14 45 200 30|1076 108 104 50 14'
L_PROGRESS='427 166|1012 63 26 305 21|1007 67 57 301 14|1009 373 56 35 14|1011 67 81 300 25|1008 67 112 300 14|1010 373 112 40 14|1006 173 131 76 14'
L_OK='258 90|1017 7 7 244 51|1 201 69 50 14'
L_ASK='266 90|1017 7 7 252 48|1 142 69 50 14|2 65 69 50 14'
L_NORMAL_END='282 90|1013 10 10 263 45|1 150 65 60 14|2 75 65 50 14'
L_END='287 90|1013 15 15 250 40|1 225 68 55 14'
L_ABOUT='235 55|1 175 35 50 14'

# e2e_check_layout TITLE LAYOUT [ARGS]: every control of LAYOUT sits where the
# template puts it (within one dialog unit: pixels are whole numbers).
e2e_check_layout() {
  local title=$1 layout=$2; shift 2
  local size=${layout%%|*} got entry id x y w h gx gy gw gh
  got=$(e2e_drive rects "$title" $size "$@") || e2e_fail "cannot read the layout of $title"
  IFS='|' read -ra entries <<<"${layout#*|}"
  for entry in "${entries[@]}"; do
    read -r id x y w h <<<"$entry"
    read -r gx gy gw gh < <(awk -F'\t' -v id="$id" '$1 == id {print $2, $3, $4, $5; exit}' <<<"$got")
    [ -n "${gx:-}" ] || e2e_fail "\"$title\" has no control $id"
    local a b
    for a in "x $x $gx" "y $y $gy" "w $w $gw" "h $h $gh"; do
      set -- $a
      b=$(( $2 - $3 )); b=${b#-}
      [ "$b" -le 1 ] || e2e_fail "\"$title\" control $id: $1 is $3 units, the template says $2"
    done
  done
}

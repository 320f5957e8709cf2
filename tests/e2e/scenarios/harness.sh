#!/usr/bin/env bash
# The harness itself, on a small dialog program of our own (e2esample): the
# prefix has no Z:, Japanese titles and texts come back as written, list items
# of another process are read, posted keys reach the program's loop, a button
# that opens a modal dialog is pressed without blocking, and waits end.
. "$(dirname "$0")/../lib.sh"
: "${E2E_SAMPLE:?}"

e2e_begin harness
e2e_start_wine
[ -e "$E2E_PREFIX/dosdevices/z:" ] && e2e_fail "the prefix maps Z:"
e2e_install_program e2esample.exe "$E2E_SAMPLE"
e2e_start e2esample.exe

T='見本ダイアログ'
e2e_wait "$T" --timeout 60000
e2e_shot sample

# A bounded wait for a window that never comes ends with exit code 3.
rc=0; e2e_drive wait 'ありえない窓' --timeout 500 >/dev/null || rc=$?
[ "$rc" = 3 ] || e2e_fail "wait for a missing window gave $rc, not 3"
rc=0; e2e_drive wait "$T" --has 4242 --timeout 300 >/dev/null || rc=$?
[ "$rc" = 3 ] || e2e_fail "--has with a missing control still matched"

texts=$(e2e_drive texts "$T") || e2e_fail "texts"
grep -qF $'2\tButton\tv\t中止' <<<"$texts" || e2e_fail "texts lack the Cancel button: $texts"
grep -qF '下記のフォントが対象です。' <<<"$texts" || e2e_fail "texts lack the static text"

items=$(e2e_drive items "$T" 1005) || e2e_fail "items"
[ "$items" = $'C:\\Fonts\\a.otf\nD:\\フォント\\b.otf' ] || e2e_fail "items: $items"
cols=$(e2e_drive columns "$T" 1005) || e2e_fail "columns"
[ "$cols" = $'1\n600\tフォント名' ] || e2e_fail "columns: $cols"

# Control rectangles in dialog units, against the sample's template; one
# unit off in a single field is caught.
e2e_check_layout "$T" '240 120|1 120 96 50 16|2 60 96 50 16|1017 8 20 224 14|1005 8 38 224 52'
(E2E_SHOT_DIR='' e2e_check_layout "$T" '240 120|1 120 96 50 16|1017 8 22 224 14' 2>/dev/null) &&
  e2e_fail "a control 2 units off passed the layout check"

# Keys are posted into the program's own loop, which counts them.
e2e_drive key "$T" enter >/dev/null || e2e_fail "key"
e2e_drive key "$T" escape >/dev/null || e2e_fail "key"
sleep 1
e2e_expect_text "$T" 1017 'keys=2'

# A button whose handler runs a modal dialog: the click returns at once.
e2e_click "$T" 2
e2e_wait "$T_ASK" --timeout 10000
e2e_shot ask
e2e_answer "$T_ASK" 2
e2e_wait_gone "$T_ASK" --timeout 10000
e2e_running || e2e_fail "the sample ended on いいえ"
e2e_click "$T" 2
e2e_wait "$T_ASK" --timeout 10000
e2e_answer "$T_ASK" 1
e2e_wait_exit 30
[ "$E2E_EXIT" = 0 ] || e2e_fail "exit code $E2E_EXIT"
rc=0; e2e_drive exists "$T" >/dev/null || rc=$?
[ "$rc" = 4 ] || e2e_fail "the window outlived its program"
# Nothing on C: leads out of the prefix (Wine links the user folders to the
# home folder), also after programs ran.
while IFS= read -r l; do
  case $(readlink -f "$l") in
    "$E2E_PREFIX"/*) ;;
    *) e2e_fail "$l leads out of the prefix" ;;
  esac
done < <(find "$E2E_C" -type l)
e2e_pass

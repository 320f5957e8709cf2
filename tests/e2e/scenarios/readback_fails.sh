#!/usr/bin/env bash
# The second listed font cannot be read back once written (its file is cut
# to nothing between the overwrite and the verification, while the test
# build holds there): the revision ends with 12, message 123 names its full
# path; the first font stays revised, the second is put back as it was, the
# third and later are untouched; one WM_FONTCHANGE; the cache file and the
# download copies stay.
. "$(dirname "$0")/../lib.sh"
: "${E2E_SEAM_PROGRAM:?}"

e2e_begin readback_fails
E2E_PROGRAM=$E2E_SEAM_PROGRAM e2e_standard_setup
e2e_start_wine
e2e_listen_fontchange
export PLINTH_SEAM_HOLD=before-verify:2 PLINTH_SEAM_HOLD_FILE='C:\e2e\hold'
e2e_start
e2e_pass_start
e2e_wait_main
items=$(e2e_items) || e2e_fail "items"
second=$(sed -n 2p <<<"$items")
second_unix=$(e2e_unix_path "$second")
[ -f "$second_unix" ] || e2e_fail "no file behind $second"
cp "$second_unix" "$E2E_DIR/second-before"

e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
e2e_wait_held "the second font's verification"
[ "$(e2e_font_state "$(e2e_unix_path "$(sed -n 1p <<<"$items")")")" = expected ] ||
  e2e_fail "the first font was not revised before the second"
: >"$second_unix"
e2e_release_hold

S_123="改訂後のフォントファイル(${second})の読み込みに失敗しました。"
e2e_message "$ID_END_STATIC" "$S_123" 300000
e2e_shot message-123
e2e_check_second_failed "$items" "$E2E_DIR/second-before"
e2e_pass

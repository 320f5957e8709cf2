#!/usr/bin/env bash
# The second listed font can no longer be read when its turn comes (it was
# cut short after the search): message 114 names its full path; the first
# font is revised, the second left as it was, the third and later untouched;
# the cache file and the download copies stay.
. "$(dirname "$0")/../lib.sh"

e2e_begin second_font_fails
e2e_standard_setup
e2e_start_wine
e2e_listen_fontchange
e2e_start
e2e_pass_start
e2e_wait_main
items=$(e2e_items) || e2e_fail "items"
second=$(sed -n 2p <<<"$items")
second_unix=$(e2e_unix_path "$second")
[ -f "$second_unix" ] || e2e_fail "no file behind $second"
head -c 1000 "$E2E_DEMO/installed/$(basename "$second_unix")" >"$second_unix"
cp "$second_unix" "$E2E_DIR/second-before"

e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
e2e_message "$ID_END_STATIC" "${S_114/\%s/$second}" 300000
e2e_shot message-114
e2e_check_layout "$T_ASK" "$L_END" --has "$ID_END_STATIC"
e2e_check_second_failed "$items" "$E2E_DIR/second-before"
e2e_pass

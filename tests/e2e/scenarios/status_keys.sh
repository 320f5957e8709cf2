#!/usr/bin/env bash
# Enter and Escape do nothing in the search and the progress dialogs: no
# confirmation, no stop; the run then ends normally.
. "$(dirname "$0")/../lib.sh"

e2e_begin status_keys
e2e_standard_setup
e2e_slow_drive d
e2e_start_wine
e2e_start
e2e_pass_start
e2e_wait "$T_SEARCH" --timeout 60000
for k in enter escape enter escape; do
  e2e_drive key "$T_SEARCH" $k >/dev/null || e2e_fail "key $k"
done
sleep 2
e2e_drive exists "$T_ASK" >/dev/null && e2e_fail "a key in the search dialog asked to stop"
e2e_drive wait "$T_SEARCH" --timeout 1000 >/dev/null || e2e_fail "a key closed the search dialog"
e2e_wait_main
items=$(e2e_items) || e2e_fail "items"
# In the order of the search: the walk lists a folder by upper-cased name.
[ "$items" = "$(e2e_expected_items | LC_ALL=C sort -f)" ] || e2e_fail "list: $items"

e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
# The run lasts at least 9 x 300 ms + 1 s: two keys and the checks fit in.
for k in enter escape; do
  e2e_drive key "$T_PROGRESS" $k >/dev/null || e2e_fail "key $k"
done
sleep 0.3
e2e_drive exists "$T_ASK" --has "$ID_MSG_EDIT" >/dev/null && e2e_fail "a key in the progress dialog asked to stop"
e2e_drive wait "$T_PROGRESS" --timeout 1000 >/dev/null || e2e_fail "a key closed the progress dialog"
e2e_message "$ID_END_STATIC" "$S_105" 600000
e2e_check_fonts expected
e2e_answer "$T_ASK" 2 --has "$ID_END_STATIC"
e2e_wait_exit 60
e2e_pass

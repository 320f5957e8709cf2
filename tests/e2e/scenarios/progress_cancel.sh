#!/usr/bin/env bash
# Cancel in the progress dialog, confirmed: the run ends with message 106;
# fonts before the cancelled one are revised, the later ones untouched, none
# is left half-written; the cache file and the download copies stay.
. "$(dirname "$0")/../lib.sh"

e2e_begin progress_cancel
e2e_standard_setup
e2e_start_wine
e2e_listen_fontchange
e2e_start
e2e_pass_start
e2e_wait_main
items=$(e2e_items) || e2e_fail "items"

e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
e2e_press "$T_PROGRESS" "$ID_PROGRESS_CANCEL" -- "$T_ASK" --has "$ID_MSG_EDIT"
e2e_message "$ID_MSG_EDIT" "$S_102"
e2e_shot message-102
e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
e2e_message "$ID_END_STATIC" "$S_106" 300000
e2e_shot message-106
e2e_drive exists "$T_PROGRESS" >/dev/null && e2e_fail "the progress dialog is still there"

# In list order: revised ones, then untouched ones.
seen_installed=
while IFS= read -r p; do
  st=$(e2e_font_state "$(e2e_unix_path "$p")")
  case $st in
    expected) [ -n "$seen_installed" ] && e2e_fail "$p revised after an untouched font" ;;
    installed) seen_installed=1 ;;
    *) e2e_fail "$p is neither the installed nor the revised font" ;;
  esac
done <<<"$items"
[ -n "$seen_installed" ] || e2e_fail "the cancel came too late: every font was revised"
e2e_check_extras kept
e2e_expect_fontchanges 1
e2e_answer "$T_ASK" 1 --has "$ID_END_STATIC"
e2e_wait_exit 60
e2e_pass

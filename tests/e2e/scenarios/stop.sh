#!/usr/bin/env bash
# Stop in the main dialog: "いいえ" keeps it open, "はい" ends the program
# without any further message and without touching a font.
. "$(dirname "$0")/../lib.sh"

e2e_begin stop
e2e_standard_setup
e2e_start_wine
e2e_listen_fontchange
e2e_start
e2e_pass_start
e2e_wait_main
e2e_press "$T_MAIN" 2 --has "$ID_LIST" -- "$T_ASK" --has "$ID_MSG_EDIT"
e2e_message "$ID_MSG_EDIT" "$S_102"
e2e_shot message-102
e2e_check_layout "$T_ASK" "$L_ASK" --has "$ID_MSG_EDIT"
e2e_answer "$T_ASK" 2 --has "$ID_MSG_EDIT"
e2e_wait_gone "$T_ASK" --timeout 10000
sleep 1
e2e_drive wait "$T_MAIN" --has "$ID_LIST" --timeout 2000 >/dev/null || e2e_fail "いいえ closed the main dialog"
e2e_running || e2e_fail "いいえ ended the program"

e2e_press "$T_MAIN" 2 --has "$ID_LIST" -- "$T_ASK" --has "$ID_MSG_EDIT"
e2e_message "$ID_MSG_EDIT" "$S_102"
e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
e2e_no_message_while_running 30
e2e_wait_exit 30
e2e_check_fonts installed
e2e_check_extras kept
e2e_expect_fontchanges 0
e2e_pass

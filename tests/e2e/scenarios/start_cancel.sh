#!/usr/bin/env bash
# Stop in the start dialog: "いいえ" keeps it, "はい" ends the program before
# any search, with no further message.
. "$(dirname "$0")/../lib.sh"

e2e_begin start_cancel
e2e_standard_setup
e2e_start_wine
e2e_start
e2e_wait "$T_MAIN" --has "$ID_START_TITLES" --timeout 60000
e2e_press "$T_MAIN" 2 --has "$ID_START_TITLES" -- "$T_ASK" --has "$ID_MSG_EDIT"
e2e_message "$ID_MSG_EDIT" "$S_102"
e2e_answer "$T_ASK" 2 --has "$ID_MSG_EDIT"
e2e_wait_gone "$T_ASK" --timeout 10000
e2e_drive wait "$T_MAIN" --has "$ID_START_TITLES" --timeout 2000 >/dev/null ||
  e2e_fail "いいえ closed the start dialog"
e2e_drive key "$T_MAIN" escape --has "$ID_START_TITLES" >/dev/null
e2e_message "$ID_MSG_EDIT" "$S_102"
e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
e2e_no_message_while_running 30
e2e_wait_exit 30
e2e_drive exists "$T_SEARCH" >/dev/null && e2e_fail "a search dialog is left"
e2e_check_fonts installed
e2e_pass

#!/usr/bin/env bash
# No installed copy of any target font: message 107, and the search dialog is
# already gone when it shows.
. "$(dirname "$0")/../lib.sh"

e2e_begin nothing_found
e2e_install_program
e2e_install_extras
# A copy that is read-only is passed over as well.
e2e_install_fonts "$E2E_C/ReadOnly"
chmod a-w "$E2E_C"/ReadOnly/*.otf
e2e_start_wine
e2e_start

e2e_pass_start
e2e_message "$ID_MSG_EDIT" "$S_107" 300000
e2e_shot message-107
rc=0; e2e_drive exists "$T_SEARCH" >/dev/null || rc=$?
[ "$rc" = 4 ] || e2e_fail "the search dialog is still there under message 107"
e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
e2e_wait_exit 60
e2e_check_extras kept
e2e_pass

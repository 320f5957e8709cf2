#!/usr/bin/env bash
# system_version.sh win8|vista: Windows 8 is not supported (message 110);
# Windows Vista passes the check but is not accepted and ends silently.
. "$(dirname "$0")/../lib.sh"
ver=${1:?win8 or vista}

e2e_begin "system_$ver"
e2e_standard_setup
e2e_start_wine
wine winecfg -v "$ver" >"$E2E_DIR/winecfg.log" 2>&1 </dev/null || e2e_fail "winecfg -v $ver"
e2e_start

case $ver in
  win8)
    e2e_message "$ID_MSG_EDIT" "$S_110"
    e2e_shot message-110
    e2e_drive exists "$T_MAIN" --has "$ID_START_TITLES" >/dev/null && e2e_fail "a start dialog appeared"
    e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
    e2e_wait_exit 60 ;;
  vista)
    E2E_NO_START=1 e2e_no_message_while_running 60
    e2e_wait_exit 10
    [ "$(e2e_drive count "$T_MAIN")" = 0 ] || e2e_fail "a dialog of the program is left" ;;
  *) e2e_fail "unknown version $ver" ;;
esac
e2e_check_fonts installed
e2e_check_extras kept
e2e_pass

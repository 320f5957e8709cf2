#!/usr/bin/env bash
# seam.sh no_admin|query_failed|restart: the cases Wine cannot produce, on
# the test build of the program (plinth_202210_seam, stored as
# plinth_202210.exe), whose system edges take their answers from the
# environment:
#   no_admin      a token without administrator rights: message 111, end
#   query_failed  the version query fails: message 109, end
#   restart       "再起動" after success asks for a restart (EWX_REBOOT |
#                 EWX_FORCEIFHUNG: only a hung program is forced to close;
#                 shutdown privilege enabled), written to a file instead of
#                 restarting the machine the tests run on
. "$(dirname "$0")/../lib.sh"
case_=${1:?no_admin, query_failed or restart}
: "${E2E_SEAM_PROGRAM:?}"

e2e_begin "seam_$case_"
E2E_PROGRAM=$E2E_SEAM_PROGRAM e2e_standard_setup
e2e_start_wine
S_109=$'セットアップの初期化でエラーが発生しました。\r\nマシンを再起動後、今一度、改訂プログラムを実行して下さい。\r\n改善されない場合は、弊社サポートまで、ご連絡ください。'
S_111=$'現在、ログオンしているユーザの権限では、改訂できません。\r\nAdministrator権限のあるユーザで、ログオンしなおしてください。'

case $case_ in
  no_admin|query_failed)
    if [ "$case_" = no_admin ]; then
      export PLINTH_SEAM_ADMIN=0; want=$S_111
    else
      export PLINTH_SEAM_SYSTEM_CODE=1000; want=$S_109
    fi
    e2e_start
    e2e_message "$ID_MSG_EDIT" "$want"
    e2e_shot "message-$case_"
    e2e_drive exists "$T_MAIN" --has "$ID_START_TITLES" >/dev/null && e2e_fail "a start dialog appeared"
    e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
    e2e_wait_exit 60
    e2e_check_fonts installed
    e2e_check_extras kept ;;
  restart)
    export PLINTH_SEAM_RESTART_LOG='C:\e2e\restart.log'
    e2e_start
    e2e_pass_start
    e2e_wait_main
    e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
    e2e_message "$ID_END_STATIC" "$S_105" 600000
    e2e_check_fonts expected
    e2e_check_extras deleted
    [ -e "$E2E_C/e2e/restart.log" ] && e2e_fail "a restart was asked for before 再起動"
    e2e_answer "$T_ASK" 1 --has "$ID_END_STATIC"
    e2e_wait_exit 60
    log=$(tr -d '\r' <"$E2E_C/e2e/restart.log" 2>/dev/null) || e2e_fail "no restart asked for"
    [ "$log" = 'ExitWindowsEx flags=0x00000012 reason=0 privilege=1' ] ||
      e2e_fail "restart request: $log" ;;
  *) e2e_fail "unknown case $case_" ;;
esac
e2e_pass

#!/usr/bin/env bash
# seam.sh CASE: the cases Wine cannot produce, on the test build of the
# program (plinth_202210_seam, stored as plinth_202210.exe), whose system
# edges take their answers from the environment.
#
# The start-up cases are rows of one table: the system code and the
# administrator answer the program gets (- : the real one, from Wine) and
# what follows: "start" (accepted: the start dialog shows, with no message;
# Stop and "はい" end it) or the message it ends with (its OK ends it).
#
# restart: "再起動" after success asks for a restart (EWX_REBOOT |
# EWX_FORCEIFHUNG: only a hung program is forced to close; shutdown
# privilege enabled), written to a file instead of restarting the machine the
# tests run on.
. "$(dirname "$0")/../lib.sh"
case_=${1:?a start-up case or restart}
: "${E2E_SEAM_PROGRAM:?}"

#                   code  admin  outcome
declare -A STARTUP=(
  [no_admin]='      -     0      111'     # a token without administrator rights
  [query_failed]='  1000  -      109'     # the version query fails
  [win7]='          8     -      start'   # Windows 7
  [win81]='         10    -      start'   # Windows 8.1
  [old]='           1001  -      110'     # older than Vista
  [vista_no_admin]='7     0      111'     # Vista: the rights are checked before it is refused
)

e2e_begin "seam_$case_"
E2E_PROGRAM=$E2E_SEAM_PROGRAM e2e_standard_setup
e2e_start_wine
S_109=$'セットアップの初期化でエラーが発生しました。\r\nマシンを再起動後、今一度、改訂プログラムを実行して下さい。\r\n改善されない場合は、弊社サポートまで、ご連絡ください。'
S_111=$'現在、ログオンしているユーザの権限では、改訂できません。\r\nAdministrator権限のあるユーザで、ログオンしなおしてください。'

if [ -n "${STARTUP[$case_]:-}" ]; then
  read -r code admin outcome <<<"${STARTUP[$case_]}"
  [ "$code" = - ] || export PLINTH_SEAM_SYSTEM_CODE=$code
  [ "$admin" = - ] || export PLINTH_SEAM_ADMIN=$admin
  e2e_log "system code ${code}, administrator ${admin}: expecting ${outcome}"
  e2e_start
  if [ "$outcome" = start ]; then
    e2e_wait "$T_MAIN" --has "$ID_START_TITLES" --timeout 60000
    e2e_shot "start-$case_"
    [ "$(e2e_drive count "$T_ASK")" = 0 ] || e2e_fail "a message came with the start dialog: $(e2e_drive texts "$T_ASK")"
    e2e_check_start_dialog
    e2e_press "$T_MAIN" 2 --has "$ID_START_TITLES" -- "$T_ASK" --has "$ID_MSG_EDIT"
    e2e_message "$ID_MSG_EDIT" "$S_102"
    e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
    e2e_no_message_while_running 30
  else
    want=S_$outcome
    e2e_message "$ID_MSG_EDIT" "${!want}"
    e2e_shot "message-$case_"
    e2e_drive exists "$T_MAIN" --has "$ID_START_TITLES" >/dev/null && e2e_fail "a start dialog appeared"
    e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
  fi
  e2e_wait_exit 60
  e2e_drive exists "$T_SEARCH" >/dev/null && e2e_fail "a search dialog is left"
  e2e_check_fonts installed
  e2e_check_extras kept
else
  case $case_ in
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
    *) e2e_fail "unknown case $case_ (one of: ${!STARTUP[*]} restart)" ;;
  esac
fi
e2e_pass

#!/usr/bin/env bash
# "再起動" after a complete success restarts the system. Under Wine a restart
# (ExitWindowsEx with EWX_REBOOT) restarts the prefix, which runs its RunOnce
# entries: the marker file they write shows that the restart happened.
. "$(dirname "$0")/../lib.sh"

e2e_begin restart
e2e_standard_setup
e2e_start_wine
wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\RunOnce' /v e2e /t REG_SZ \
  /d 'cmd /c echo restarted > C:\e2e\restarted.txt' /f /reg:64 >"$E2E_DIR/reg.log" 2>&1 </dev/null
e2e_start
e2e_pass_start
e2e_wait_main
e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
e2e_message "$ID_END_STATIC" "$S_105" 600000
e2e_check_fonts expected
[ -e "$E2E_C/e2e/restarted.txt" ] && e2e_fail "restarted before 再起動"
e2e_answer "$T_ASK" 1 --has "$ID_END_STATIC"
e2e_wait_exit 60
for i in $(seq 1 100); do
  [ -e "$E2E_C/e2e/restarted.txt" ] && break
  sleep 0.2
done
[ -e "$E2E_C/e2e/restarted.txt" ] || e2e_fail "再起動 did not restart the system"
e2e_pass

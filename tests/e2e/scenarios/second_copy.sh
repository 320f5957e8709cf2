#!/usr/bin/env bash
# A second copy started from the same file name ends at once and silently;
# a copy stored under another file name has another mutex and runs.
. "$(dirname "$0")/../lib.sh"

e2e_begin second_copy
e2e_standard_setup
e2e_install_program plinth_other.exe
e2e_start_wine
e2e_start
first=$E2E_PID
e2e_wait "$T_MAIN" --has "$ID_START_TITLES" --timeout 60000

e2e_start_alongside
e2e_wait_exit 60
[ "$(e2e_drive count "$T_MAIN")" = 1 ] || e2e_fail "the second copy shows a window"
e2e_drive exists "$T_ASK" >/dev/null && e2e_fail "the second copy showed a message"
[ "$(e2e_drive procs plinth_202210.exe)" = 1 ] || e2e_fail "not exactly one copy runs"
kill -0 "$first" 2>/dev/null || e2e_fail "the first copy ended"

e2e_start plinth_other.exe
e2e_drive wait-procs plinth_other.exe 1 --timeout 30000 >/dev/null || e2e_fail "plinth_other.exe did not start"
for i in $(seq 1 300); do
  [ "$(e2e_drive count "$T_MAIN" --has "$ID_START_TITLES")" = 2 ] && break
  sleep 0.2
done
[ "$(e2e_drive count "$T_MAIN" --has "$ID_START_TITLES")" = 2 ] ||
  e2e_fail "the copy under another name shows no start dialog"
e2e_shot two-start-dialogs
e2e_pass

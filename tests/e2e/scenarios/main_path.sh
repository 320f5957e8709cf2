#!/usr/bin/env bash
# The main path: start dialog, search, list, About, Execute, progress, the
# success message 105 and "キャンセル" (no restart). Afterwards every demo
# font equals its expected revised bytes, fntcache.dat in the system folder
# and the collected download copies are gone, the copies outside the
# download marker are kept.
. "$(dirname "$0")/../lib.sh"

e2e_begin main_path
e2e_standard_setup
e2e_start_wine
# A restart of the prefix (wineboot) runs RunOnce entries: the marker file
# tells whether the program restarted the system (see restart.sh).
wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\RunOnce' /v e2e /t REG_SZ \
  /d 'cmd /c echo restarted > C:\e2e\restarted.txt' /f >"$E2E_DIR/reg.log" 2>&1 </dev/null
e2e_listen_fontchange
e2e_start

e2e_wait "$T_MAIN" --has "$ID_START_TITLES" --timeout 60000
e2e_shot start-dialog
e2e_check_start_dialog
e2e_check_layout "$T_MAIN" "$L_START" --has "$ID_START_TITLES"
e2e_answer "$T_MAIN" 1 --has "$ID_START_TITLES"
# The search dialog may come and go before we look: take it when we can.
if e2e_drive wait "$T_SEARCH" --timeout 5000 >/dev/null; then E2E_SHOT_DELAY=0 e2e_shot search-dialog; fi

e2e_wait_main
e2e_shot main-dialog
e2e_check_layout "$T_MAIN" "$L_MAIN" --has "$ID_LIST"
cols=$(e2e_drive columns "$T_MAIN" "$ID_LIST" --has "$ID_LIST") || e2e_fail "columns"
[ "$cols" = $'1\n600\tフォント名' ] || e2e_fail "list columns: $cols"
items=$(e2e_items) || e2e_fail "items"
[ "$(LC_ALL=C sort <<<"$items")" = "$(e2e_expected_items)" ] || e2e_fail "list: $items"
e2e_drive exists "$T_SEARCH" >/dev/null && e2e_fail "the search dialog outlived the search"

# The About entry of the system menu.
e2e_drive syscommand "$T_MAIN" 16 --has "$ID_LIST" >/dev/null || e2e_fail "syscommand"
e2e_wait "$T_ABOUT" --timeout 10000
e2e_shot about-dialog
e2e_check_layout "$T_ABOUT" "$L_ABOUT"
about=$(e2e_drive texts "$T_ABOUT") || e2e_fail "about texts"
grep -qF 'plinth_202210 Version 1.0' <<<"$about" || e2e_fail "About: $about"
e2e_answer "$T_ABOUT" 1
e2e_wait_gone "$T_ABOUT" --timeout 10000

e2e_expect_fontchanges 0
e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
E2E_SHOT_DELAY=1.5 e2e_shot progress-dialog
e2e_check_layout "$T_PROGRESS" "$L_PROGRESS"
state=$(e2e_drive state "$T_MAIN" --has "$ID_LIST") || e2e_fail "state"
[[ $state == visible=0* ]] || e2e_fail "the main dialog is visible during the run: $state"

e2e_message "$ID_END_STATIC" "$S_105" 600000
e2e_shot success-message
e2e_check_layout "$T_ASK" "$L_NORMAL_END" --has "$ID_END_STATIC"
e2e_drive exists "$T_PROGRESS" >/dev/null && e2e_fail "the progress dialog is still there"
e2e_check_fonts expected
e2e_check_extras deleted
e2e_expect_fontchanges 1

e2e_answer "$T_ASK" 2 --has "$ID_END_STATIC"
e2e_wait_exit 60
[ "$E2E_EXIT" = 0 ] || e2e_fail "exit code $E2E_EXIT"
sleep 2
[ -e "$E2E_C/e2e/restarted.txt" ] && e2e_fail "キャンセル restarted the system"
e2e_pass

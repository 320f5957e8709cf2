#!/usr/bin/env bash
# Cancel at the first font's report of current 75 (its checksums computed,
# nothing written yet), confirmed: the test build holds at that report
# (PLINTH_SEAM_HOLD=progress-75) while the test looks at the temporary
# folder (no file made since Execute) and clicks Cancel; the click is taken
# at that report. The run ends with 106; no temporary font file was made,
# at that moment or later; every font is as it was; the cache file and the
# download copies stay.
. "$(dirname "$0")/../lib.sh"
: "${E2E_SEAM_PROGRAM:?}"

e2e_begin cancel_at_75
E2E_PROGRAM=$E2E_SEAM_PROGRAM e2e_standard_setup
e2e_start_wine
temp=$(e2e_temp_dir) || e2e_fail "no temporary folder on C:"
e2e_listen_fontchange
export PLINTH_SEAM_HOLD=progress-75:1 PLINTH_SEAM_HOLD_FILE='C:\e2e\hold'
e2e_start
e2e_pass_start
e2e_wait_main
(cd "$temp" && find . -mindepth 1 | LC_ALL=C sort) >"$E2E_DIR/temp-before"

e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
e2e_wait_held "the first font's report of 75"
(cd "$temp" && find . -mindepth 1 | LC_ALL=C sort) >"$E2E_DIR/temp-at-75"
made=$(comm -13 "$E2E_DIR/temp-before" "$E2E_DIR/temp-at-75")
[ -z "$made" ] || e2e_fail "made in the temporary folder by the report of 75: $made"
e2e_check_fonts installed
e2e_click "$T_PROGRESS" "$ID_PROGRESS_CANCEL"
e2e_release_hold
e2e_message "$ID_MSG_EDIT" "$S_102"
# Asked within the report of 75: the dialog still shows it.
current=$(e2e_drive text "$T_PROGRESS" 1010) || e2e_fail "no current percentage"
[ "$(tr -d '\r\n' <<<"$current")" = '75%' ] || e2e_fail "the cancel was taken at current $current, not 75"
e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
e2e_message "$ID_END_STATIC" "$S_106" 300000
e2e_shot message-106
(cd "$temp" && find . -mindepth 1 | LC_ALL=C sort) >"$E2E_DIR/temp-at-end"
made=$(comm -13 "$E2E_DIR/temp-before" "$E2E_DIR/temp-at-end")
[ -z "$made" ] || e2e_fail "left in the temporary folder: $made"
e2e_check_fonts installed
e2e_check_extras kept
e2e_expect_fontchanges 1
e2e_answer "$T_ASK" 1 --has "$ID_END_STATIC"
e2e_wait_exit 60
e2e_pass

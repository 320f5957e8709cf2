#!/usr/bin/env bash
# A maker's release revises its fonts: the signed program of release A
# (test_release_build.py) under Wine, on a computer with its two installed
# fonts and the download copies of its download names. Start dialog with the
# release's lines, both fonts listed, Execute, 105, both fonts equal to what
# the release proved (its expected/), the font cache and the collected
# download copies deleted, "キャンセル" ends the program.
#
#   E2E_PROGRAM  the release's program (DIST/plinth_202210.exe)
#   E2E_DEMO     the release's work folder (update/, installed/, expected/)
. "$(dirname "$0")/../e2e/lib.sh"

e2e_begin release
[ -f "$E2E_PROGRAM" ] || e2e_fail "no release program $E2E_PROGRAM (release_build failed?)"
e2e_standard_setup
[ "$(e2e_font_names | wc -l)" = 2 ] || e2e_fail "the release should have two fonts: $(e2e_font_names)"
e2e_start_wine
e2e_start

e2e_wait "$T_MAIN" --has "$ID_START_TITLES" --timeout 60000
e2e_shot start-dialog
e2e_check_start_dialog
e2e_answer "$T_MAIN" 1 --has "$ID_START_TITLES"
e2e_wait_main
e2e_shot main-dialog
items=$(e2e_items | LC_ALL=C sort)
[ "$items" = "$(e2e_expected_items)" ] || e2e_fail "list: $items"

e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
e2e_message "$ID_END_STATIC" "$S_105" 300000
e2e_shot success-message
e2e_check_fonts expected
e2e_check_extras deleted
e2e_answer "$T_ASK" 2 --has "$ID_END_STATIC"
e2e_wait_exit 60
[ "$E2E_EXIT" = 0 ] || e2e_fail "exit code $E2E_EXIT"
e2e_pass

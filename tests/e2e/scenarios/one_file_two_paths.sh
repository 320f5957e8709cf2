#!/usr/bin/env bash
# One installed font reachable under three paths: its folder, a second folder
# holding a hard link to it, and a folder link to that second folder. The
# list shows every path, as the search finds them; Execute revises the file
# once (the first path met) and counts the other two as done: message 105,
# every font, the linked one included, equal to its expected revised bytes.
. "$(dirname "$0")/../lib.sh"

e2e_begin one_file_two_paths
e2e_standard_setup
name=$(e2e_font_names | sed -n 1p)
quillon_rel=${E2E_FONT_DIR_REL%/Fonts}
quillon_win=${E2E_FONT_DIR_WIN%\\Fonts}
mkdir -p "$E2E_C/$quillon_rel/Other"
ln "$E2E_C/$E2E_FONT_DIR_REL/$name" "$E2E_C/$quillon_rel/Other/$name"
ln -s Other "$E2E_C/$quillon_rel/Alias"
e2e_start_wine
e2e_listen_fontchange
e2e_start
e2e_pass_start
e2e_wait_main
items=$(e2e_items) || e2e_fail "items"
for p in "$quillon_win\\Alias\\$name" "$E2E_FONT_DIR_WIN\\$name" "$quillon_win\\Other\\$name"; do
  grep -qxF "$p" <<<"$items" || e2e_fail "$p is not listed: $items"
done
[ "$(wc -l <<<"$items")" = 11 ] || e2e_fail "not the nine fonts and two more paths: $items"

e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
e2e_message "$ID_END_STATIC" "$S_105" 600000
e2e_shot success-message
e2e_check_fonts expected
[ "$(stat -c %h "$E2E_C/$E2E_FONT_DIR_REL/$name")" = 2 ] ||
  e2e_fail "the font and its hard link are no longer one file"
e2e_check_extras deleted
e2e_expect_fontchanges 1
e2e_answer "$T_ASK" 2 --has "$ID_END_STATIC"
e2e_wait_exit 60
[ "$E2E_EXIT" = 0 ] || e2e_fail "exit code $E2E_EXIT"
e2e_pass

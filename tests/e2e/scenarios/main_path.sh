#!/usr/bin/env bash
# The main path: start dialog, search, list in the order of the search, the
# main dialog's styles, the About entry of its system menu, Execute, progress,
# the success message 105 and "キャンセル" (no restart). Afterwards every
# demo font equals its expected revised bytes, fntcache.dat in the system
# folder and the collected download copies are gone, the copies outside the
# download marker are kept.
#
#   main_path.sh [NAME]   NAME: the scenario's name (folders), main_path by
#                         default; with E2E_WINEARCH=win32 in a 32-bit prefix
. "$(dirname "$0")/../lib.sh"

e2e_begin "${1:-main_path}"
e2e_standard_setup
# Two more copies, placed so that the order of the search differs from any
# sorted order of the paths. The walk lists a folder's entries by upper-cased
# name and goes into each folder where it meets it: ...\Quillon\Fonts\,
# then ...\Fonts2\, then ...\_old\ ('_' comes after the letters). Sorted
# byte by byte, Fonts2\ comes first ('2' < '\'); in a linguistic sort _old\
# comes first (symbols before letters).
copy2=$(e2e_font_names | sed -n 8p)
copy3=$(e2e_font_names | sed -n 7p)
quillon_rel=${E2E_FONT_DIR_REL%/Fonts}
quillon_win=${E2E_FONT_DIR_WIN%\\Fonts}
mkdir -p "$E2E_C/$quillon_rel/Fonts2" "$E2E_C/$quillon_rel/_old"
cp "$E2E_DEMO/installed/$copy2" "$E2E_C/$quillon_rel/Fonts2/"
cp "$E2E_DEMO/installed/$copy3" "$E2E_C/$quillon_rel/_old/"
search_order=$(e2e_font_names | LC_ALL=C sort -f | while read -r n; do printf '%s\\%s\n' "$E2E_FONT_DIR_WIN" "$n"; done
               printf '%s\\Fonts2\\%s\n%s\\_old\\%s\n' "$quillon_win" "$copy2" "$quillon_win" "$copy3")
[ "$search_order" != "$(LC_ALL=C sort <<<"$search_order")" ] &&
  [ "$search_order" != "$(tac <<<"$search_order")" ] || e2e_fail "the copies do not set the search order apart"
e2e_start_wine
# A restart of the prefix (wineboot) runs RunOnce entries: the marker file
# tells whether the program restarted the system (see restart.sh).
wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\RunOnce' /v e2e /t REG_SZ \
  /d 'cmd /c echo restarted > C:\e2e\restarted.txt' /f /reg:64 >"$E2E_DIR/reg.log" 2>&1 </dev/null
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
# In the order of the search, as it is: not sorted here.
[ "$items" = "$search_order" ] || e2e_fail "list, not in the order of the search: $items"
e2e_drive exists "$T_SEARCH" >/dev/null && e2e_fail "the search dialog outlived the search"

# The running main dialog: always on top, with a taskbar button and a system
# menu (WS_EX_TOPMOST 0x8, WS_EX_APPWINDOW 0x40000, WS_SYSMENU 0x80000).
styles=$(e2e_drive styles "$T_MAIN" --has "$ID_LIST") || e2e_fail "styles"
read -r _ style exstyle <<<"$(head -n 1 <<<"$styles")"
(( exstyle & 0x8 )) || e2e_fail "the main dialog is not topmost: exstyle $exstyle"
(( exstyle & 0x40000 )) || e2e_fail "the main dialog has no taskbar button: exstyle $exstyle"
(( style & 0x80000 )) || e2e_fail "the main dialog has no system menu: style $style"

# The About entry of the system menu, as the running dialog has it (string
# 101, read in the program's code page): the last item, after a separator.
# Choosing it opens the About dialog.
menu=$(e2e_drive sysmenu "$T_MAIN" --has "$ID_LIST" --timeout 10000) || e2e_fail "cannot read the system menu"
about_line=$(tail -n 1 <<<"$menu")
IFS=$'\t' read -r about_id about_kind about_text <<<"$about_line"
[ "$about_kind" = string ] && [ "$about_text" = 'QUILLON Font Updater2022のﾊﾞｰｼﾞｮﾝ情報(&A)...' ] ||
  e2e_fail "the system menu does not end with the About entry: $menu"
[ "$(tail -n 2 <<<"$menu" | head -n 1 | cut -f 2)" = separator ] ||
  e2e_fail "no separator before the About entry: $menu"
e2e_drive syscommand "$T_MAIN" "$about_id" --has "$ID_LIST" >/dev/null || e2e_fail "syscommand"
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
for f in "Fonts2/$copy2" "_old/$copy3"; do
  [ "$(e2e_font_state "$E2E_C/$quillon_rel/$f")" = expected ] || e2e_fail "the copy $f was not revised"
done
e2e_check_extras deleted
e2e_expect_fontchanges 1

e2e_answer "$T_ASK" 2 --has "$ID_END_STATIC"
e2e_wait_exit 60
[ "$E2E_EXIT" = 0 ] || e2e_fail "exit code $E2E_EXIT"
sleep 2
[ -e "$E2E_C/e2e/restarted.txt" ] && e2e_fail "キャンセル restarted the system"
e2e_pass

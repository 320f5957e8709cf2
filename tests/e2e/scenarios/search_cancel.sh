#!/usr/bin/env bash
# search_cancel.sh no|yes|empty: Cancel in the search dialog while drive D:
# is walked (the nine fonts on C: are found by then, one more copy waits on
# E:). "いいえ": the search goes on (its text keeps changing) and finds the
# copy on E: too; "はい": it stops and lists the nine found so far. "empty":
# the fonts are only on E:, and "はい" before any is found gives 107.
. "$(dirname "$0")/../lib.sh"
answer=${1:?no, yes or empty}

e2e_begin "search_cancel_$answer"
e2e_standard_setup
[ "$answer" = empty ] && rm -f "$E2E_C/$E2E_FONT_DIR_REL"/*.otf
e2e_slow_drive d
e2e_link_drive e
extra=$(e2e_font_names | head -n 1)
mkdir -p "$E2E_DRIVE_DIR/Fonts"
cp "$E2E_DEMO/installed/$extra" "$E2E_DRIVE_DIR/Fonts/"
e2e_start_wine
e2e_start
e2e_pass_start
e2e_wait "$T_SEARCH" --timeout 60000

# Wait until the walk is on D: ("D:\...を検索しています。").
walking=
for i in $(seq 1 600); do
  t=$(e2e_drive text "$T_SEARCH" "$ID_SEARCH_STATUS") || break
  if [[ $t == 'D:\'*'を検索しています。' ]]; then walking=1; break; fi
  sleep 0.2
done
[ -n "$walking" ] || e2e_fail "never saw the walk of D: (last text: $t)"
e2e_shot search-dialog
e2e_check_layout "$T_SEARCH" "$L_SEARCH"
e2e_press "$T_SEARCH" "$ID_SEARCH_CANCEL" -- "$T_ASK" --has "$ID_MSG_EDIT"
e2e_message "$ID_MSG_EDIT" "$S_116"
e2e_shot message-116

if [ "$answer" = no ]; then
  e2e_answer "$T_ASK" 2 --has "$ID_MSG_EDIT"
  e2e_wait_gone "$T_ASK" --timeout 10000
  t1=$(e2e_drive text "$T_SEARCH" "$ID_SEARCH_STATUS") || e2e_fail "the search stopped after いいえ"
  changed=
  for i in $(seq 1 100); do
    t2=$(e2e_drive text "$T_SEARCH" "$ID_SEARCH_STATUS") || break
    [ "$t2" != "$t1" ] && { changed=1; break; }
    sleep 0.2
  done
  [ -n "$changed" ] || e2e_fail "the search text does not change after いいえ"
  e2e_wait_main
  items=$(e2e_items) || e2e_fail "items"
  want=$(e2e_expected_items | LC_ALL=C sort -f; printf 'E:\\Fonts\\%s\n' "$extra")
elif [ "$answer" = empty ]; then
  e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
  e2e_message "$ID_MSG_EDIT" "$S_107"
  e2e_shot message-107
  rc=0; e2e_drive exists "$T_SEARCH" >/dev/null || rc=$?
  [ "$rc" = 4 ] || e2e_fail "the search dialog is still there under message 107"
  e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
  e2e_wait_exit 60
  [ "$(e2e_font_state "$E2E_DRIVE_DIR/Fonts/$extra")" = installed ] || e2e_fail "the copy on E: was touched"
  e2e_pass
  exit 0
else
  e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
  e2e_wait_main
  items=$(e2e_items) || e2e_fail "items"
  want=$(e2e_expected_items | LC_ALL=C sort -f)
fi
e2e_shot main-dialog
# In the order of the search: drive by drive, each folder listed by
# upper-cased name.
[ "$items" = "$want" ] || e2e_fail "list: $items"
e2e_stop_program
e2e_check_fonts installed
e2e_pass

#!/usr/bin/env bash
# An update definition that declares nine fonts of which only eight can be
# read: message 119, then the main dialog opens with an empty list and no
# column; Execute gives 108 and leaves it open; Stop ends the program.
. "$(dirname "$0")/../lib.sh"

e2e_begin counts_differ
e2e_install_fonts
e2e_install_extras
e2e_start_wine
# The ninth entry names a patch resource that the program does not carry.
LC_ALL=C sed 's/^FONT_RESNUM9=.*\r$/FONT_RESNUM9=2099\r/' "$E2E_DEMO/update/update.ini" >"$E2E_DIR/update.ini"
cmp -s "$E2E_DIR/update.ini" "$E2E_DEMO/update/update.ini" && e2e_fail "FONT_RESNUM9 not found in update.ini"
e2e_variant_program ini "$E2E_DIR/update.ini"
e2e_start

e2e_message "$ID_MSG_EDIT" "$S_119"
e2e_shot message-119
e2e_check_layout "$T_ASK" "$L_OK" --has "$ID_MSG_EDIT"
e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"

e2e_wait_main 60000
e2e_shot empty-main-dialog
cols=$(e2e_drive columns "$T_MAIN" "$ID_LIST" --has "$ID_LIST") || e2e_fail "columns"
[ "$cols" = 0 ] || e2e_fail "the empty list has columns: $cols"
items=$(e2e_items) || e2e_fail "items"
[ -z "$items" ] || e2e_fail "the list is not empty: $items"

e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_ASK" --has "$ID_MSG_EDIT"
e2e_message "$ID_MSG_EDIT" "$S_108"
e2e_shot message-108
e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
e2e_wait_gone "$T_ASK" --timeout 10000
e2e_drive wait "$T_MAIN" --has "$ID_LIST" --timeout 5000 >/dev/null ||
  e2e_fail "the main dialog did not stay open after 108"
e2e_drive exists "$T_PROGRESS" >/dev/null && e2e_fail "a progress dialog appeared"

e2e_stop_program
e2e_check_fonts installed
e2e_check_extras kept
e2e_pass

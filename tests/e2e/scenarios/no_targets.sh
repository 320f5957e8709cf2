#!/usr/bin/env bash
# Nine patch resources that are there but none of which has a readable patch
# header: no target entries, message 112 after the start dialog, and the
# program ends.
. "$(dirname "$0")/../lib.sh"

e2e_begin no_targets
e2e_standard_setup
e2e_start_wine
printf 'this is no font patch file, only some bytes\r\n' >"$E2E_DIR/junk.pa"
args=()
for id in $(iconv -f CP932 -t UTF-8 "$E2E_DEMO/update/update.ini" | tr -d '\r' | sed -n 's/^FONT_RESNUM[0-9]*=//p'); do
  args+=(pa "$id" "$E2E_DIR/junk.pa")
done
[ ${#args[@]} = 27 ] || e2e_fail "expected nine FONT_RESNUM keys"
e2e_variant_program "${args[@]}"
e2e_start

e2e_pass_start
e2e_message "$ID_MSG_EDIT" "$S_112"
e2e_shot message-112
e2e_drive exists "$T_SEARCH" >/dev/null && e2e_fail "a search dialog appeared"
e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
e2e_wait_exit 60
e2e_check_fonts installed
e2e_check_extras kept
e2e_pass

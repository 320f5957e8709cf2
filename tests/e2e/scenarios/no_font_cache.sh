#!/usr/bin/env bash
# A computer without the system's font cache file: the run goes through as
# usual (105), every font revised and the download copies deleted; nothing
# is made in the cache file's place, and syswow64's file stays.
. "$(dirname "$0")/../lib.sh"

e2e_begin no_font_cache
e2e_standard_setup
rm -f "$E2E_C/windows/system32/fntcache.dat"
e2e_start_wine
e2e_start
e2e_pass_start
e2e_wait_main
e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
e2e_message "$ID_END_STATIC" "$S_105" 600000
e2e_shot success-message
e2e_check_fonts expected
e2e_check_extras deleted
[ -e "$E2E_C/windows/system32/fntcache.dat" ] && e2e_fail "a fntcache.dat was made"
e2e_answer "$T_ASK" 2 --has "$ID_END_STATIC"
e2e_wait_exit 60
[ "$E2E_EXIT" = 0 ] || e2e_fail "exit code $E2E_EXIT"
e2e_pass

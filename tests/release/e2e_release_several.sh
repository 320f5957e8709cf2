#!/usr/bin/env bash
# A release for customers on several earlier revisions of a font
# (test_release_build.py, release "s": Fix Sans 1.000 and 1.050, both
# revised into 1.100, and Fix Serif) on a computer holding every earlier
# copy, each revision in a folder of its own, and an already revised copy of
# Fix Sans in a third: the list holds the three earlier copies, not the
# revised one; Execute, 105; each earlier copy becomes what the release
# proved for its own revision (its licence strings kept), the revised copy
# is left as it was.
#
#   E2E_PROGRAM  the release's program (DIST/plinth_202210.exe)
#   E2E_DEMO     the release's work folder (update/, installed/[2/],
#                expected/[2/])
#   E2E_REVISED  the revised font the release was made from
. "$(dirname "$0")/../e2e/lib.sh"
: "${E2E_REVISED:?}"

e2e_begin release_several
[ -f "$E2E_PROGRAM" ] || e2e_fail "no release program $E2E_PROGRAM (release_build failed?)"
e2e_install_program
e2e_install_fonts
name=$(basename "$E2E_REVISED")
[ -f "$E2E_DEMO/installed/2/$name" ] || e2e_fail "the release has no second installed revision of $name"
second_rel=${E2E_FONT_DIR_REL}2
revised_rel=${E2E_FONT_DIR_REL%/Fonts}/Revised
mkdir -p "$E2E_C/$second_rel" "$E2E_C/$revised_rel"
cp "$E2E_DEMO/installed/2/$name" "$E2E_C/$second_rel/"
cp "$E2E_REVISED" "$E2E_C/$revised_rel/"
e2e_install_extras
e2e_start_wine
e2e_start
e2e_pass_start
e2e_wait_main
items=$(e2e_items | LC_ALL=C sort)
want=$( (e2e_expected_items; printf '%s\\%s\n' "${E2E_FONT_DIR_WIN}2" "$name") | LC_ALL=C sort)
[ "$items" = "$want" ] || e2e_fail "list: $items"

e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
e2e_message "$ID_END_STATIC" "$S_105" 300000
e2e_shot success-message
e2e_check_fonts expected
cmp -s "$E2E_C/$second_rel/$name" "$E2E_DEMO/expected/2/$name" ||
  e2e_fail "the second installed revision of $name is not what the release proved for it"
cmp -s "$E2E_C/$revised_rel/$name" "$E2E_REVISED" || e2e_fail "the already revised copy was changed"
e2e_check_extras deleted
e2e_answer "$T_ASK" 2 --has "$ID_END_STATIC"
e2e_wait_exit 60
[ "$E2E_EXIT" = 0 ] || e2e_fail "exit code $E2E_EXIT"
e2e_pass

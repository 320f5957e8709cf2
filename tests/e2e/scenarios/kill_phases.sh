#!/usr/bin/env bash
# The program ended in each phase of a font's revision, as a kill, a crash or
# a power cut would end it there: before the copy of the original, inside the
# copy, after it, after the record, inside the overwrite, after it, before and
# after the verification, after the record's removal, and inside the restore
# at the next start. The test build of the program (plinth_202210_seam) ends
# itself at that point of the second font it revises (PLINTH_SEAM_CRASH);
# three small demo fonts are installed, so each round has a font revised
# before the ending and one left after it.
#
# Right after each ending every font is the installed or the revised one, or
# neither with the copy of its original and the record kept in the journal
# folder; each phase leaves exactly what it should. The next start of the
# shipped program puts a font back before its search, the run revises what is
# left, and then every font is the revised one and the journal folder is
# empty.
#
#   kill_phases.sh NAME [PHASE...]   the phases of the table below and
#                                     "in-restore" (default: all of them)
#
# tests/e2e/scenarios/kill_midrun.sh ends the shipped program at random
# moments instead (ctest label "long", not part of the test command).
. "$(dirname "$0")/../lib.sh"
: "${E2E_SEAM_PROGRAM:?}"
name=${1:-kill_phases}
shift || true
only=("$@")

e2e_begin "$name"
e2e_standard_setup
e2e_install_program plinth_202210_seam.exe "$E2E_SEAM_PROGRAM"
journal="$E2E_C/ProgramData/QUILLON Font Updater2022"
fonts_dir=$E2E_C/$E2E_FONT_DIR_REL
# The three smallest demo fonts: each round revises them in seconds.
mapfile -t fonts < <(cd "$E2E_DEMO/installed" && ls -1S -r ./*.otf | sed 's|^\./||' | head -n 3)
[ ${#fonts[@]} = 3 ] || e2e_fail "fewer than three demo fonts"
install_three() {
  rm -f "$fonts_dir"/*.otf
  local n
  for n in "${fonts[@]}"; do cp "$E2E_DEMO/installed/$n" "$fonts_dir/"; done
}
install_three
e2e_start_wine

# Bytes of the new font written over the old one inside the overwrite, and
# fewer of the original written back inside the restore: the font is then
# neither font in both cases.
torn=65536
torn_back=4096

#        phase              states after it   journal after it (b: copy, r: record)
PHASES=(
  'before-copy            eii               -'
  'in-copy                eii               b'
  'after-copy             eii               b'
  'after-record           eii               br'
  'in-overwrite           eio               br'
  'after-overwrite        eei               br'
  'before-verify          eei               br'
  'after-verify           eei               br'
  'after-record-gone      eei               b'
)

# "e", "i" and "o" (revised, installed, neither) of the three fonts, sorted.
states() {
  local n s=
  for n in "${fonts[@]}"; do
    s+=$(e2e_font_state "$fonts_dir/$n" | cut -c1)
  done
  printf '%s\n' "$s" | fold -w1 | sort | tr -d '\n'
}

# What the journal folder holds: "b" for a copy, "r" for a record, "-" for
# nothing.
journal_state() {
  local s=
  compgen -G "$journal/*.bak" >/dev/null && s+=b
  compgen -G "$journal/*.rec" >/dev/null && s+=r
  printf '%s\n' "${s:--}"
}

# The copy is a whole original of one of the three fonts.
copy_is_an_original() {
  local bak n
  bak=$(compgen -G "$journal/*.bak" | head -n 1)
  for n in "${fonts[@]}"; do cmp -s "$bak" "$E2E_DEMO/installed/$n" && return 0; done
  return 1
}

# One start of the seam build that ends itself at PLINTH_SEAM_CRASH during
# the run.
run_until_crash() {
  local crash=$1
  PLINTH_SEAM_CRASH=$crash e2e_start plinth_202210_seam.exe
  e2e_pass_start
  e2e_wait_main
  e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
  e2e_wait_exit 120
  [ "$E2E_EXIT" = 86 ] || e2e_fail "$crash: the program ended with $E2E_EXIT, not at its crash point"
}

# The next start of the shipped program: whatever waits is put back, the run
# revises what is left, and then every font is revised and nothing waits.
run_to_the_end() {
  local label=$1
  e2e_start
  e2e_pass_start
  e2e_wait_main
  e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
  e2e_message "$ID_END_STATIC" "$S_105" 300000
  e2e_answer "$T_ASK" 2 --has "$ID_END_STATIC"
  e2e_wait_exit 60
  [ "$(states)" = eee ] || e2e_fail "$label: after the next run the fonts are $(states), not eee"
  [ "$(journal_state)" = - ] || e2e_fail "$label: left in the journal folder: $(ls "$journal")"
}

wanted() {
  [ ${#only[@]} = 0 ] && return 0
  local p
  for p in "${only[@]}"; do [ "$p" = "$1" ] && return 0; done
  return 1
}

for row in "${PHASES[@]}"; do
  read -r phase want_states want_journal <<<"$row"
  wanted "$phase" || continue
  install_three
  run_until_crash "$phase:$torn:2"
  got_states=$(states)
  got_journal=$(journal_state)
  e2e_log "$phase: fonts $got_states, journal $got_journal"
  [ "$got_states" = "$want_states" ] || e2e_fail "$phase: the fonts are $got_states, not $want_states"
  [ "$got_journal" = "$want_journal" ] || e2e_fail "$phase: the journal holds $got_journal, not $want_journal"
  # A record counts only with a whole copy of the original beside it.
  if [ "$want_journal" = br ]; then
    copy_is_an_original || e2e_fail "$phase: the copy kept is not a whole original"
  fi
  run_to_the_end "$phase"
done

# Inside the restore: the overwrite torn, then the next start ends itself
# while it writes the original back; the start after that restores it whole.
if wanted in-restore; then
  install_three
  run_until_crash "in-overwrite:$torn:2"
  PLINTH_SEAM_CRASH="in-restore:$torn_back:1" e2e_start plinth_202210_seam.exe
  e2e_wait_exit 120
  [ "$E2E_EXIT" = 86 ] || e2e_fail "in-restore: the program ended with $E2E_EXIT, not at its crash point"
  [ "$(states)" = eio ] || e2e_fail "in-restore: the fonts are $(states), not eio"
  [ "$(journal_state)" = br ] || e2e_fail "in-restore: the journal holds $(journal_state), not br"
  copy_is_an_original || e2e_fail "in-restore: the copy kept is not a whole original"
  run_to_the_end in-restore
fi
e2e_pass

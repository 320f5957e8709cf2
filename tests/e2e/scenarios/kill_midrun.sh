#!/usr/bin/env bash
# The program ended from outside (SIGKILL of its Wine process, as a crash, a
# forced shutdown or an elevated Task Manager would) at a random moment of the
# progress dialog, RUNS times (default 20). Right after each ending, every
# demo font is the installed or the revised one, or neither with the copy of
# its original and the record kept in the program's journal folder. The next
# start puts such a font back before its search, the run revises whatever is
# left, and then every font is the revised one and the journal folder holds
# nothing. E2E_KILL_SEED repeats a sequence of moments; E2E_KILL_MAX_MS is the
# latest moment (after the progress dialog appears).
. "$(dirname "$0")/../lib.sh"

e2e_begin kill_midrun
e2e_standard_setup
e2e_start_wine
journal="$E2E_C/ProgramData/QUILLON Font Updater2022"
runs=${1:-${E2E_KILL_RUNS:-20}}
max_ms=${E2E_KILL_MAX_MS:-16000}
seed=${E2E_KILL_SEED:-$$}
RANDOM=$seed
e2e_log "seed $seed, $runs runs, moments 0-${max_ms} ms into the progress dialog"

# The Windows process of the program in this scenario's prefix (Wine names
# it after the executable); ended by its process id only.
kill_program() {
  local p found=
  for p in $(pgrep -f 'plinth_202210' || true); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$E2E_PREFIX" || continue
    kill -9 "$p" 2>/dev/null && found=1
  done
  [ -n "$found" ]
}

journal_files() { find "$journal" -mindepth 1 2>/dev/null; }

neither_total=0
restored_total=0
for run in $(seq 1 "$runs"); do
  e2e_install_fonts
  e2e_start
  e2e_pass_start
  e2e_wait_main
  e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
  ms=$(( (RANDOM * 32768 + RANDOM) % (max_ms + 1) ))
  sleep "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))"
  kill_program || e2e_fail "run $run: no program to end after $ms ms"
  wait "$E2E_PID" 2>/dev/null || true

  # Right after the ending: old, new, or neither with its copy kept.
  states=
  neither=0
  while read -r n; do
    st=$(e2e_font_state "$E2E_C/$E2E_FONT_DIR_REL/$n")
    states+="${st:0:1}"
    if [ "$st" = other ]; then
      neither=$((neither + 1))
      ls "$journal"/*.rec >/dev/null 2>&1 || e2e_fail "run $run: $n is neither font and no record is kept"
      cmp -s "$E2E_DEMO/installed/$n" "$(ls "$journal"/*.bak | head -n 1)" ||
        e2e_fail "run $run: the copy kept is not the original of $n"
    fi
  done < <(e2e_font_names)
  [ "$neither" -le 1 ] || e2e_fail "run $run: $neither fonts are neither old nor new"
  neither_total=$((neither_total + neither))
  e2e_log "run $run: ended after $ms ms; fonts (e=revised, i=old, o=neither): $states; journal: $(journal_files | wc -l) file(s)"

  # The next start and run: a font put back is found and revised with the
  # others that were left; when every font was revised before the ending
  # (and none is put back: a copy kept after the last verification still
  # puts its font back), the search finds nothing.
  kept=$(journal_files | wc -l)
  e2e_start
  e2e_pass_start
  if [ "$states" = eeeeeeeee ] && [ "$kept" = 0 ]; then
    e2e_message "$ID_MSG_EDIT" "$S_107" 300000
    e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
  else
    [ "$kept" = 0 ] || restored_total=$((restored_total + 1))
    e2e_wait_main
    e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
    e2e_message "$ID_END_STATIC" "$S_105" 600000
    e2e_answer "$T_ASK" 2 --has "$ID_END_STATIC"
  fi
  e2e_wait_exit 60
  e2e_check_fonts expected
  [ -z "$(journal_files)" ] || e2e_fail "run $run: left in the journal folder: $(journal_files)"
done
e2e_log "$neither_total ending(s) left a font neither old nor new; $restored_total start(s) put a font back from its copy"
e2e_pass

#!/usr/bin/env bash
# Cancel in the progress dialog once the first font is done, confirmed: the
# run ends with message 106; the first font stays revised, the fonts after the
# cancelled one are untouched, none is left half-written; the cache file and
# the download copies stay.
. "$(dirname "$0")/../lib.sh"

e2e_begin progress_cancel
e2e_standard_setup
e2e_start_wine
e2e_listen_fontchange
e2e_start
e2e_pass_start
e2e_wait_main
items=$(e2e_items) || e2e_fail "items"

e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
# The fonts go one after another: once the dialog names another font than
# the first, the first is done.
first=$(sed -n 1p <<<"$items")
moved=
for i in $(seq 1 600); do
  t=$(e2e_drive text "$T_PROGRESS" 1012) || break
  if [ -n "$t" ] && [[ $t != *"$first"* ]]; then moved=1; break; fi
  sleep 0.1
done
[ -n "$moved" ] || e2e_fail "the progress dialog never went past the first font"
e2e_press "$T_PROGRESS" "$ID_PROGRESS_CANCEL" -- "$T_ASK" --has "$ID_MSG_EDIT"
e2e_message "$ID_MSG_EDIT" "$S_102"
e2e_shot message-102
e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
# A cancel confirmed at a font's 100 % report does not stop that font; the
# dialog keeps its flag and asks again at the next font's first report.
asks=1
for i in $(seq 1 600); do
  e2e_drive exists "$T_ASK" --has "$ID_END_STATIC" >/dev/null && break
  if e2e_drive wait "$T_ASK" --has "$ID_MSG_EDIT" --timeout 200 >/dev/null; then
    asks=$((asks + 1))
    [ $asks -le 9 ] || e2e_fail "asked to confirm the cancel more than once per font"
    e2e_expect_text "$T_ASK" "$ID_MSG_EDIT" "$S_102" --has "$ID_MSG_EDIT"
    e2e_answer "$T_ASK" 1 --has "$ID_MSG_EDIT"
  fi
done
e2e_log "the cancel was confirmed $asks time(s)"
e2e_message "$ID_END_STATIC" "$S_106" 300000
e2e_shot message-106
e2e_drive exists "$T_PROGRESS" >/dev/null && e2e_fail "the progress dialog is still there"

# In list order: revised ones, then untouched ones.
seen_installed=
while IFS= read -r p; do
  st=$(e2e_font_state "$(e2e_unix_path "$p")")
  case $st in
    expected) [ -n "$seen_installed" ] && e2e_fail "$p revised after an untouched font" ;;
    installed) seen_installed=1 ;;
    *) e2e_fail "$p is neither the installed nor the revised font" ;;
  esac
done <<<"$items"
[ -n "$seen_installed" ] || e2e_fail "the cancel came too late: every font was revised"
[ "$(e2e_font_state "$(e2e_unix_path "$first")")" = expected ] || e2e_fail "the first font is not revised"
e2e_check_extras kept
e2e_expect_fontchanges 1
e2e_answer "$T_ASK" 1 --has "$ID_END_STATIC"
e2e_wait_exit 60
e2e_pass

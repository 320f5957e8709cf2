#!/usr/bin/env bash
# The start dialog of a built program as the customer sees it: the program is
# run under Wine and Xvfb by the end-to-end harness (tests/e2e/lib.sh) until
# its start dialog shows, the dialog's lines are compared with the update
# definition, a picture of that window is taken, and the program is ended
# (the harness's cleanup ends the prefix's server and the display).
#
#   start-dialog.sh EXE E2EDRIVE DATA OUT.png WORK
#
# DATA holds update/update.ini. WORK takes the prefix template (kept for the
# next run; releases may share it) and this run's prefix, named after OUT
# (removed unless the run fails); the harness's screenshots go to DATA/shots.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export E2E_PROGRAM=$1 E2E_DRIVER=$2 E2E_DEMO=$3
out=$4
export E2E_WORK=$5
export E2E_SHOTS=$E2E_DEMO/shots

# shellcheck source=../tests/e2e/lib.sh
. "$here/../tests/e2e/lib.sh"

e2e_begin "start-dialog-$(printf '%s' "$out" | md5sum | cut -c1-12)"
e2e_install_program
e2e_start_wine
e2e_start
e2e_wait "$T_MAIN" --has "$ID_START_TITLES" --timeout 90000
e2e_check_start_dialog
# Give the dialog time to paint.
sleep 1
xid=$(e2e_drive xid "$T_MAIN" --has "$ID_START_TITLES") || e2e_fail "the start dialog has no X window"
xid=$(tr -d '\r\n' <<<"$xid")
rm -f "$out"
# No time stamps in the picture: the same dialog gives the same file.
timeout 30 import -display "$DISPLAY" -window "$xid" -define png:exclude-chunks=date,time,tIME "$out" \
  >"$E2E_DIR/import.log" 2>&1 || e2e_fail "cannot take the picture of the start dialog"
[ -s "$out" ] || e2e_fail "the picture of the start dialog is empty"
e2e_pass

#!/usr/bin/env bash
# Another program of the same user works against us in the temporary folder,
# from outside Wine (where no sharing mode holds it back):
# - it makes every name of the time + rand() % 255 form, with and without
#   ".ini", for the current second and the next three, all the time;
# - it rewrites every other new .ini file there, at once, with a definition
#   whose start-dialog titles are its own;
# - after the search, before the end, it swaps the temporary folder for a
#   link to a folder of its own holding a file of our definition file's name.
# The start dialog shows the program's own titles, Execute revises all nine
# fonts (105, every font as expected), the names made beforehand still hold
# what was put there, and the file in the link's target survives the end.
. "$(dirname "$0")/../lib.sh"

e2e_begin temp_folder
e2e_standard_setup

temp=$(e2e_temp_dir) || e2e_fail "no temporary folder on C:"

cat >"$E2E_DIR/other.py" <<'EOF'
# The other program: python3 other.py FOLDER LOG STOPFILE. Each name it makes
# is checked later in the folder it was made in, wherever that folder went.
import os, sys, time
folder, log, stop = sys.argv[1:4]
dirs = {}              # inode -> an open descriptor of that folder
ours = {}              # name made beforehand (holding b"not ours") -> its folder's inode
rewritten = []
damaged = []
theirs = (b"[UPDATE_FONT]\r\nMAXNUM=1\r\nFONT_PAFILE1=Other.pa\r\nFONT_RESNUM1=2001\r\n"
          b"[UPDATE_STARTDLG_STRING]\r\nMAIN_TEXTTITLE=x\r\nMAXNUM=1\r\nFONT_TEXTTITLE1=REWRITTEN\r\n")

def check(name, ino, remove):
    try:
        fd = os.open(name, os.O_RDONLY, dir_fd=dirs[ino])
        data = os.read(fd, 64)
        os.close(fd)
        if data != b"not ours":
            damaged.append(name)
        if remove:
            os.remove(name, dir_fd=dirs[ino])
    except OSError:
        damaged.append(name)

def report():
    with open(log + ".tmp", "w") as f:
        f.write("rewritten " + " ".join(rewritten) + "\n")
        f.write("damaged " + " ".join(damaged) + "\n")
        f.write("made %d\n" % len(ours))
    os.replace(log + ".tmp", log)

while not os.path.exists(stop):
    try:
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    except OSError:
        time.sleep(0.02)
        continue
    ino = os.fstat(fd).st_ino
    if ino in dirs:
        os.close(fd)
    else:
        dirs[ino] = fd
    now = int(time.time())
    for t in range(now, now + 4):
        for r in range(255):
            for ext in ("", ".ini"):
                name = f"{t}{r}{ext}"
                if name in ours:
                    continue
                try:
                    nfd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=dirs[ino])
                except OSError:
                    continue  # taken (by the program)
                os.write(nfd, b"not ours")
                os.close(nfd)
                ours[name] = ino
    # Names of past seconds are of no more use: check and drop them.
    for name in [n for n in ours if int(n.split(".")[0][:10]) < now - 2]:
        check(name, ours.pop(name), True)
    for name in os.listdir(dirs[ino]):
        if name.endswith(".ini") and name not in ours and name not in rewritten:
            try:
                wfd = os.open(name, os.O_WRONLY | os.O_TRUNC, dir_fd=dirs[ino])
                os.write(wfd, theirs)
                os.close(wfd)
                rewritten.append(name)
            except OSError:
                pass
    report()
    time.sleep(0.02)
for name, ino in list(ours.items()):
    check(name, ino, False)
report()
EOF
log=$E2E_DIR/other.log
stopfile=$E2E_DIR/other.stop
python3 "$E2E_DIR/other.py" "$temp" "$log" "$stopfile" &
other_pid=$!
trap 'rc=$?; kill "$other_pid" 2>/dev/null; (exit $rc); e2e_cleanup' EXIT
for _ in $(seq 1 100); do [ -s "$log" ] && break; sleep 0.1; done

e2e_start_wine
e2e_listen_fontchange
e2e_start
e2e_wait "$T_MAIN" --has "$ID_START_TITLES" --timeout 60000
e2e_check_start_dialog
e2e_shot start-dialog
rewritten=$(sed -n 's/^rewritten //p' "$log")
[ -n "$rewritten" ] || e2e_fail "the other program never saw the definition file: $(cat "$log")"
e2e_log "rewritten by the other program: $rewritten"
e2e_answer "$T_MAIN" 1 --has "$ID_START_TITLES"
e2e_wait_main
[ "$(wc -l <<<"$(e2e_items)")" = 9 ] || e2e_fail "not the nine fonts: $(e2e_items)"

# The swap: our definition file's name (the one .ini the other program did
# not make) in a folder of theirs, and the temporary folder a link to it.
ini=$(for n in $rewritten; do [ -e "$temp/$n" ] && echo "$n"; done | head -n1)
[ -n "$ini" ] || e2e_fail "no definition file in $temp"
mkdir -p "$E2E_DIR/theirs"
printf 'theirs\n' >"$E2E_DIR/theirs/$ini"
mv "$temp" "$temp.moved"
ln -s "$E2E_DIR/theirs" "$temp"
e2e_log "temporary folder swapped for a link; $ini placed in its target"

e2e_press "$T_MAIN" 1 --has "$ID_LIST" -- "$T_PROGRESS"
e2e_message "$ID_END_STATIC" "$S_105" 600000
e2e_check_fonts expected
e2e_answer "$T_ASK" 2 --has "$ID_END_STATIC"
e2e_wait_exit 60
[ "$E2E_EXIT" = 0 ] || e2e_fail "exit code $E2E_EXIT"

touch "$stopfile"
wait "$other_pid" || e2e_fail "the other program failed"
[ "$(cat "$E2E_DIR/theirs/$ini" 2>/dev/null)" = theirs ] ||
  e2e_fail "the file of the link's target was deleted or changed"
[ -e "$temp.moved/$ini" ] && e2e_log "our definition file stayed in the moved folder (the system deletes only the file it made, and that one only where it is)"
damaged=$(sed -n 's/^damaged //p' "$log")
[ -z "$damaged" ] || e2e_fail "names made beforehand were written over or removed: $damaged"
e2e_log "other program: $(tail -n1 "$log") names checked"
e2e_pass

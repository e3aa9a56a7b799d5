#!/usr/bin/env bash
# A self-extracting volume set under Wine on a virtual screen: the next volume is missing, the
# "Next volume is required" dialog asks for it; OK after the volume is back goes on, OK with a
# name typed into the dialog goes on from there, Cancel stops the run with exit code 1. A PNG of
# every dialog met goes to build/screenshots/.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.bash"
e2e_begin volumes-gui "writes the payload"

stub=$windows/kubsfx.exe
if [ ! -f "$stub" ]; then
  echo "skipped: no kubsfx.exe in $windows"
  exit 77
fi
if ! missing=$(gui_available); then
  echo "skipped: no display stack ($missing)"
  exit 77
fi
gui_start volumes || { echo "skipped: the virtual screen did not start"; exit 77; }
echo "screen $DISPLAY, prefix $WINEPREFIX, screenshots in $gui_shots"

mkdir -p payload
python3 -c 'import random, sys; r = random.Random(3); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range(200000)))' \
  >payload/big.bin
printf 'after\r\n' >payload/z.txt

# make_set NAME DEST: NAME.part1.exe, NAME.part2.kub, ... (64 KiB each) extracting into DEST
# by themselves (Silent=1).
make_set() {
  printf 'Title=%s\r\nPath=%s\r\nSilent=1\r\n' "$title" "$(gui_winpath "$2")" >"$1.script"
  (cd payload && "$native/kubpack" a -f -m0 -v 64k --sfx "$stub" --comment "../$1.script" \
     "../$1.exe" big.bin z.txt) >/dev/null || { echo "kubpack failed"; exit 1; }
  [ -f "$1.part4.kub" ] || { echo "$1: fewer volumes than expected: $(echo *)"; exit 1; }
}

title='KUB volume test'
results=()
problems=()
bad() { problems+=("$*"); }
check() {  # what got expected
  [ "$2" == "$3" ] || bad "$1: got '$2', expected '$3'"
}
wait_prompt() {  # screenshot name
  if gui_wait_window "Next volume is required" 30; then
    gui_shot "$1"
    return 0
  fi
  bad "no \"Next volume is required\" dialog (visible: $(gui_titles))"
  return 1
}
finish() {  # expected exit code
  gui_wait_exit 40 any
  if [ "$gui_status" == running ]; then
    # A run with errors keeps its log on screen until the start dialog is closed.
    bad "still running"
  fi
  check "exit code" "$gui_status" "$1"
}
same() { cmp -s "$1" "$2" && echo same || echo differs; }
run_case() {
  current=$1
  problems=()
  echo "== $current"
  "case_$current"
  [ -n "$gui_pid" ] && { kill "$gui_pid" 2>/dev/null; wait "$gui_pid" 2>/dev/null; gui_pid=; }
  gui_kill_all
  if [ ${#problems[@]} -eq 0 ]; then
    results+=("pass  $current")
  else
    results+=("FAIL  $current: $(printf '%s; ' "${problems[@]}")")
    failures=$((failures + 1))
  fi
  echo "${results[-1]}"
}

# The third volume is missing; it is put back while the dialog shows, and OK goes on.
case_retry() {
  local dest=$work/dest-retry
  make_set retry "$dest"
  mv retry.part3.kub held.kub
  gui_launch retry.part1.exe
  wait_prompt volumes-next-volume-prompt || return
  local shown
  shown=$(xdotool getwindowname "$gui_window")
  mv held.kub retry.part3.kub
  gui_key Return
  finish 0
  check "big.bin" "$(same payload/big.bin "$dest/big.bin")" same
  check "z.txt" "$(tr -d '\r\n' <"$dest/z.txt" 2>/dev/null)" after
}

# The volumes from the third on are in another folder; its name is typed into the dialog.
case_other_name() {
  local dest=$work/dest-other
  make_set other "$dest"
  mkdir -p moved && mv other.part[3-9].kub moved/
  gui_launch other.part1.exe
  wait_prompt volumes-next-volume-typed || return
  gui_key ctrl+a
  gui_type "$(gui_winpath "$work/moved/other.part3.kub")"
  gui_shot volumes-next-volume-typed-name
  gui_key Return
  finish 0
  check "big.bin" "$(same payload/big.bin "$dest/big.bin")" same
}

# Cancel: the run stops, the incomplete file goes, the log says why; closing ends with 1.
case_cancel() {
  local dest=$work/dest-cancel
  make_set cancel "$dest"
  rm cancel.part2.kub
  gui_launch cancel.part1.exe
  wait_prompt volumes-next-volume-cancel || return
  gui_key Escape
  # The run ends with errors: a box says so, then the log stays in the start dialog until it
  # is closed.
  if gui_wait_window "Error" 20; then
    gui_shot volumes-cancelled-error-box
    gui_key Return
  else
    bad "no \"Error\" box after giving up (visible: $(gui_titles))"
  fi
  if gui_wait_window "$title" 20; then
    gui_shot volumes-cancelled-log
    gui_key Return  # Install now reads "Close"
  else
    bad "no start dialog with the log (visible: $(gui_titles))"
  fi
  finish 1
  [ ! -e "$dest/big.bin" ] || bad "the incomplete file was left"
}

for c in retry other_name cancel; do run_case "$c"; done
printf '%s\n' "${results[@]}"
e2e_end volumes-gui

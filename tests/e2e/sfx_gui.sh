#!/usr/bin/env bash
# The self-extractor as a user meets it: images packed by kubpack in front of the 64-bit stub
# run under Wine on a private virtual screen and are driven through their dialogs. Every case
# runs, a failed one does not stop the others; the suite lists each case's result, saves a PNG
# of every dialog met into build/screenshots/ and fails when any case failed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.bash"
e2e_begin sfx-gui "computes translation keys"

stub=$windows/kubsfx.exe
recorder=$windows/record_setup.exe
if [ ! -f "$stub" ] || [ ! -f "$recorder" ]; then
  echo "skipped: no kubsfx.exe and record_setup.exe in $windows"
  exit 77
fi
if ! missing=$(gui_available); then
  echo "skipped: no display stack ($missing)"
  exit 77
fi
gui_start gui || { echo "skipped: the virtual screen did not start"; exit 77; }
echo "screen $DISPLAY, prefix $WINEPREFIX, screenshots in $gui_shots"

# ---- Fixtures -------------------------------------------------------------------------------

mkdir -p payload/sub
printf 'new a\r\n' >payload/a.txt
printf 'new b\r\n' >payload/b.txt
printf 'new c\r\n' >payload/sub/c.txt
cp "$recorder" payload/record_setup.exe
w_work=$(gui_winpath "$work")
title='KUB test setup'
# The start dialog's Install/Close button, in pixels from its window's corner.
close_x=365
close_y=342

# make_image NAME SCRIPT [kubpack option...]: NAME.exe from the payload with SCRIPT as comment.
make_image() {
  local name=$1 script=$2
  shift 2
  printf '%s' "$script" >"$name.script"
  (cd payload && "$native/kubpack" a -f "$@" --sfx "$stub" --comment "../$name.script" \
     "../$name.exe" a.txt b.txt sub record_setup.exe) >/dev/null
}

# A destination folder of the case's own; $dest is its Linux path, $w_dest the Windows one.
new_dest() {
  dest=$work/dest-$1
  w_dest=$(gui_winpath "$dest")
  rm -rf "$dest"
}

# Text of a file with line ends removed, or "<missing>".
content() { if [ -f "$1" ]; then tr -d '\r\n' <"$1"; else echo "<missing>"; fi; }

# ---- Case bookkeeping -------------------------------------------------------------------------

results=()
problems=()
bad() { problems+=("$*"); }
expect_eq() {  # what got expected
  [ "$2" == "$3" ] || bad "$1: got '$2', expected '$3'"
}
expect_window() {  # title-pattern [screenshot-name]
  local shot=${2:-$current-$(tr -c 'A-Za-z0-9\n' - <<<"$1")}
  if gui_wait_window "$1"; then
    gui_shot "$shot"
    return 0
  fi
  if [ -n "$gui_unexpected" ]; then
    gui_shot "$shot-unexpected-error"
    bad "an \"Error\" box instead of \"$1\" (screenshot $shot-unexpected-error.png)"
  else
    bad "no window \"$1\" (visible: $(gui_titles))"
  fi
  return 1
}
expect_exit() {  # code [limit [any: error boxes are expected]]
  gui_shot_name=$current
  gui_wait_exit "${2:-30}" "${3:-}"
  if [ "$gui_status" == "error box" ]; then
    bad "an \"Error\" box appeared (screenshot $current-error-box.png)"
  elif [ "$gui_status" == running ]; then
    bad "still running after ${2:-30} s, expected to end with $1 (screenshot $current-still-running.png)"
  else
    expect_eq "exit code" "$gui_status" "$1"
  fi
}
run_case() {
  current=$1
  problems=()
  echo "== $current"
  "case_$current"
  if [ -n "$gui_pid" ]; then
    kill "$gui_pid" 2>/dev/null
    wait "$gui_pid" 2>/dev/null
    gui_pid=
  fi
  gui_kill_all
  if [ ${#problems[@]} -eq 0 ]; then
    results+=("pass  $current")
  else
    results+=("FAIL  $current: $(printf '%s; ' "${problems[@]}")")
    failures=$((failures + 1))
  fi
  echo "${results[-1]}"
}

# ---- Cases ------------------------------------------------------------------------------------

# Install puts every file into the scripted folder and ends with 0.
case_install() {
  new_dest install
  make_image install "Title=$title"$'\n'"Path=$w_dest"$'\n'
  gui_launch install.exe
  expect_window "$title" start-dialog || return
  gui_key Return
  expect_exit 0
  expect_eq "a.txt" "$(content "$dest/a.txt")" "new a"
  expect_eq "sub/c.txt" "$(content "$dest/sub/c.txt")" "new c"
}

# Cancel before Install: 255, nothing extracted, no folder made.
case_cancel() {
  new_dest cancel
  make_image cancel "Title=$title"$'\n'"Path=$w_dest"$'\n'
  gui_launch cancel.exe
  expect_window "$title" start-dialog-cancel || return
  gui_key Escape
  expect_exit 255
  [ ! -e "$dest" ] || bad "the destination was created"
}

# The /s switch and the Silent levels: 1 shows nothing, 2 shows the dialog and starts by
# itself; both extract.
case_silent() {
  local how
  for how in switch script-1 script-2; do
    new_dest "silent-$how"
    local script="Path=$w_dest"$'\n' args=()
    case $how in
      switch) args=(/s) ;;
      script-1) script+="Silent=1"$'\n' ;;
      script-2) script+="Silent=2"$'\n' ;;
    esac
    make_image "silent-$how" "$script"
    gui_launch "silent-$how.exe" "${args[@]}"
    expect_exit 0
    expect_eq "$how: a.txt" "$(content "$dest/a.txt")" "new a"
  done
}

# Path forms: relative to the current folder, in double quotes with a space, relative to
# ProgramFilesDir, and with an environment variable.
case_path_forms() {
  mkdir -p start && rm -rf start/*
  local programs="$WINEPREFIX/drive_c/Program Files/KubGuiTest"
  rm -rf "$programs" "$work/quoted dest" "$work/env-dest"
  local form
  for form in relative quoted program-files environment; do
    local script expected
    case $form in
      relative) script='Path=.\rel'; expected=$work/start/rel ;;
      quoted) script="Path=\"$w_work\\quoted dest\""; expected="$work/quoted dest" ;;
      program-files) script='Path=KubGuiTest'; expected=$programs ;;
      environment) script='Path=%KUB_GUI_ROOT%\env-dest'; expected=$work/env-dest ;;
    esac
    make_image "path-$form" "$script"$'\n'"Silent=1"$'\n'
    cd start
    KUB_GUI_ROOT=$w_work gui_launch "../path-$form.exe"
    cd ..
    expect_exit 0
    expect_eq "$form: a.txt" "$(content "$expected/a.txt")" "new a"
  done
}

# Overwrite=1 replaces (read-only files too), Overwrite=2 keeps, without a prompt.
case_overwrite_modes() {
  local mode
  for mode in 1 2; do
    new_dest "overwrite-$mode"
    mkdir -p "$dest"
    printf 'old a' >"$dest/a.txt"
    chmod 444 "$dest/a.txt"
    make_image "overwrite-$mode" "Path=$w_dest"$'\n'"Overwrite=$mode"$'\n'"Silent=1"$'\n'
    gui_launch "overwrite-$mode.exe"
    expect_exit 0
    expect_eq "Overwrite=$mode: a.txt" "$(content "$dest/a.txt")" \
      "$([ $mode == 1 ] && echo 'new a' || echo 'old a')"
    chmod -R u+w "$dest"
  done
}

# The replace prompt's six answers. a.txt and b.txt exist; each answer decides what they hold.
case_replace_prompt() {
  local answer
  for answer in ${KUB_REPLACE_ANSWERS:-yes no yes-to-all no-to-all cancel rename}; do
    new_dest "replace-$answer"
    mkdir -p "$dest"
    printf 'old a' >"$dest/a.txt"
    printf 'old b' >"$dest/b.txt"
    make_image "replace-$answer" "Title=$title"$'\n'"Path=$w_dest"$'\n'"Overwrite=0"$'\n'
    gui_launch "replace-$answer.exe"
    expect_window "$title" || continue
    gui_key Return
    expect_window "Confirm file replace" "replace-prompt-$answer" || continue
    local a b code=0
    case $answer in
      yes) gui_key alt+y; expect_window "Confirm file replace" && gui_key alt+y
           a="new a"; b="new b" ;;
      no) gui_key alt+n; expect_window "Confirm file replace" && gui_key alt+n
          a="old a"; b="old b" ;;
      yes-to-all) gui_key alt+a; a="new a"; b="new b" ;;
      no-to-all) gui_key alt+l; a="old a"; b="old b" ;;
      cancel)
        # The cancel ends the run as a user break: the log stays up with "Close", which
        # is clicked (keys reach no dialog button while the stub waits after a fatal end).
        gui_key alt+c
        expect_window "$title" replace-cancel-log && gui_click "$close_x" "$close_y"
        a="old a"; b="old b"; code=255 ;;
      rename)
        gui_key alt+r
        if expect_window "Rename" rename-dialog; then
          # The new name's field (102), a little below the middle of the dialog.
          gui_click 115 112
          gui_key Home shift+End
          gui_type "renamed.txt"
          gui_key Return
        fi
        expect_window "Confirm file replace" && gui_key alt+n
        a="old a"; b="old b" ;;
    esac
    expect_exit $code
    expect_eq "$answer: a.txt" "$(content "$dest/a.txt")" "$a"
    expect_eq "$answer: b.txt" "$(content "$dest/b.txt")" "$b"
    [ "$answer" != rename ] ||
      expect_eq "rename: renamed.txt" "$(content "$dest/renamed.txt")" "new a"
  done
}

# Encrypted files ask for the password once.
case_password() {
  new_dest password
  make_image password "Title=$title"$'\n'"Path=$w_dest"$'\n' -p 'kub secret'
  gui_launch password.exe
  expect_window "$title" || return
  gui_key Return
  expect_window "Enter password" password-dialog || return
  gui_type 'kub secret'
  gui_key Return
  expect_exit 0
  expect_eq "a.txt" "$(content "$dest/a.txt")" "new a"
  expect_eq "sub/c.txt" "$(content "$dest/sub/c.txt")" "new c"
}

# The agreement comes first; Accept goes on to the start dialog, Decline ends with 255.
case_license() {
  local choice
  for choice in accept decline; do
    new_dest "license-$choice"
    make_image "license-$choice" "Title=$title"$'\n'"Path=$w_dest"$'\n'"License=Terms of use"$'\n'"{"$'\n'"<b>Read</b> this first."$'\n'"Second line."$'\n'"}"$'\n'
    gui_launch "license-$choice.exe"
    expect_window "Terms of use" "license-dialog" || continue
    if [ $choice == accept ]; then
      gui_key Return
      expect_window "$title" && gui_key Return
      expect_exit 0
      expect_eq "accept: a.txt" "$(content "$dest/a.txt")" "new a"
    else
      gui_key Escape
      expect_exit 255
      [ ! -e "$dest" ] || bad "decline: the destination was created"
    fi
  done
}

# TempMode: extracted into %TEMP%\KubSFXn, Setup run there and waited for, the folder removed
# afterwards. With a question: No ends with 255 before anything is extracted.
case_temp_mode() {
  local temp
  temp=$(find "$WINEPREFIX/drive_c/users" -maxdepth 4 -type d -name Temp | head -1)
  rm -f record-temp.txt
  make_image temp-plain "TempMode"$'\n'"Setup=record_setup.exe from-temp"$'\n'
  RECORD_SETUP_OUT="$w_work\\record-temp.txt" gui_launch temp-plain.exe
  expect_exit 0 60
  grep -q '^arg1=from-temp$' record-temp.txt 2>/dev/null || bad "Setup did not run in TempMode"
  grep -qi '^folder=.*\\KubSFX[0-9]*$' record-temp.txt 2>/dev/null ||
    bad "Setup ran in $(grep '^folder=' record-temp.txt 2>/dev/null)"
  ls -d "$temp"/KubSFX* >/dev/null 2>&1 && bad "the temporary folder was left: $(ls -d "$temp"/KubSFX*)"

  rm -f record-temp.txt
  make_image temp-question "TempMode=Install the test now?@Temp question"$'\n'"Setup=record_setup.exe"$'\n'
  RECORD_SETUP_OUT="$w_work\\record-temp.txt" gui_launch temp-question.exe
  if expect_window "Temp question" temp-question; then
    gui_key n
    expect_exit 255
  fi
  [ ! -e record-temp.txt ] || bad "Setup ran after No"
  ls -d "$temp"/KubSFX* >/dev/null 2>&1 && bad "No left a temporary folder"
}

# Delete removes what matches in the destination before extraction.
case_delete() {
  new_dest delete
  mkdir -p "$dest/logs"
  printf 'x' >"$dest/old.log"
  printf 'y' >"$dest/keep.txt"
  printf 'z' >"$dest/logs/inner.log"
  make_image delete "Path=$w_dest"$'\n'"Delete=*.log"$'\n'"Silent=1"$'\n'
  gui_launch delete.exe
  expect_exit 0
  [ ! -e "$dest/old.log" ] || bad "old.log was not deleted"
  expect_eq "keep.txt" "$(content "$dest/keep.txt")" "y"
  expect_eq "a.txt" "$(content "$dest/a.txt")" "new a"
}

# Presetup and Setup get the command tail after their own arguments and see "sfxname".
case_setup_programs() {
  new_dest setup
  rm -f record-setup.txt
  make_image setup "Path=$w_dest"$'\n'"Silent=1"$'\n'"Presetup=$w_work\\payload\\record_setup.exe pre"$'\n'"Setup=record_setup.exe /silent"$'\n'
  RECORD_SETUP_OUT="$w_work\\record-setup.txt" gui_launch setup.exe /x "two words"
  expect_exit 0
  # Setup is not waited for outside TempMode: its record may come after the end.
  local tries=0
  while [ "$(grep -c '^end' record-setup.txt 2>/dev/null)" != 2 ] && [ $tries -lt 100 ]; do
    sleep 0.2
    tries=$((tries + 1))
  done
  if [ ! -f record-setup.txt ]; then
    bad "neither Presetup nor Setup ran"
    return
  fi
  tr -d '\r' <record-setup.txt >record.txt
  python3 - record.txt "$w_dest" "$w_work\\setup.exe" <<'PY' || bad "$(cat record.err)"
import sys
runs, run = [], {}
for line in open(sys.argv[1]):
    key, _, value = line.rstrip('\n').partition('=')
    if key == 'end':
        runs.append(run)
        run = {}
    else:
        run[key] = value
problems = []
if len(runs) != 2:
    problems.append('%d runs recorded, expected 2' % len(runs))
else:
    pre, setup = runs
    want = [('pre', pre, ['pre', '/x', 'two words']), ('setup', setup, ['/silent', '/x', 'two words'])]
    for name, r, args in want:
        got = [r.get('arg%d' % i) for i in range(1, int(r.get('argc', 0)) + 1)]
        if got != args:
            problems.append('%s arguments %r, expected %r' % (name, got, args))
        if r.get('sfxname', '').lower() != sys.argv[3].lower():
            problems.append('%s sfxname %r, expected %r' % (name, r.get('sfxname'), sys.argv[3]))
        if r.get('folder', '').lower() != sys.argv[2].lower():
            problems.append('%s folder %r' % (name, r.get('folder')))
open('record.err', 'w').write('; '.join(problems))
sys.exit(1 if problems else 0)
PY
}

# Shortcut puts a link into the programs folder of the Start menu.
case_shortcut() {
  new_dest shortcut
  find "$WINEPREFIX/drive_c/users" -type d -name KubGuiGroup -exec rm -rf {} + 2>/dev/null
  make_image shortcut "Path=$w_dest"$'\n'"Silent=1"$'\n'"Shortcut=P,a.txt,KubGuiGroup,Test link,Test link"$'\n'
  gui_launch shortcut.exe
  expect_exit 0
  local link
  link=$(find "$WINEPREFIX/drive_c" -path '*KubGuiGroup/Test link.lnk' 2>/dev/null | head -1)
  [ -n "$link" ] || bad "no KubGuiGroup\\Test link.lnk in the programs folder"
}

# SavePath: the folder chosen in the first run is stored under the script's Path and proposed
# by the next run.
case_save_path() {
  new_dest save-scripted
  local scripted=$w_dest
  new_dest save-chosen
  local chosen=$w_dest chosen_dir=$dest
  make_image save-path "Title=$title"$'\n'"Path=$scripted"$'\n'"SavePath"$'\n'
  gui_launch save-path.exe
  expect_window "$title" save-path-dialog || return
  gui_key alt+d
  gui_key End shift+Home
  gui_type "$chosen"
  gui_key Return
  expect_exit 0
  expect_eq "chosen a.txt" "$(content "$chosen_dir/a.txt")" "new a"
  local value=${scripted//:/%}
  value=${value//\\/%}
  expect_eq "saved path" "$(gui_reg_query 'HKCU\Software\Zorvex SFX' "$value")" "$chosen"
  rm -rf "$chosen_dir"
  gui_launch save-path.exe /s
  expect_exit 0
  expect_eq "second run a.txt" "$(content "$chosen_dir/a.txt")" "new a"
}

# A damaged file: the error box, then the log with "Close"; exit code 3.
case_crc_error() {
  new_dest crc
  make_image crc "Title=$title"$'\n'"Path=$w_dest"$'\n'
  python3 - crc.exe <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.rindex(b'new b')
data[at] ^= 0x20
open(sys.argv[1], 'wb').write(data)
PY
  gui_launch crc.exe
  expect_window "$title" || return
  gui_key Return
  expect_window "Error" crc-error-box || return
  gui_key Return
  expect_window "$title" crc-error-log || return
  gui_key Return  # the Install button now reads "Close"
  expect_exit 3 30 any
  expect_eq "a.txt" "$(content "$dest/a.txt")" "new a"
}

# A destination that cannot be created: the message box, exit code 1.
case_bad_destination() {
  make_image bad-dest "Title=$title"$'\n'"Path=Q:\\no drive\\here"$'\n'
  gui_launch bad-dest.exe
  expect_window "$title" || return
  gui_key Return
  expect_window "Error" bad-destination-box || return
  gui_key Return
  expect_exit 1 30 any
}

# The translation table: the start dialog's title translated; "LTR" translated to "RTL" lays
# the dialogs out right to left and still installs.
case_translation() {
  python3 - <<'PY' >messages.txt
import zlib
def key(kind, context, text):
    return '%08x' % zlib.crc32((kind + context + text).encode())
print('***messages**')
print('%s="Selbstentpacker"' % key('$', 'STARTDLG', 'Zorvex self-extracting archive'))
print('%s="Installieren"' % key('$', 'STARTDLG', 'Install'))
PY
  { cat messages.txt; python3 -c "import zlib; print('%08x=\"RTL\"' % zlib.crc32(b'\$LTRLTR'))"; } >messages-rtl.txt
  local kind
  for kind in plain rtl; do
    new_dest "translation-$kind"
    local table=messages.txt
    [ $kind == rtl ] && table=messages-rtl.txt
    make_image "translation-$kind" "Path=$w_dest"$'\n' --messages "$work/$table"
    gui_launch "translation-$kind.exe"
    expect_window "Selbstentpacker" "translated-start-dialog-$kind" || continue
    gui_key Return
    expect_exit 0
    expect_eq "$kind: a.txt" "$(content "$dest/a.txt")" "new a"
  done
}

# An image signed afterwards (the signature goes after the archive) still extracts.
case_signed() {
  new_dest signed
  make_image signed-raw "Path=$w_dest"$'\n'"Silent=1"$'\n'
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=KUB test signer' \
    -keyout sign.key -out sign.crt >/dev/null 2>&1
  if ! osslsigncode sign -certs sign.crt -key sign.key -n 'KUB test' -in signed-raw.exe \
       -out signed.exe >osslsigncode.log 2>&1; then
    bad "osslsigncode failed: $(tail -1 osslsigncode.log)"
    return
  fi
  gui_launch signed.exe
  expect_exit 0
  expect_eq "a.txt" "$(content "$dest/a.txt")" "new a"
}

cases=(install cancel silent path_forms overwrite_modes replace_prompt password license
       temp_mode delete setup_programs shortcut save_path crc_error bad_destination translation
       signed)
if [ $# -gt 0 ]; then cases=("$@"); fi
for name in "${cases[@]}"; do run_case "$name"; done

echo "== results"
printf '%s\n' "${results[@]}"
echo "$((${#results[@]} - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]

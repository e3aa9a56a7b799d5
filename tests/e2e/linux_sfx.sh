#!/usr/bin/env bash
# The Linux self-extractor end to end: images made by kubpack --sfx with the static stub, run
# with every option and the script keywords that mean something here; passwords, damaged
# images, a declined licence, a Setup program that records its arguments and environment,
# mode bits, and symbolic links planted in the destination.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
e2e_begin linux-sfx "builds the damaged image"
stub=$native/kubsfx
if [ ! -x "$stub" ]; then
  echo "skipped: no Linux stub $stub (it needs the package musl-tools)"
  exit 77
fi

# The scratch folder is the user's world: home, configuration, data, desktop, temporary files.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_DESKTOP_DIR=$work/desktop TMPDIR=$work/tmp PAGER=cat
mkdir -p "$HOME" "$TMPDIR"
unset sfxname

# ---- The stub itself ----
file "$stub" | grep -q 'statically linked' || fail "the stub is not static: $(file "$stub")"
ldd "$stub" >ldd.txt 2>&1 && ! grep -q 'not a dynamic executable' ldd.txt &&
  fail "ldd finds libraries in the stub: $(cat ldd.txt)"
size=$(stat -c %s "$stub")
echo "stub size: $size bytes"
[ "$size" -lt 524279 ] || fail "the stub ($size bytes) hides the archive from the marker search"

# ---- The packed tree ----
# setup.sh records where it ran, its arguments (one per line) and sfxname in $RECORD.
mkdir -p app/bin app/docs
cat >app/setup.sh <<'EOF'
#!/bin/sh
{ echo "pwd=$(pwd)"; echo "sfxname=$sfxname"; echo "mode=$(stat -c %a .)"
  for a in "$@"; do echo "arg=$a"; done; } >"$RECORD"
EOF
chmod 755 app/setup.sh
printf 'tool\n' >app/bin/tool; chmod 4755 app/bin/tool
printf 'data\n' >app/docs/data.txt
printf 'ro\n' >app/docs/ro.txt; chmod 444 app/docs/ro.txt
export RECORD=$work/record.txt

# Packs app with the script text $1 into the image $2 (further kubpack options after it).
image() {
  local script=$1 name=$2
  shift 2
  printf '%b' "$script" >script.txt
  "$native/kubpack" a -f "$@" --comment script.txt --sfx "$stub" "$name" app >pack.txt 2>&1 ||
    { fail "kubpack for $name"; cat pack.txt; }
}
# Runs an image with the answers $1 on its standard input (none: /dev/null); output in
# out.txt and err.txt, the exit status in $status.
run() {
  local answers=$1
  shift
  rm -f "$RECORD"
  if [ -n "$answers" ]; then
    printf '%b' "$answers" | "$@" >"$work/out.txt" 2>"$work/err.txt"
  else
    "$@" </dev/null >"$work/out.txt" 2>"$work/err.txt"
  fi
  status=$?
}
show() { sed 's/^/  | /' "$work/out.txt" "$work/err.txt"; }
expect() {  # code, what
  [ "$status" -eq "$1" ] || { fail "$2: exit code $status, expected $1"; show; }
}
has() {  # file, fixed text, what
  grep -qF -- "$2" "$1" || { fail "$3: no '$2' in $1"; show; }
}
lacks() {
  if grep -qF -- "$2" "$1"; then fail "$3: '$2' in $1"; show; fi
}
recorded() {  # line, what
  [ -f "$RECORD" ] && grep -qxF -- "$1" "$RECORD" ||
    { fail "$2: Setup did not record '$1'"; [ -f "$RECORD" ] && sed 's/^/  r /' "$RECORD"; show; }
}

# ---- Options ----
image 'Title=Demo\n' plain.run
[ -x plain.run ] || fail "the image is not executable"
run "" ./plain.run --help
expect 0 "--help"
has out.txt '--noexec' "--help"
run "" ./plain.run --bogus
expect 2 "an unknown option"
run "" ./plain.run --target
expect 2 "--target without a folder"

run "" ./plain.run --list
expect 0 "--list"
for name in app/setup.sh app/bin/tool app/docs/data.txt app/docs/ro.txt; do
  has out.txt "$name" "--list"
done

mkdir checked && (cd checked && run "" ../plain.run --check && echo $status >../status.txt)
status=$(cat status.txt)
expect 0 "--check"
[ -z "$(ls -A checked)" ] || fail "--check wrote files: $(ls -A checked)"

run "" ./plain.run --target out/plain
expect 0 "--target"
[ "$(cat out/plain/app/docs/data.txt)" = data ] || fail "--target: data.txt"
has err.txt "Unpacking into $work/out/plain" "--target"

# Mode bits: executable kept, read-only kept, set-user-id dropped.
[ "$(stat -c %a out/plain/app/bin/tool)" = 755 ] ||
  fail "tool has mode $(stat -c %a out/plain/app/bin/tool), expected 755 (no set-user-id)"
[ "$(stat -c %a out/plain/app/setup.sh)" = 755 ] || fail "setup.sh lost its execute bits"
[ "$(stat -c %a out/plain/app/docs/ro.txt)" = 444 ] || fail "ro.txt is not read-only"
[ "$(stat -c %a out/plain/app/docs/data.txt)" = 644 ] || fail "data.txt mode"
# kubx applies them too.
"$native/kubx" x -o out/kubx plain.run >/dev/null 2>&1
[ "$(stat -c %a out/kubx/app/bin/tool)" = 755 ] || fail "kubx x: tool mode"

run "" ./plain.run --quiet --target out/quiet
expect 0 "--quiet"
[ ! -s out.txt ] && [ ! -s err.txt ] || { fail "--quiet printed something"; show; }
[ -f out/quiet/app/setup.sh ] || fail "--quiet extracted nothing"

# At a terminal without --target the destination is asked for, the current folder offered.
if on_terminal term.txt "$work/out/typed" ./plain.run >/dev/null; then
  grep -qF "Destination folder [$work]:" term.txt || fail "terminal: no destination question"
  [ -f out/typed/app/setup.sh ] || fail "terminal: the typed destination was not used"
else
  fail "terminal: destination question, exit code $?"
fi

# Nothing installed: an empty root that holds only the image and /proc.
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null && command -v chroot >/dev/null; then
  mkdir -p empty-root/proc empty-root/tmp && cp plain.run empty-root/
  if unshare -m sh -c 'mount -t proc proc empty-root/proc &&
                       chroot empty-root /plain.run --quiet --target /tmp/x' </dev/null; then
    [ -x empty-root/tmp/x/app/bin/tool ] || fail "empty root: nothing extracted"
  else
    fail "the image does not run in an empty root"
  fi
else
  echo "empty root: not tried (needs root, unshare and chroot)"
fi

# ---- Title, Text, Setup with its arguments and environment ----
image 'Title=Demo Setup\nText=<h1>Welcome</h1><p>Install <b>now</b></p>\nSetup=app/setup.sh "first arg" second\nExtSign=abc\nSetup=setup.exe /s\n' setup.run
run "" ./setup.run --target out/setup -- tail1 'tail two'
expect 0 "Setup"
has out.txt "Demo Setup" "Title"
has out.txt "Welcome" "Text"
lacks out.txt "<h1>" "Text as plain text"
has err.txt "ExtSign has no meaning here; skipped" "ExtSign"
has err.txt "setup.exe is a Windows program" "a Windows Setup"
recorded "pwd=$work/out/setup" "Setup's folder"
recorded "sfxname=$work/setup.run" "sfxname"
recorded "arg=first arg" "Setup arguments"
recorded "arg=second" "Setup arguments"
recorded "arg=tail1" "the command tail"
recorded "arg=tail two" "the command tail"
[ "$(grep -c '^arg=' "$RECORD")" = 4 ] || fail "Setup got other arguments: $(cat "$RECORD")"

run "" ./setup.run --noexec --target out/noexec
expect 0 "--noexec"
[ ! -f "$RECORD" ] || fail "--noexec started Setup"
[ -f out/noexec/app/setup.sh ] || fail "--noexec extracted nothing"
has err.txt "Setup not started (--noexec)" "--noexec"

# Presetup runs before the files are there; an explicit shell command is the script's own.
image 'Presetup=sh -c "ls -A >../presetup.txt"\n' presetup.run
run "" ./presetup.run --target out/presetup
expect 0 "Presetup"
[ -f out/presetup.txt ] && [ "$(cat out/presetup.txt)" = "" ] ||
  fail "Presetup did not run in the empty destination before extraction"

# ---- License ----
image 'License=Terms\n{\nYou agree to <b>everything</b>.\n}\n' license.run
run "" ./license.run --target out/nolicense
expect 255 "a licence with nobody to ask"
[ ! -e out/nolicense/app ] || fail "files extracted without an accepted licence"
has err.txt "--accept" "a licence with nobody to ask"
run 'no\n' ./license.run --target out/declined
expect 255 "a declined licence"
[ ! -e out/declined/app ] || fail "files extracted after a declined licence"
has out.txt "You agree to everything." "the licence text"
run 'yes\n' ./license.run --target out/accepted
expect 0 "an accepted licence"
[ -f out/accepted/app/setup.sh ] || fail "nothing extracted after the licence was accepted"
run "" ./license.run --accept --quiet --target out/accept
expect 0 "--accept"
[ -f out/accept/app/setup.sh ] || fail "--accept extracted nothing"
lacks out.txt "You agree" "--accept shows no licence"
run "" ./license.run --quiet --target out/quietlicense
expect 255 "--quiet without --accept"
image 'Silent=1\nLicense=Terms\n{\nText\n}\n' silentlicense.run
run "" ./silentlicense.run --target out/silent
expect 0 "the script's Silent=1 skips the licence"
[ ! -s out.txt ] && [ ! -s err.txt ] || { fail "Silent=1 printed something"; show; }

# At a terminal: the licence through the pager, then the question.
if on_terminal term.txt "y" ./license.run --target out/terminal >/dev/null; then
  grep -q 'You agree to everything.' term.txt || fail "terminal: no licence shown"
  [ -f out/terminal/app/setup.sh ] || fail "terminal: nothing extracted"
else
  fail "terminal: licence accepted, exit code $?"
fi

# ---- Path ----
export APPNAME=demo
image 'Path=~/apps/${APPNAME}\n' home.run
run "" ./home.run
expect 0 "Path with ~ and \${VAR}"
[ -f "$HOME/apps/demo/app/setup.sh" ] || { fail "Path=~/apps/\${APPNAME}"; show; }
image 'Path=%LOCALAPPDATA%\\Demo\n' standin.run
run "" ./standin.run
expect 0 "Path with a Windows folder"
[ -f "$XDG_DATA_HOME/Demo/app/setup.sh" ] || { fail "%LOCALAPPDATA% is not the data folder"; show; }
has err.txt "a Windows folder is taken as" "the stand-in is said"
image 'Path=C:\\Program Files\\Demo\n' drive.run
mkdir -p here && (cd here && run "" ../drive.run && echo $status >../status.txt)
status=$(cat status.txt)
expect 0 "Path with a drive"
has err.txt "names a Windows drive" "Path with a drive"
[ -f here/app/setup.sh ] || fail "a drive Path did not leave the current folder"

# ---- SavePath: the second run goes where the first one went ----
image 'SavePath\nPath=~/saved\n' savepath.run
run "" ./savepath.run --target out/chosen
expect 0 "SavePath, first run"
[ -s "$XDG_CONFIG_HOME/kubsfx/saved-paths" ] || fail "SavePath stored nothing"
rm -rf out/chosen
run "" ./savepath.run
expect 0 "SavePath, second run"
[ -f out/chosen/app/setup.sh ] || { fail "SavePath: the saved folder was not used"; show; }
[ ! -e "$HOME/saved" ] || fail "SavePath: the script's Path was used"

# ---- Overwrite and the replace question ----
image 'Overwrite=2\n' keep.run
image 'Overwrite=1\n' replace.run
image 'Title=ask\n' ask.run
reset_data() {
  rm -rf out/over && mkdir -p out/over/app/docs && printf 'mine\n' >out/over/app/docs/data.txt
}
reset_data; run "" ./keep.run --target out/over
[ "$(cat out/over/app/docs/data.txt)" = mine ] || fail "Overwrite=2 replaced a file"
reset_data; run "" ./replace.run --target out/over
[ "$(cat out/over/app/docs/data.txt)" = data ] || fail "Overwrite=1 kept a file"
reset_data; run 'n\n' ./ask.run --target out/over
[ "$(cat out/over/app/docs/data.txt)" = mine ] || fail "answer n replaced a file"
has err.txt "already exists" "the replace question"
reset_data; run 'y\n' ./ask.run --target out/over
[ "$(cat out/over/app/docs/data.txt)" = data ] || fail "answer y kept a file"
reset_data; run 'c\n' ./ask.run --target out/over
expect 255 "Cancel at the replace question"

# ---- Symbolic links planted in the destination are replaced, not followed ----
printf 'outside\n' >outside.txt
mkdir -p out/links/app/docs out/links/app/bin
ln -s "$work/outside.txt" out/links/app/docs/data.txt
ln -s "$work/nowhere.txt" out/links/app/bin/tool
run "" ./replace.run --target out/links
expect 0 "links in the destination"
[ "$(cat outside.txt)" = outside ] || fail "a file was written through a planted link"
[ ! -e nowhere.txt ] || fail "a dangling link's target was created"
[ ! -L out/links/app/docs/data.txt ] && [ "$(cat out/links/app/docs/data.txt)" = data ] ||
  fail "the planted link was not replaced"
[ ! -L out/links/app/bin/tool ] && [ -x out/links/app/bin/tool ] || fail "the dangling link"

# Folder links too: a folder entry, or the folders on a file's way, never lead outside.
mkdir -p elsewhere out/links2/app
ln -s "$work/elsewhere" out/links2/app/docs
run "" ./replace.run --target out/links2
expect 0 "a folder link in the destination"
[ -z "$(ls -A elsewhere)" ] || fail "files were written through a planted folder link"
[ ! -L out/links2/app/docs ] && [ -f out/links2/app/docs/data.txt ] ||
  fail "the planted folder link was not replaced"
"$native/kubpack" a -f --sfx "$stub" files-only.run app/docs/data.txt >/dev/null 2>&1
mkdir -p out/links3/app
ln -s "$work/elsewhere" out/links3/app/docs
run "" ./files-only.run --target out/links3
expect 0 "a folder link on a file's way"
[ -z "$(ls -A elsewhere)" ] || fail "a file was written through a planted folder link"
[ -f out/links3/app/docs/data.txt ] || fail "the file behind a planted folder link"

# ---- Delete stays inside the destination ----
image 'Delete=*.old\nDelete=../victim.old\nDelete=/tmp/x\n' delete.run
mkdir -p out/delete/sub.old && : >out/delete/a.old && : >out/delete/keep.txt && : >out/victim.old
ln -s "$work/outside.txt" out/delete/link.old
run "" ./delete.run --target out/delete
expect 0 "Delete"
[ ! -e out/delete/a.old ] && [ ! -e out/delete/sub.old ] && [ ! -L out/delete/link.old ] ||
  fail "Delete=*.old left matches"
[ -e out/delete/keep.txt ] && [ -e out/victim.old ] && [ -e outside.txt ] ||
  fail "Delete removed something it must not"

# ---- TempMode: a private folder, Setup inside it, removed afterwards ----
image 'TempMode=Install now?@Demo\nSetup=app/setup.sh\n' temp.run
run 'y\n' ./temp.run
expect 0 "TempMode"
has err.txt "Install now?" "the TempMode question"
grep -q "^pwd=$TMPDIR/KubSFX" "$RECORD" 2>/dev/null || { fail "Setup did not run in the temporary folder"; show; }
recorded "mode=700" "the temporary folder's mode"
[ -z "$(ls -A "$TMPDIR")" ] || fail "the temporary folder stayed: $(ls -A "$TMPDIR")"
run 'n\n' ./temp.run
expect 255 "TempMode declined"
[ ! -f "$RECORD" ] && [ -z "$(ls -A "$TMPDIR")" ] || fail "TempMode declined still ran"
run "" ./temp.run --quiet
expect 0 "TempMode with --quiet asks nothing"
[ -f "$RECORD" ] || fail "TempMode --quiet: Setup did not run"
run "" ./temp.run --quiet --noexec
expect 0 "TempMode with --noexec"
[ -n "$(ls -A "$TMPDIR")" ] || fail "TempMode --noexec removed the files it was to leave"
rm -rf "${TMPDIR:?}"/*

# ---- Shortcut: desktop entries ----
image 'Shortcut=P,app/bin/tool --flag,Demo,Runs the tool,Tool\nShortcut=D,"app/setup.sh",,,Set up\nShortcut=P,app/setup.sh,../../escape,,Bad\n' shortcut.run
run "" ./shortcut.run --target out/short
expect 0 "Shortcut"
entry=$XDG_DATA_HOME/applications/Demo/Tool.desktop
[ -f "$entry" ] || { fail "no menu entry $entry"; show; }
has "$entry" "Exec=$work/out/short/app/bin/tool --flag" "the menu entry"
has "$entry" "Comment=Runs the tool" "the menu entry"
[ -f "$XDG_DESKTOP_DIR/Set up.desktop" ] || fail "no desktop entry"
[ ! -e "$XDG_DATA_HOME/escape" ] && [ ! -e "$work/escape" ] || fail "a Shortcut folder escaped"

# ---- Passwords ----
image 'Title=secret\n' secret.run -p 'pass word'
run 'pass word\n' ./secret.run --target out/secret
expect 0 "the right password"
[ "$(cat out/secret/app/docs/data.txt)" = data ] || fail "password: data.txt"
lacks err.txt "pass word" "the password is not shown"
run 'wrong\n' ./secret.run --target out/wrong
expect 3 "a wrong password"
run "" ./secret.run --target out/nopassword
[ "$status" -ne 0 ] || fail "no password given, yet success"
image 'Title=headers\n' headers.run -hp hidden
run 'hidden\n' ./headers.run --list
expect 0 "--list with encrypted headers"
has out.txt "app/setup.sh" "--list with encrypted headers"
if on_terminal term.txt "pass word" ./secret.run --target out/terminal-secret >/dev/null; then
  [ "$(cat out/terminal-secret/app/docs/data.txt)" = data ] || fail "terminal password"
  ! grep -q 'pass word' term.txt || fail "the typed password was echoed"
else
  fail "terminal password: exit code $?"
fi

# ---- More than a window of data ----
# The stub is built for size, which compiles its own form of the LZ decoding loop. A 100 KB
# random block comes again 8 bytes short of a whole window (4 MiB) later: its matches read the
# window just ahead of where they write, where word copies spill. Text after it makes many
# short matches, and the data crosses the window end.
mkdir -p big
python3 - big/far.bin <<'PY'
import random, sys
r = random.Random(5)
block = r.randbytes(100000)
words = [''.join(r.choice('abcdefghijklmnop') for _ in range(r.randint(2, 9))) for _ in range(700)]
text = ' '.join(r.choice(words) for _ in range(180000)).encode()
open(sys.argv[1], 'wb').write(block + r.randbytes((1 << 22) - 100008) + block + text)
PY
"$native/kubpack" a -f -m3 --sfx "$stub" big.run big >pack.txt 2>&1 || { fail "kubpack for big.run"; cat pack.txt; }
chmod +x big.run
run "" ./big.run --target out/big
expect 0 "more than a window"
cmp -s big/far.bin out/big/big/far.bin || fail "more than a window: far.bin differs"

# ---- Damaged images ----
python3 - plain.run damaged.run <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
i = data.index(b'data\n', len(data) - 4096)
data[i] ^= 0x20
open(sys.argv[2], 'wb').write(data)
PY
chmod +x damaged.run
run "" ./damaged.run --target out/damaged
expect 3 "a damaged image"
has err.txt "data.txt" "the damaged file is named"
run "" ./damaged.run --check
expect 3 "--check of a damaged image"
cp "$stub" bare.run
run "" ./bare.run --target out/bare
[ "$status" -ne 0 ] || fail "a stub without an archive succeeded"

e2e_end "linux sfx"

#!/usr/bin/env bash
# kubpack -p and -hp, then kubx x and t with the password: stored, compressed and solid data,
# both key derivations (-v29, -v36), a self-extracting image. A wrong password ends with 3 and
# leaves no file; a declined one stops the run; the password is never shown. Natively, and with
# the 64-bit Windows tools under Wine when they are built (each reading the other's archives).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
e2e_begin encryption "compares the trees"
password='Open sesame 42!'  # no comma: the terminal script splits answers at commas

# ---- Inputs ----

# Nested and empty folders, an empty file, a file of one byte, text that compresses, data that
# crosses the 64 KB pieces of a copy, a name beyond ASCII, odd seconds.
mkdir -p tree/sub/deeper tree/empty "tree/caf$(printf '\xc3\xa9')"
printf 'hello\n' >tree/readme.txt
printf 'x' >tree/one.txt
: >tree/sub/empty.txt
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7 + i // 251) & 255 for i in range(300000)))' \
  >tree/sub/data.bin
python3 -c 'import sys; sys.stdout.write(" ".join("word%d" % (i % 97) for i in range(40000)))' \
  >tree/sub/deeper/text.txt
printf 'snow' >"tree/caf$(printf '\xc3\xa9')/$(printf '\xe2\x98\x83') snow.txt"
touch -d '2021-03-04 05:06:07.123456789' tree/readme.txt
touch -d '2019-05-05 10:10:11' tree/one.txt
head -c 100864 /dev/zero | tr '\0' 'M' >stub.bin

# Archive name and the kubpack options that make it.
archives=(
  "p29.kub:-m0 -p"
  "p36-solid.kub:-m3 -s -v36 -p"
  "hp29.kub:-m5 -hp"
  "hp36.kub:-m0 -v36 -hp"
  "hp-image.sfx:-m2 -s --sfx stub.bin -hp"
)
for item in "${archives[@]}"; do
  name=${item%%:*}
  # shellcheck disable=SC2086
  "$native/kubpack" a ${item#*:} "$password" "$name" tree >pack.out 2>&1 ||
    { echo "kubpack ${item#*:} failed"; cat pack.out; exit 1; }
  if grep -qF -- "$password" pack.out; then echo "kubpack showed the password"; exit 1; fi
done
if [ -x "$windows/kubpack.exe" ]; then
  "$root/scripts/wine-run" "$windows/kubpack.exe" a -m4 -v36 -hp "$password" win-hp.kub tree \
    </dev/null >/dev/null 2>&1 || { echo "kubpack.exe -hp failed"; exit 1; }
  "$root/scripts/wine-run" "$windows/kubpack.exe" a -m0 -p "$password" win-p.kub tree \
    </dev/null >/dev/null 2>&1 || { echo "kubpack.exe -p failed"; exit 1; }
  archives+=("win-hp.kub:" "win-p.kub:")
fi

check_tree() {
  python3 - "$1" "$2" <<'PY'
import os, sys
source, copy = sys.argv[1], sys.argv[2]
problems = []
for folder, dirs, files in os.walk(source):
    for name in dirs + files:
        path = os.path.join(folder, name)
        other = os.path.join(copy, os.path.relpath(path, os.path.dirname(source)))
        if not os.path.lexists(other):
            problems.append('missing ' + other)
        elif os.path.isdir(path) != os.path.isdir(other):
            problems.append('kind differs: ' + other)
        elif not os.path.isdir(path):
            if open(path, 'rb').read() != open(other, 'rb').read():
                problems.append('content differs: ' + other)
            if os.stat(path).st_mtime_ns // 100 != os.stat(other).st_mtime_ns // 100:
                problems.append('time differs: ' + other)
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
PY
}

# Runs the kubx under test with no terminal; stdout and stderr (without carriage returns) go
# to out.txt and err.txt.
kx() {
  if [ "$side" = native ]; then
    "$native/kubx" "$@" </dev/null >"$work/out.raw" 2>"$work/err.raw"
  else
    "$root/scripts/wine-run" "$windows/kubx.exe" "$@" </dev/null >"$work/out.raw" 2>"$work/err.raw"
  fi
  local status=$?
  tr -d '\r' <"$work/out.raw" >"$work/out.txt"
  tr -d '\r' <"$work/err.raw" >"$work/err.txt"
  if grep -qF -- "$password" "$work/out.txt" "$work/err.txt"; then fail "the password was shown"; fi
  return $status
}
expect_code() {  # expected, actual, what
  [ "$2" -eq "$1" ] || { fail "$3: exit code $2, expected $1"; sed 's/^/  | /' "$work/err.txt"; }
}
expect_line() {  # extended regular expression matching a whole line of err.txt
  grep -qxE -- "$1" "$work/err.txt" || { fail "no line matching '$1'"; sed 's/^/  | /' "$work/err.txt"; }
}
expect_no_files() {  # folder; an empty file has nothing to decrypt and may be there
  local found
  found=$(find "$1" -type f -size +0 2>/dev/null | head -3)
  [ -z "$found" ] || fail "files left in $1: $found"
}

run_suite() {
  local item name d
  echo "== $side"
  for item in "${archives[@]}"; do
    name=${item%%:*}
    d=$side-$name

    kx x -p "$password" -o "$d" "$name"; expect_code 0 $? "$name, right password"
    check_tree tree "$d" || fail "$name: extracted tree differs"
    kx t -p "$password" "$name"; expect_code 0 $? "$name, test run"

    kx x -p "${password}." -o "$d-wrong" "$name"; expect_code 3 $? "$name, wrong password"
    if [[ $item == *-hp* || $name == win-hp.kub ]]; then
      # The headers do not decrypt: the archive as a whole is reported.
      expect_line "Error: CRC failed in the encrypted file .*$name \(wrong password \?\)"
    else
      expect_line 'Error: CRC failed in the encrypted file tree.* \(wrong password \?\)'
    fi
    expect_no_files "$d-wrong"

    # No password and nobody to ask: declined.
    kx x -o "$d-none" "$name"; expect_code 255 $? "$name, no password"
    expect_no_files "$d-none"
  done
  # Listed with the password: encrypted headers (main flags 0x80), every file encrypted with
  # its own salt (0x04, 0x400) under the version asked for, folders left alone.
  kx l --json -p "$password" hp36.kub; expect_code 0 $? "listing with the password"
  python3 - "$work/out.txt" <<'PY' || fail "hp36.kub is listed wrongly"
import json, sys
listing = json.load(open(sys.argv[1], encoding='utf-8'))
problems = []
if listing['flags'] & 0x280 != 0x280:
    problems.append('main flags %#x' % listing['flags'])
files = [e for e in listing['entries'] if e['type'] == 'file']
if len(files) != 6:
    problems.append('%d files' % len(files))
for e in listing['entries']:
    encrypted = e['flags'] & 0x404 == 0x404
    if encrypted != (e['type'] == 'file') or (encrypted and e['version'] != 36):
        problems.append('%s: flags %#x, version %d' % (e['name'], e['flags'], e['version']))
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
PY
  kx l -p "${password}." hp36.kub; expect_code 3 $? "listing with a wrong password"
  # Without the headers' password nothing about the files shows.
  kx l hp29.kub; expect_code 255 $? "listing without the password"
  if grep -q readme "$work/out.txt" "$work/err.txt"; then fail "a name of an -hp archive showed"; fi
}

side=native
# Nothing of the files is readable in an -hp archive; with -p the names are.
for name in hp29.kub hp36.kub hp-image.sfx; do
  if grep -qaF readme.txt $name || grep -qaF word1 $name; then fail "$name holds readable names or data"; fi
done
grep -qaF readme.txt p29.kub || fail "p29.kub should keep its names readable"
if grep -qaF 'hello' p29.kub; then fail "p29.kub holds readable data"; fi
run_suite

# At a terminal (a pseudo-terminal here): the password is asked for once and not echoed.
side=terminal
cat >answer.py <<'PY'
# Runs a program on a pseudo-terminal, typing one answer after each question; everything the
# terminal showed goes to the file named first.
import os, pty, select, sys, time
shown_file = sys.argv[1]
answers = sys.argv[2].split(',') if sys.argv[2] else []
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[3], sys.argv[3:])
seen, shown = b'', b''
while True:
    ready, _, _ = select.select([fd], [], [], 10)
    if not ready:
        break
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
    shown += chunk
    if seen.rstrip().endswith(b':') and answers:
        time.sleep(0.05)
        os.write(fd, answers.pop(0).encode() + b'\n')
        seen = b''
open(shown_file, 'wb').write(shown)
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
PY
for name in hp36.kub p36-solid.kub; do
  python3 answer.py shown.txt "$password" "$native/kubx" x -o terminal-$name $name
  expect_code 0 $? "$name, password typed at the terminal"
  check_tree tree terminal-$name || fail "$name: tree extracted after the prompt differs"
  [ "$(grep -c 'Enter password' shown.txt)" -eq 1 ] || fail "$name: not asked exactly once"
  if grep -qF -- "$password" shown.txt; then fail "$name: the typed password was echoed"; fi
done

if [ -x "$windows/kubx.exe" ]; then
  side=wine
  run_suite
else
  echo "== windows: no kubx.exe in $windows, not run"
fi

if [ $failures -ne 0 ]; then
  echo "encryption: $failures failures"
  exit 1
fi
echo "encryption: passed"

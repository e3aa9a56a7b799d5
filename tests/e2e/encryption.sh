#!/usr/bin/env bash
# kubpack -p and -hp, then kubx x and t with the password: stored, compressed and solid data,
# both key derivations (-v29, -v36), a self-extracting image. A wrong password ends with 3 and
# leaves no file; a declined one stops the run; the password is never shown. Natively, and with
# the 64-bit Windows tools under Wine when they are built (each reading the other's archives).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
e2e_begin encryption "compares the trees"
password='Open sesame 42!'  # no comma: the terminal script splits answers at commas
secret=$password            # never shown by kx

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
  "hp29.kub:-m5 --ppm=auto -hp"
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
    expect_line "Testing $(shown tree/sub/deeper/text.txt)"

    kx x -p "${password}." -o "$d-wrong" "$name"; expect_code 3 $? "$name, wrong password"
    if [[ $item == *-hp* || $name == win-hp.kub ]]; then
      # The headers do not decrypt: the archive as a whole is reported.
      expect_line_matching "Error: CRC failed in the encrypted file .*$name \(wrong password \?\)"
    else
      expect_line_matching 'Error: CRC failed in the encrypted file tree.* \(wrong password \?\)'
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
for name in hp36.kub p36-solid.kub; do
  on_terminal shown.txt "$password" "$native/kubx" x -o terminal-$name $name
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

e2e_end encryption

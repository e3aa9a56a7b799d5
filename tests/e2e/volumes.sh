#!/usr/bin/env bash
# Volume sets: kubpack -v in both namings with stored, compressed, solid and encrypted data and
# a self-extracting first volume, extracted by kubx x and listed by kubx l from the first
# volume; a missing volume (no terminal: an error; at a terminal: try again, another name, give
# up), a damaged part, a volume of another set and a set started at a later volume. Natively,
# and with the 64-bit Windows kubx under Wine when it is built.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
e2e_begin volumes "compares the trees"
password='volume-pass-7'
make_tree
# Data that does not compress, so that compressed sets have several volumes too.
python3 -c 'import random, sys; r = random.Random(7); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range(150000)))' \
  >tree/noise.bin
head -c 70000 /dev/zero | tr '\0' 'M' >stub.bin

# Set name (the first volume), kubpack options.
sets=(
  "stored.part1.kub:-m0"
  "packed.part1.kub:-m3"
  "solid.part1.kub:-m5 --ppm=auto -s"
  "old.kub:-m1 --old-names"
  "enc.part1.kub:-m2 -s -p $password"
  "hidden.kub:-m4 -hp $password --old-names"
  "image.part1.exe:-m3 --sfx stub.bin"
  "oldimage.exe:-m0 --sfx stub.bin --old-names"
)
for item in "${sets[@]}"; do
  name=${item%%:*}
  base=${name%%.*}
  # shellcheck disable=SC2086
  "$native/kubpack" a ${item#*:} -v 40k "$base.${name##*.}" tree >pack.out 2>&1 ||
    { echo "kubpack ${item#*:} failed"; cat pack.out; exit 1; }
  [ -f "$name" ] || { echo "kubpack did not write $name"; ls; exit 1; }
done
# Every volume holds at most 40 KiB of archive (the stub comes on top of the first).
for f in stored.part*.kub old.k* old.kub; do
  [ "$(stat -c %s "$f")" -le 40960 ] || fail "$f is larger than the volume size"
done
[ -f stored.part4.kub ] || fail "the stored set has fewer than 4 volumes"
for f in packed.part4.kub solid.part4.kub old.k02 enc.part4.kub hidden.k02 image.part4.kub oldimage.k02; do
  [ -f $f ] || fail "no $f: $(echo *)"
done

password_for() { [[ $1 == enc.* || $1 == hidden.* ]] && echo "-p $password"; }

run_round_trips() {
  echo "== $side: round trips"
  local item name
  for item in "${sets[@]}"; do
    name=${item%%:*}
    # shellcheck disable=SC2046
    kx x $(password_for "$name") -o "$side-$name" "$name"; expect_code 0 $? "$name"
    check_tree tree "$side-$name" $tree_rule || fail "$name: extracted tree differs"
  done
  # Listed from the first volume: each entry once, with the sizes of the whole file.
  kx l --json stored.part1.kub; expect_code 0 $? "listing the set"
  python3 - "$work/out.txt" <<'PY' || fail "the set is listed wrongly"
import json, sys
entries = json.load(open(sys.argv[1], encoding='utf-8'))['entries']
names = [e['name'] for e in entries]
problems = []
if len(names) != len(set(names)) or len(names) != 12 or 'tree/noise.bin' not in names:
    problems.append('entries: %s' % names)
big = [e for e in entries if e['name'] == 'tree/sub/data.bin']
if not big or big[0]['size'] != 300000 or big[0]['packed'] != 300000 or big[0]['flags'] & 3:
    problems.append('data.bin: %s' % big)
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
PY
}

run_failures() {
  echo "== $side: missing, damaged and foreign volumes"
  local data
  data=$(shown tree/sub/data.bin)
  # No terminal to ask: the missing volume is an error and the incomplete file goes.
  mv big.part3.kub held.kub
  kx x -o "$side-missing" big.part1.kub; expect_code 1 $? "missing volume"
  expect_line "Error: The required volume is absent"
  expect_no_text "CRC failed"
  [ ! -e "$side-missing/tree/sub/data.bin" ] || fail "the incomplete file was left"
  mv held.kub big.part3.kub

  # A damaged part: its packed CRC says so when the next volume is entered; the file's CRC
  # fails too, and the file goes.
  cp big.part2.kub saved.kub
  python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(20000); b = f.read(1); f.seek(20000); f.write(bytes([b[0] ^ 1]))' big.part2.kub
  kx x -o "$side-damaged" big.part1.kub; expect_code 3 $? "damaged part"
  expect_line "Error: Packed data CRC failed in $data"
  expect_line "Error: CRC failed in $data"
  [ ! -e "$side-damaged/tree/sub/data.bin" ] || fail "the damaged file was left"
  cp saved.kub big.part2.kub

  # A volume of another set in its place: the data do not add up.
  cp other.part2.kub big.part2.kub
  kx x -o "$side-foreign" big.part1.kub; expect_code 3 $? "volume of another set"
  expect_line "Error: CRC failed in $data"
  [ ! -e "$side-foreign/tree/sub/data.bin" ] || fail "the mixed file was left"
  cp saved.kub big.part2.kub

  # Started at a later volume: what continues from an earlier one is not extracted, what
  # begins in this one or later is.
  kx x -o "$side-later" big.part3.kub
  [ ! -e "$side-later/tree/sub/data.bin" ] || fail "a file continued from an earlier volume was made"
  [ -f "$side-later/tree/readme.txt" ] || fail "files of the later volumes were not extracted"
}

# For the failures: a set of one big file and a small one after it, and another set of the
# same layout whose big file holds other bytes.
mkdir -p other/tree/sub &&
  python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 13) & 255 for i in range(300000)))' \
    >other/tree/sub/data.bin && printf 'other' >other/tree/readme.txt &&
  (cd other && "$native/kubpack" a -m0 -v 40k other.kub tree/sub/data.bin tree/readme.txt >/dev/null) &&
  cp other/other.part2.kub . &&
  "$native/kubpack" a -m0 -v 40k big.kub tree/sub/data.bin tree/readme.txt >/dev/null &&
  [ -f big.part8.kub ] || { echo "the sets for the failures were not made"; exit 1; }

side=native
tree_rule=
run_round_trips
run_failures

# At a terminal: Enter tries again, a typed name is tried next, 'c' gives up. The volumes from
# the third on are elsewhere (another disk, say); the names after the one typed follow it.
side=terminal
mkdir elsewhere && mv stored.part*.kub elsewhere/ && mv elsewhere/stored.part[12].kub .
on_terminal shown.txt "c" "$native/kubx" x -o terminal-cancel stored.part1.kub
expect_code 1 $? "giving up at the prompt"
grep -q "You need to have the following volume" shown.txt || fail "no question for the volume"
grep -q "The required volume is absent" shown.txt || fail "giving up was not reported"
[ ! -e terminal-cancel/tree/sub/data.bin ] || fail "the incomplete file was left"
on_terminal shown.txt ",$work/elsewhere/stored.part3.kub" "$native/kubx" x -o terminal-moved \
  stored.part1.kub
expect_code 0 $? "the volume named at the prompt"
[ "$(grep -c 'You need to have the following volume' shown.txt)" -eq 2 ] || fail "not asked twice"
check_tree tree terminal-moved || fail "tree extracted after naming the volume differs"
mv elsewhere/* .

if [ -x "$windows/kubx.exe" ]; then
  side=wine
  # Packed on Linux, the entries carry Unix modes, which Windows does not take.
  tree_rule=any-write-bit
  run_round_trips
  run_failures
else
  echo "== windows: no kubx.exe in $windows, not run"
fi

e2e_end volumes

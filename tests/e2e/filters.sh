#!/usr/bin/env bash
# kubpack's filters end to end: executables, a picture, sound, a table and text packed with
# filters at several levels (solid and not), extracted by kubx natively and, when the 64-bit
# Windows tools are built, under Wine; filtered archives must also be smaller than unfiltered.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
e2e_begin filters "makes the pictures, sound and tables"

mkdir -p in
cp "$native/kubx" in/kubx-elf
python3 - in <<'PY'
import math, os, random, struct, sys
out = sys.argv[1]
rng = random.Random(7)
# Code-like bytes behind a PE header: calls and jumps to a few hundred functions.
size = 600000
b = bytearray(size)
b[0:2] = b'MZ'
struct.pack_into('<I', b, 0x3C, 0x80)
b[0x80:0x84] = b'PE\0\0'
struct.pack_into('<H', b, 0x84, 0x14C)
functions = [rng.randrange(0x400, size) for _ in range(300)]
runs = [b'\x55\x8b\xec\x53', b'\x83\xc4\x08\x90', b'\x8b\x45\x08\x50', b'\x33\xc0\xc3\x56']
p = 0x200
while p + 9 < size:
    b[p:p + 4] = rng.choice(runs)
    p += 4
    b[p] = 0xE8 if rng.random() < 0.75 else 0xE9
    struct.pack_into('<i', b, p + 1, rng.choice(functions) - (p + 5))
    p += 5
open(os.path.join(out, 'setup.exe'), 'wb').write(b)
# A 24-bit picture, 400 x 300.
w, h = 400, 300
pixels = bytearray()
for y in range(h):
    for x in range(w):
        n = rng.randrange(4)
        pixels += bytes(((x + y // 2 + n) & 255, (2 * x + y + n) & 255,
                         int(128 + 60 * math.sin(x / 20) + y / 4 + n) & 255))
header = b'BM' + struct.pack('<IHHI', 54 + len(pixels), 0, 0, 54)
header += struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(os.path.join(out, 'picture.bmp'), 'wb').write(header + pixels)
# Two channels of 16-bit sound.
frames = 150000
data = bytearray()
for i in range(frames):
    left = int(9000 * math.sin(i * 0.031) + 3000 * math.sin(i * 0.0071)) + rng.randrange(64)
    right = int(7000 * math.sin(i * 0.027 + 1)) + rng.randrange(64)
    data += struct.pack('<hh', left, right)
wav = b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt '
wav += struct.pack('<IHHIIHH', 16, 1, 2, 44100, 44100 * 4, 4, 16) + b'data'
wav += struct.pack('<I', len(data)) + data
open(os.path.join(out, 'sound.wav'), 'wb').write(wav)
# Sixteen-byte records counting up slowly.
t, v, rows = 1700000000, 5000, bytearray()
for i in range(40000):
    t += 900 + rng.randrange(200)
    v += rng.randrange(21) - 10
    rows += struct.pack('<IIII', i, t, v & 0xFFFFFFFF, 0x10000 | rng.randrange(4))
open(os.path.join(out, 'table.dat'), 'wb').write(rows)
words = ['Alpha', 'Beta', 'GAMMA', 'delta', 'The', 'Quick', 'brown', 'FOX', 'and', 'Lazy']
text = ' '.join(rng.choice(words) for _ in range(60000)) + '\n'
open(os.path.join(out, 'words.txt'), 'w').write(text)
open(os.path.join(out, 'noise.bin'), 'wb').write(bytes(rng.randrange(256) for _ in range(200000)))
PY

pack() {  # archive, options...
  local archive=$1; shift
  "$native/kubpack" a -f "$@" "$archive" in >pack.txt 2>&1 || { fail "kubpack $* $archive"; cat pack.txt; }
}
size_of() { stat -c %s "$1"; }

pack m3.kub -m3
pack m3-plain.kub -m3 --no-filters
pack m1-forced.kub -m1 --filters
pack m5-solid.kub -m5 -s
pack m2-default.kub -m2

# The filtered archives are smaller; -m2 leaves filters off unless asked.
[ "$(size_of m3.kub)" -lt "$(size_of m3-plain.kub)" ] ||
  fail "filters did not shrink -m3: $(size_of m3.kub) against $(size_of m3-plain.kub)"
"$native/kubpack" a -f -m2 --no-filters m2-plain.kub in >/dev/null 2>&1
cmp -s m2-default.kub m2-plain.kub || fail "-m2 used filters by default"

# Each file kind alone: its filtered archive must not be larger than the plain one.
for name in setup.exe picture.bmp sound.wav table.dat kubx-elf; do
  mkdir -p "one-$name" && cp "in/$name" "one-$name/"
  "$native/kubpack" a -f -m3 "one-$name.kub" "one-$name" >/dev/null 2>&1
  "$native/kubpack" a -f -m3 --no-filters "one-$name-plain.kub" "one-$name" >/dev/null 2>&1
  echo "  $name: $(size_of "one-$name-plain.kub") -> $(size_of "one-$name.kub") bytes"
  [ "$(size_of "one-$name.kub")" -lt "$(size_of "one-$name-plain.kub")" ] ||
    fail "$name: filters did not shrink it"
done

run_suite() {
  echo "== $side"
  local a d
  for a in m3 m3-plain m1-forced m5-solid m2-default; do
    d=$side-$a
    kx x -o "$d" "$a.kub"; expect_code 0 $? "extract $a"
    diff -r in "$d/in" >/dev/null || fail "$a: extracted files differ"
    kx t "$a.kub"; expect_code 0 $? "test $a"
  done
}

side=native
run_suite
if [ -x "$windows/kubx.exe" ]; then
  side=wine
  run_suite
else
  echo "== windows: no kubx.exe in $windows, not run"
fi
e2e_end filters

#!/usr/bin/env bash
# PPM blocks from end to end: kubpack --ppm (orders, memory sizes, solid, encrypted) and the
# per-file choice of --ppm=auto, tested and extracted by kubx; a damaged PPM archive fails its
# CRC check.
# Natively, and with the 64-bit Windows kubx.exe under Wine when it is built.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
e2e_begin ppm "makes the text inputs"

# ---- Inputs, made once ----

make_tree
mkdir -p texts
python3 - <<'PY'
import random
random.seed(11)
words = [''.join(random.choice('etaoinshrdlucmfw') for _ in range(random.randint(2, 9))) for _ in range(900)]
def text(n):
    out = []
    while sum(map(len, out)) < n:
        line = ' '.join(random.choice(words) for _ in range(random.randint(4, 14)))
        out.append(line.capitalize() + '.\n')
    return ''.join(out).encode()
open('texts/book.txt', 'wb').write(text(700000))
open('texts/notes.txt', 'wb').write(text(40000))
# Every byte value, the escape symbol included, in binary data.
open('texts/table.bin', 'wb').write(bytes((i * 31 + (i >> 8)) & 255 for i in range(120000)))
open('texts/small.txt', 'wb').write(b'a')
PY
cp -r tree texts/tree

pack() {  # archive, options...
  local archive=$1
  shift
  "$native/kubpack" a "$@" "$archive" texts >/dev/null || fail "kubpack $* failed"
}
pack ppm.kub --ppm
pack ppm-o16.kub --ppm=16:4
pack ppm-o2.kub --ppm=2:1
pack ppm-o64-solid.kub --ppm=64:1 -s
pack ppm-solid.kub --ppm -s
pack ppm-secret.kub --ppm=8:2 -p 'ppm pass'
pack auto.kub --ppm=auto
pack auto-solid.kub --ppm=auto:8 -s
pack lz.kub -m4
"$native/kubpack" a -m4 lz-book.kub texts/book.txt >/dev/null || fail "kubpack -m4 book failed"
"$native/kubpack" a --ppm=auto auto-book.kub texts/book.txt >/dev/null ||
  fail "kubpack --ppm=auto book failed"
"$native/kubpack" a -m5 lz5-book.kub texts/book.txt >/dev/null || fail "kubpack -m5 book failed"
# Order 17 is none a block header can name; 300 MB is more than it can.
for bad in --ppm=17 --ppm=6:300 --ppm=auto:17; do
  [ "$("$native/kubpack" a $bad bad.kub texts 2>&1 >/dev/null | head -1)" = \
    "Error: --ppm wants ORDER 2..16 or 19, 22, ... 64 and MB 1..256" ] || fail "no message for $bad"
  [ ! -e bad.kub ] || fail "$bad made an archive"
done

# --ppm=auto packs text with PPM where that is smaller than LZ; -m5 alone stays LZ (fast to
# extract), so it is the larger one on text.
size() { stat -c %s "$1"; }
[ "$(size auto-book.kub)" -lt "$(size lz5-book.kub)" ] ||
  fail "--ppm=auto text ($(size auto-book.kub)) is not smaller than -m5 ($(size lz5-book.kub))"
[ "$(size lz5-book.kub)" -le "$(size lz-book.kub)" ] ||
  fail "-m5 text ($(size lz5-book.kub)) is larger than -m4 ($(size lz-book.kub))"
[ "$(size ppm.kub)" -lt "$(size lz.kub)" ] || fail "--ppm is not smaller than -m4 on text"

# A damaged copy: one byte in the middle of the book's packed data.
python3 - <<'PY'
data = bytearray(open('ppm.kub', 'rb').read())
at = data.find(b'book.txt') + 2000
data[at] ^= 0x55
open('damaged.kub', 'wb').write(bytes(data))
PY

run_suite() {
  local d a
  echo "== $side"
  for a in ppm ppm-o16 ppm-o2 ppm-o64-solid ppm-solid auto auto-solid; do
    kx t $a.kub; expect_code 0 $? "test $a"
    d=$side-$a
    kx x -o "$d" $a.kub; expect_code 0 $? "extract $a"
    check_tree texts "$d" $tree_rule || fail "$a: extracted tree differs"
  done
  d=$side-secret
  kx x -p 'ppm pass' -o "$d" ppm-secret.kub; expect_code 0 $? "encrypted"
  check_tree texts "$d" $tree_rule || fail "encrypted: extracted tree differs"
  kx t damaged.kub; expect_code 3 $? "damaged"
  expect_line_matching "Error: CRC failed in .*book\\.txt.*"
}

tree_rule=
run_suite
if [ -x "$windows/kubx.exe" ]; then
  side=wine
  # Packed on Linux, the entries carry Unix modes, which Windows does not take.
  tree_rule=any-write-bit
  run_suite
else
  echo "== windows: no kubx.exe in $windows, not run"
fi

e2e_end ppm

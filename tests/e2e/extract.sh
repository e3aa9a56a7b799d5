#!/usr/bin/env bash
# kubx x and kubx t from end to end: archives from kubpack, hand-built and hand-corrupted ones;
# files, contents, times, attributes, messages and exit codes. Natively, and with the 64-bit
# Windows kubx.exe under Wine when it is built.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
e2e_begin extract "builds the hand-made archives"

# ---- Inputs, made once ----

make_tree
"$native/kubpack" a tree.kub tree >/dev/null || { echo "kubpack failed"; exit 1; }
# Any program may stand in front of the archive; a stand-in of a typical stub's size.
head -c 100864 /dev/zero | tr '\0' 'M' >stub.bin
"$native/kubpack" a --sfx stub.bin image.sfx tree >/dev/null || { echo "kubpack --sfx failed"; exit 1; }
"$native/kubpack" a -m5 packed.kub tree >/dev/null || { echo "kubpack -m5 failed"; exit 1; }
# A solid archive whose hidden files must be decoded (not written) for the others to decode.
mkdir -p solid
python3 - <<'PY'
import random
random.seed(7)
words = [''.join(random.choice('abcdefghij') for _ in range(random.randint(3, 9))) for _ in range(400)]
text = ' '.join(random.choice(words) for _ in range(60000)).encode()
open('solid/__kub_setup.dat', 'wb').write(text)
open('solid/first.txt', 'wb').write(text[:50000] + b' first')
open('solid/second.txt', 'wb').write(text[100000:180000] + text[:1000])
PY
"$native/kubpack" a -m3 -s solid-lz.kub solid/first.txt solid/__kub_setup.dat solid/second.txt \
  >/dev/null || { echo "kubpack -s failed"; exit 1; }
head -c 1000000 /dev/urandom >big.bin
"$native/kubpack" a big.kub big.bin >/dev/null
printf 'not an archive at all' >plain.kub

# Hand-made archives. Each entry: name, data, and optional header fields.
python3 - <<'PY'
import struct, zlib

def block(kind, flags, body, data=b'', bad_crc=False):
    head = struct.pack('<BHH', kind, flags, 7 + len(body)) + body
    crc = zlib.crc32(head) & 0xFFFF
    if bad_crc:
        crc ^= 0x5A5A
    return struct.pack('<H', crc) + head + data

def entry(name, data=b'', flags=0x8000, version=29, method=0x30, host=2, attributes=0x20,
          crc=None, bad_header=False, packed=None):
    name = name.encode('utf-8') if isinstance(name, str) else name
    packed = data if packed is None else packed
    crc = zlib.crc32(data) if crc is None else crc
    dostime = (41 << 25) | (6 << 21) | (7 << 16) | (8 << 11) | (9 << 5) | 5  # 2021-06-07 08:09:10
    body = struct.pack('<IIBIIBBHI', len(packed), len(data), host, crc, dostime, version, method,
                       len(name), attributes) + name
    return block(0x74, flags, body, packed, bad_header)

def archive(path, entries, main_flags=0, tail=None):
    out = b'Kub!\x1a\x07\x00' + block(0x73, main_flags, struct.pack('<HI', 0, 0))
    out += b''.join(entries)
    out += block(0x7B, 0x4000, b'') if tail is None else tail
    open(path, 'wb').write(out)

archive('hostile.kub', [
    entry('..\\..\\up1.txt', b'1'),
    entry('/abs/rooted2.txt', b'2', host=3),
    entry('C:\\drive3.txt', b'3'),
    entry('a/../../../dotdot4.txt', b'4', host=3),
    entry('\\\\server\\share\\unc5.txt', b'5'),
    entry('sub\\..\\..\\sub\\kept6.txt', b'6'),
])
archive('methods.kub', [
    entry('first.txt', b'first'),
    entry('unknown.bin', b'xxxx', version=20, method=0x33),
    entry('old-stored.txt', b'stored by an old version', version=20),
    entry('bad-crc.txt', b'this data does not match', crc=0x12345678),
    entry('damaged-header.txt', b'the data is fine', bad_header=True),
    entry('last.txt', b'last'),
])
archive('solid.kub', [
    entry('__kub_hidden.txt', b'hidden'),
    entry('shown.txt', b'shown'),
    entry('dir\\__KUB_also_hidden', b'hidden'),
], main_flags=0x08)
archive('hidden.kub', [
    entry('__kub_hidden.txt', b'hidden'),
    entry('shown.txt', b'shown'),
])
# A header whose size is below 7 ends the walk with a CRC error.
archive('short-header.kub', [entry('before.txt', b'b'), struct.pack('<HBHH', 0, 0x74, 0x8000, 5)],
        tail=b'')
# A folder whose name an existing file holds, and a file below it.
archive('folder.kub', [
    entry('name', flags=0x80E0, attributes=0x10),
    entry('name\\inside.txt', b'inside'),
])
PY

expect_file() {  # path, content
  if [ ! -f "$1" ]; then fail "$1 is missing"; elif [ "$(cat "$1")" != "$2" ]; then fail "$1 holds '$(cat "$1")'"; fi
}
expect_absent() { [ ! -e "$1" ] || fail "$1 exists"; }

run_suite() {
  local d
  echo "== $side"

  # A whole tree: contents, times and attributes; the destination is created.
  d=$side-out/new/folder
  kx x -o "$d" tree.kub; expect_code 0 $? "tree"
  check_tree tree "$d" $tree_rule || fail "extracted tree differs"
  expect_line "Extracting $(shown tree/readme.txt)"
  expect_line "Extracting $(shown tree/sub/data.bin)"

  # A self-extracting image gives the same tree.
  d=$side-image
  kx x -o "$d" image.sfx; expect_code 0 $? "image"
  check_tree tree "$d" $tree_rule || fail "tree from the image differs"

  # Existing files: kept without a terminal (and said so), replaced with -y, kept with -n.
  d=$side-out/new/folder
  chmod u+w "$d/tree/readme.txt" 2>/dev/null
  printf 'changed' >"$d/tree/readme.txt"
  kx x -o "$d" tree.kub; expect_code 0 $? "kept"
  expect_file "$d/tree/readme.txt" changed
  expect_line "Keeping the existing file $(shown tree/readme.txt) (no terminal to ask; -y replaces, -n keeps)"
  kx x -n -o "$d" tree.kub; expect_code 0 $? "-n"
  expect_file "$d/tree/readme.txt" changed
  expect_no_text 'Keeping the existing file'
  kx x -y -o "$d" tree.kub; expect_code 0 $? "-y"
  check_tree tree "$d" $tree_rule || fail "-y did not restore the tree"

  # Testing writes nothing, and says it tests.
  mkdir -p $side-test && (cd $side-test && kx t ../tree.kub); expect_code 0 $? "t"
  [ -z "$(ls -A $side-test)" ] || fail "kubx t wrote files"
  expect_line "Testing $(shown tree/readme.txt)"
  expect_line "Testing $(shown tree/sub/data.bin)"
  expect_no_text 'Extracting'

  # Hostile names land inside the destination.
  mkdir -p $side-hostile/inside
  kx x -o $side-hostile/inside hostile.kub; expect_code 0 $? "hostile"
  for f in up1.txt abs/rooted2.txt drive3.txt dotdot4.txt unc5.txt sub/kept6.txt; do
    [ -f "$side-hostile/inside/$f" ] || fail "hostile: $f not inside the destination"
  done
  [ "$(ls -A $side-hostile)" = inside ] || fail "hostile: something landed beside the destination"
  [ ! -e up1.txt ] && [ ! -e /abs/rooted2.txt ] || fail "hostile: a file escaped"

  # Unknown method, CRC failure and damaged header, in one archive: the walk goes on, the
  # broken file is deleted, the CRC error decides the code.
  d=$side-methods
  kx x -o $d methods.kub; expect_code 3 $? "methods"
  expect_line 'Error: Unknown method in unknown.bin'
  expect_line 'Error: CRC failed in bad-crc.txt'
  expect_line 'Error: The file "damaged-header.txt" header is corrupt'
  expect_absent $d/unknown.bin
  expect_absent $d/bad-crc.txt
  expect_file $d/old-stored.txt 'stored by an old version'
  expect_file $d/damaged-header.txt 'the data is fine'
  expect_file $d/first.txt first
  expect_file $d/last.txt last
  kx t methods.kub; expect_code 3 $? "t methods"
  expect_line 'Testing first.txt'
  expect_line 'Error: CRC failed in bad-crc.txt'

  # Damaged archive data in a kubpack archive: flip one byte of data.bin's data.
  python3 - tree.kub $side-flipped.kub <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(bytes((i * 7 + i // 251) & 255 for i in range(1000, 1064)))
data[at] ^= 0xFF
open(sys.argv[2], 'wb').write(data)
PY
  d=$side-flipped
  kx x -o $d $side-flipped.kub; expect_code 3 $? "flipped"
  expect_line "Error: CRC failed in $(shown tree/sub/data.bin)"
  expect_absent $d/tree/sub/data.bin
  expect_file $d/tree/readme.txt "$(cat tree/readme.txt)"

  # A header below 7 bytes ends the walk with a CRC error.
  d=$side-short
  kx x -o $d short-header.kub; expect_code 3 $? "short header"
  expect_line 'Error: The file "???" header is corrupt'
  expect_file $d/before.txt b

  # Compressed, and solid with a hidden file in the middle.
  d=$side-packed
  kx x -o $d packed.kub; expect_code 0 $? "compressed"
  check_tree tree "$d" $tree_rule || fail "compressed tree differs"
  d=$side-solid-lz
  kx x -o $d solid-lz.kub; expect_code 0 $? "solid compressed"
  expect_line "Skipping $(shown solid/__kub_setup.dat)"
  expect_absent $d/solid/__kub_setup.dat
  cmp -s solid/second.txt $d/solid/second.txt || fail "second.txt of the solid archive differs"
  cmp -s solid/first.txt $d/solid/first.txt || fail "first.txt of the solid archive differs"

  # Compressed data with one byte changed: a CRC error (or a decoder that stops), no file.
  python3 - packed.kub $side-packed-flipped.kub <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
header = data.find(b'tree\\sub\\data.bin') - 32  # the name follows 32 bytes of fields
size, = struct.unpack_from('<H', data, header + 5)
packed, = struct.unpack_from('<I', data, header + 7)
data[header + size + packed // 2] ^= 0x55
open(sys.argv[2], 'wb').write(data)
PY
  d=$side-packed-flipped
  kx x -o $d $side-packed-flipped.kub; expect_code 3 $? "flipped compressed"
  expect_line "Error: CRC failed in $(shown tree/sub/data.bin)"
  expect_absent $d/tree/sub/data.bin

  # Hidden names: announced as skipped in a solid archive only, never written.
  d=$side-solid
  kx x -o $d solid.kub; expect_code 0 $? "solid"
  expect_line 'Skipping __kub_hidden.txt'
  expect_line "Skipping $(shown dir/__KUB_also_hidden)"
  expect_line 'Extracting shown.txt'
  expect_absent $d/__kub_hidden.txt
  expect_absent $d/dir/__KUB_also_hidden
  expect_file $d/shown.txt shown
  d=$side-hidden
  kx x -o $d hidden.kub; expect_code 0 $? "hidden"
  expect_no_text '__kub_hidden'
  expect_absent $d/__kub_hidden.txt

  # A folder entry over an existing file: kept without a terminal, so the folder and the file
  # below it cannot be created; with -y the file is replaced by the folder.
  d=$side-folder; mkdir -p $d; printf 'file' >$d/name
  kx x -o $d folder.kub; expect_code 9 $? "folder kept"
  expect_line 'Error: Cannot create folder name'
  expect_file $d/name file
  kx x -y -o $d folder.kub; expect_code 0 $? "folder replaced"
  expect_file $d/name/inside.txt inside

  # Not an archive, no file, no way to the destination.
  kx x -o $side-none plain.kub; expect_code 1 $? "not an archive"
  expect_line 'Error: The archive is either in unknown format or damaged'
  kx x -o $side-none no-such.kub; expect_code 6 $? "missing archive"
  expect_line 'Error: Cannot open no-such.kub'
  : >$side-blocker
  kx x -o $side-blocker/below tree.kub; expect_code 1 $? "inaccessible destination"
  expect_line "Error: \"$side-blocker/below\" folder is not accessible"

  # A full disk: a file-size limit below the big file. The write fails, nobody can be asked to
  # retry, the run ends with 5 and no partial file is left.
  d=$side-full; mkdir -p $d
  (trap '' XFSZ; ulimit -f 512; kx x -o $d big.kub); expect_code 5 $? "file-size limit"
  expect_line 'Error: Write error in the file big.bin. Probably the disk is full'
  expect_absent $d/big.bin
}

side=native
tree_rule=
run_suite

# At a terminal (a pseudo-terminal here): the replace question with its answers.
side=terminal
tty_kx() { on_terminal "$work/tty.txt" "$@"; }
d=terminal-out
"$native/kubx" x -o $d hidden.kub </dev/null 2>/dev/null
printf 'old' >$d/shown.txt
tty_kx n "$native/kubx" x -o $d hidden.kub; expect_code 1 $? "answer n (nothing extracted)"
expect_file $d/shown.txt old
tty_kx y "$native/kubx" x -o $d hidden.kub; expect_code 0 $? "answer y"
grep -q 'The following file already exists' tty.txt || fail "no replace question at the terminal"
expect_file $d/shown.txt shown
tty_kx 'r,renamed.txt' "$native/kubx" x -o $d hidden.kub; expect_code 0 $? "answer r"
expect_file $d/renamed.txt shown
tty_kx 'x,c' "$native/kubx" x -o $d hidden.kub; expect_code 255 $? "answer c"
d=terminal-tree
"$native/kubx" x -o $d tree.kub </dev/null 2>/dev/null
tty_kx a "$native/kubx" x -o $d tree.kub; expect_code 0 $? "answer a"
check_tree tree $d || fail "Yes to All did not replace the tree"
# The write-retry question: Retry while the disk stays full asks again; Cancel ends with 5.
d=terminal-full; mkdir -p $d
(trap '' XFSZ; ulimit -f 512; tty_kx 'r,c' "$native/kubx" x -o $d big.kub); expect_code 5 $? "retry, then cancel"
[ "$(grep -c '\[r\] Retry, \[c\] Cancel:' tty.txt)" -eq 2 ] || fail "the retry question was not asked twice"
expect_absent $d/big.bin

# A small file system, where the machine allows mounting one.
mkdir -p small
if mount -t tmpfs -o size=256k tmpfs small 2>/dev/null; then
  "$native/kubx" x -o small big.kub </dev/null 2>err.txt; status=$?
  expect_code 5 $status "full tmpfs"
  expect_line 'Error: Write error in the file big.bin. Probably the disk is full'
  [ -z "$(ls -A small)" ] || fail "a partial file was left on the full file system"
  umount small
else
  echo "(no tmpfs here: the file-size limit stands in for a full disk)"
fi

if [ -x "$windows/kubx.exe" ]; then
  side=wine
  # Packed on Linux, the tree's entries carry Unix modes, which Windows does not take.
  tree_rule=any-write-bit
  run_suite
else
  echo "== windows: no kubx.exe in $windows, not run"
fi

e2e_end extract

#!/usr/bin/env bash
# kubpack a, then kubx l --json: names (ASCII and not), sizes, CRCs, times and attributes must
# come back as the file tree holds them. Natively, and with the 64-bit Windows tools under Wine
# when they are built; the two must also read each other's archives and agree.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
e2e_begin list-roundtrip "computes the expected listing"

# The shared tree, with times on the folders and the name beyond ASCII too.
make_tree
touch -d '2022-02-02 02:02:02.02' "tree/caf$(printf '\xc3\xa9')/$(printf '\xe2\x98\x83') snow.txt"
touch -d '2017-07-07 07:07:07.7' tree/sub tree/sub/deeper tree/empty "tree/caf$(printf '\xc3\xa9')" tree

# What a listing of the tree must say, from the tree itself: packed on Linux, entries carry
# the Unix host and the mode bits; packed on Windows, the host Win32 and its attributes.
expect_listing() {
python3 - tree "$1" <<'PY'
import json, os, sys, time, zlib
root = sys.argv[1]
unix = sys.argv[2] == 'unix'
entries = []
def mtime(path):
    ns = os.stat(path).st_mtime_ns
    text = time.strftime('%Y-%m-%dT%H:%M:%S', time.localtime(ns // 10**9))
    fraction = ns // 100 % 10**7
    return text + ('.%07d' % fraction if fraction else '')
for folder, dirs, files in os.walk(root):
    for name in dirs + files:
        path = os.path.join(folder, name)
        entry = {'name': path, 'mtime': mtime(path), 'method': 48, 'host': 2}
        if os.path.isdir(path):
            entry.update(type='dir', size=0, packed=0, crc='00000000', attributes=16)
        else:
            data = open(path, 'rb').read()
            readonly = not (os.stat(path).st_mode & 0o200)
            entry.update(type='file', size=len(data), packed=len(data),
                         crc='%08x' % zlib.crc32(data), attributes=32 | (1 if readonly else 0))
        entries.append(entry)
entries.append({'name': root, 'mtime': mtime(root), 'method': 48, 'host': 2, 'type': 'dir',
                'size': 0, 'packed': 0, 'crc': '00000000', 'attributes': 16})
if unix:
    for entry in entries:
        entry.update(host=3, attributes=os.stat(entry['name']).st_mode)
json.dump(sorted(entries, key=lambda e: e['name']), sys.stdout, indent=1, ensure_ascii=False)
PY
}
expect_listing unix >expected.json
expect_listing windows >expected-windows.json

# Compares a listing with the expected entries (the keys the tree decides) or, given a third
# argument, with another listing in full ("full") or in all but host and attributes.
compare() {
  python3 - "$@" <<'PY'
import json, sys
def load(name):
    with open(name, encoding='utf-8') as f:
        return json.load(f)
listing = load(sys.argv[1])
other = load(sys.argv[2])
entries = sorted(listing['entries'], key=lambda e: e['name'])
if isinstance(other, dict):
    expected = sorted(other['entries'], key=lambda e: e['name'])
    if len(sys.argv) > 3 and sys.argv[3] == 'but-host':
        entries = [{k: v for k, v in e.items() if k not in ('host', 'attributes')} for e in entries]
        expected = [{k: v for k, v in e.items() if k not in ('host', 'attributes')} for e in expected]
    if listing['offset'] != other['offset'] or listing['flags'] != other['flags']:
        sys.exit('%s: offset or flags differ from %s' % (sys.argv[1], sys.argv[2]))
else:
    expected = other
    keys = set().union(*(e.keys() for e in expected))
    entries = [{k: v for k, v in e.items() if k in keys} for e in entries]
if entries != expected:
    for a, b in zip(entries + [None] * len(expected), expected + [None] * len(entries)):
        if a != b:
            print('got     ', json.dumps(a, ensure_ascii=False))
            print('expected', json.dumps(b, ensure_ascii=False))
    sys.exit('%s differs from %s' % (sys.argv[1], sys.argv[2]))
print('%s: %d entries as expected' % (sys.argv[1], len(entries)))
PY
}

echo "== native"
"$native/kubpack" a native.kub tree
"$native/kubx" l --json native.kub >native.json
compare native.json expected.json
"$native/kubx" l native.kub >native.txt
grep -q 'readme.txt' native.txt || fail "the table lists no readme.txt"

# Compressed, no file takes more room than it has: what LZ does not shrink (the small and the
# empty files here) is stored.
"$native/kubpack" a -m3 packed.kub tree
"$native/kubx" l --json packed.kub >packed.json
python3 - packed.json <<'PY'
import json, sys
entries = {e['name']: e for e in json.load(open(sys.argv[1], encoding='utf-8'))['entries']}
files = [e for e in entries.values() if e['type'] == 'file']
for e in files:
    stored = e['method'] == 48
    if (e['packed'] == e['size']) != stored or e['packed'] > e['size'] or \
            (e['flags'] & 0xE0) != (0 if stored else 0xC0):
        sys.exit('packed.kub: %s' % json.dumps(e, ensure_ascii=False))
if entries['tree/sub/data.bin']['method'] != 51 or entries['tree/sub/empty.txt']['method'] != 48:
    sys.exit('packed.kub: data.bin must be compressed and empty.txt stored')
print('packed.kub: %d files, %d stored' % (len(files), sum(e['method'] == 48 for e in files)))
PY

# An existing archive is kept unless -f is given; a missing input leaves no archive behind.
if "$native/kubpack" a native.kub tree 2>err.txt; then fail "kubpack replaced an archive without -f"; fi
grep -q '^Error: ' err.txt || fail "no error line for an existing archive"
"$native/kubpack" a -f native.kub tree
if "$native/kubpack" a missing.kub no-such-path 2>err.txt; then fail "kubpack accepted a missing path"; fi
[ ! -e missing.kub ] || fail "a failed kubpack left missing.kub behind"

# A self-extracting image: kubx itself as the stub, so the program holding the reader must not
# hold a marker of its own. The archive starts right after it.
"$native/kubpack" a --sfx "$native/kubx" image.sfx tree
"$native/kubx" l --json image.sfx >image.json
python3 - image.json "$(stat -c %s "$native/kubx")" <<'PY'
import json, sys
offset = json.load(open(sys.argv[1], encoding='utf-8'))['offset']
if offset != int(sys.argv[2]):
    sys.exit('image: archive found at %d, the stub is %s bytes' % (offset, sys.argv[2]))
PY
compare image.json expected.json

# The archive comment: the bytes of --comment come back from kubx l, as a "Comment:" section
# before the table and as "comment" in JSON; a short one is stored, a long repetitive one
# packed. A translation table goes between the stub and the archive.
printf 'Title=Demo "setup"\r\nPath=C:\\Program Files\\Demo\r\nSilent=1\r\n' >script.txt
python3 -c 'import sys; sys.stdout.write("".join("Text=line %d of a long text\n" % (i % 7) for i in range(400)))' \
  >long-script.txt
for case in "m0 script.txt" "m3 script.txt" "m3 long-script.txt"; do
  set -- $case
  "$native/kubpack" a "-$1" --comment "$2" "comment-$1-$2.kub" tree/readme.txt
  "$native/kubx" l --json "comment-$1-$2.kub" >comment.json
  "$native/kubx" l "comment-$1-$2.kub" >comment.txt
  python3 - comment.json comment.txt "$2" <<'PY' || fail "comment round trip: $case"
import json, sys
listing = json.load(open(sys.argv[1], encoding='utf-8'))
table = open(sys.argv[2], 'rb').read().decode('utf-8')
text = open(sys.argv[3], 'rb').read().decode('utf-8')
if listing.get('comment') != text:
    sys.exit('%s: JSON comment %r' % (sys.argv[3], listing.get('comment')))
if [e['name'] for e in listing['entries']] != ['tree/readme.txt']:
    sys.exit('%s: entries %r' % (sys.argv[3], listing['entries']))
head = 'Comment:\n' + text + ('' if text.endswith('\n') else '\n') + '\n        Size'
if head not in table or table.index('Comment:') > table.index('        Size'):
    sys.exit('%s: no comment section before the table:\n%s' % (sys.argv[3], table[:400]))
PY
done
# Stored when short, packed when that is smaller: the image is smaller than the text.
long_size=$(stat -c %s long-script.txt)
[ "$(stat -c %s comment-m3-long-script.txt.kub)" -lt "$long_size" ] ||
  fail "a repetitive comment was not packed"
# A damaged comment is left out of the listing, named, and ends with the CRC error code.
python3 - comment-m0-script.txt.kub damaged.kub <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
data[data.index(b'Title=Demo')] ^= 0x20
open(sys.argv[2], 'wb').write(data)
PY
status=0
"$native/kubx" l --json damaged.kub >damaged.json 2>err.txt || status=$?
[ "$status" -eq 3 ] || fail "a damaged comment listed with exit code $status, expected 3"
grep -q '^Error: The archive comment is damaged' err.txt || fail "no message for a damaged comment"
python3 -c 'import json,sys; d=json.load(open("damaged.json")); sys.exit("comment" in d or len(d["entries"]) != 1)' ||
  fail "the listing of an archive with a damaged comment"
"$native/kubx" l --json native.kub >plain.json
python3 -c 'import json,sys; sys.exit("comment" in json.load(open("plain.json")))' ||
  fail "an archive without a comment lists one"

printf '***messages**\n0c29a2f1="Installieren"\n' >messages.txt
printf 'e2c3c4d5="Abbrechen"\n' >messages-no-marker.txt
"$native/kubpack" a --sfx "$native/kubx" --messages messages.txt --comment script.txt \
  messages.sfx tree/readme.txt
"$native/kubpack" a --sfx "$native/kubx" --messages messages-no-marker.txt added.sfx tree/readme.txt
"$native/kubx" l --json messages.sfx >messages.json
python3 - messages.sfx added.sfx messages.json "$(stat -c %s "$native/kubx")" <<'PY' ||
import json, sys
image = open(sys.argv[1], 'rb').read()
added = open(sys.argv[2], 'rb').read()
listing = json.load(open(sys.argv[3], encoding='utf-8'))
stub = int(sys.argv[4])
block = b'***messages**\n0c29a2f1="Installieren"\n\0'
if image[stub:stub + len(block)] != block or listing['offset'] != stub + len(block):
    sys.exit('messages.sfx: table %r, archive at %d' % (image[stub:stub + 60], listing['offset']))
if not listing.get('comment', '').startswith('Title=Demo'):
    sys.exit('messages.sfx: comment %r' % listing.get('comment'))
if not added[stub:].startswith(b'***messages**\r\ne2c3c4d5="Abbrechen"\n\0Kub!'):
    sys.exit('added.sfx: no marker line in front of the table: %r' % added[stub:stub + 60])
PY
  fail "translation table between stub and archive"
# Tables the stub would cut short or not find are refused.
printf '***messages**\nab\0cd\n' >zero.txt
printf '***messages**\nKub!\x1a\x07 x\n' >marker.txt
for bad in zero.txt marker.txt; do
  if "$native/kubpack" a --sfx "$native/kubx" --messages $bad bad.sfx tree/readme.txt 2>err.txt; then
    fail "kubpack took the table $bad"
  fi
  grep -q '^Error: ' err.txt || fail "no error line for the table $bad"
  [ ! -e bad.sfx ] || fail "a refused table left bad.sfx behind"
done
if "$native/kubpack" a --messages messages.txt bad.kub tree/readme.txt 2>/dev/null; then
  fail "--messages without --sfx was taken"
fi

if "$native/kubx" l --json no-such.kub >/dev/null 2>err.txt; then fail "kubx listed a missing file"; fi
grep -q '^Error: Cannot open no-such.kub' err.txt || fail "no open error for a missing archive"

if [ -x "$windows/kubx.exe" ] && [ -x "$windows/kubpack.exe" ]; then
  echo "== windows (Wine)"
  wine_run() { "$root/scripts/wine-run" "$@"; }
  wine_run "$windows/kubpack.exe" a windows.kub tree
  wine_run "$windows/kubx.exe" l --json windows.kub | tr -d '\r' >windows.json
  compare windows.json expected-windows.json
  compare windows.json native.json but-host
  # Each side reads the other's archive the same way.
  "$native/kubx" l --json windows.kub >cross-native.json
  compare cross-native.json windows.json full
  wine_run "$windows/kubx.exe" l --json native.kub | tr -d '\r' >cross-windows.json
  compare cross-windows.json native.json full
else
  echo "== windows: no kubx.exe and kubpack.exe in $windows, not run"
fi
e2e_end "list round trip"

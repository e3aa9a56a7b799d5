# The start every end-to-end suite shares: where the checkout and the builds are, the skip
# rules, a scratch folder under the build folder that goes away at exit, failure counting.
# A suite sources this file, then calls e2e_begin NAME "what python3 does for it".
root=${KUB_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
build=${KUB_BUILD:-$root/build}
native=${KUB_NATIVE:-$build/linux}
windows=${KUB_WINDOWS:-$build/win64}
failures=0
side=native

e2e_begin() {
  local name=$1 python_use=$2
  if [ ! -x "$native/kubpack" ] || [ ! -x "$native/kubx" ]; then
    echo "skipped: no native kubpack and kubx in $native"
    exit 77
  fi
  command -v python3 >/dev/null || { echo "skipped: python3 $python_use"; exit 77; }
  # One time zone for the tools, Wine and the expected values.
  export TZ=UTC
  mkdir -p "$build"
  work=$(mktemp -d "$build/e2e-$name.XXXXXX")
  trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
  cd "$work" || exit 1
}

# Counts a failure and goes on; a suite ends with a non-zero status when failures > 0.
fail() { echo "FAILED ($side): $*"; failures=$((failures + 1)); }

# Ends a suite: its status tells whether anything failed.
e2e_end() {
  if [ "$failures" -ne 0 ]; then
    echo "$1: $failures failures"
    exit 1
  fi
  echo "$1: passed"
  exit 0
}

# ---- Inputs ----

# The tree the suites pack, in folder tree: nested and empty folders, a read-only file, times
# with odd seconds and fractions, names beyond ASCII (the folder's inside Windows-1252, so the
# Windows tools can walk into it by its 8-bit name), and enough data to cross the 64 KB pieces
# of a copy.
make_tree() {
  local cafe="tree/caf$(printf '\xc3\xa9')"
  mkdir -p tree/sub/deeper tree/empty "$cafe"
  printf 'hello\n' >tree/readme.txt
  python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7 + i // 251) & 255 for i in range(300000)))' \
    >tree/sub/data.bin
  printf 'deep' >tree/sub/deeper/leaf.txt
  printf 'snow' >"$cafe/$(printf '\xe2\x98\x83') snow.txt"
  printf 'r' >tree/ro.txt
  : >tree/sub/empty.txt
  touch -d '2021-03-04 05:06:07.123456789' tree/readme.txt
  touch -d '2020-01-01 00:00:00' tree/sub/data.bin
  touch -d '2019-05-05 10:10:11' tree/ro.txt
  touch -d '2018-12-31 23:59:58.5' tree/sub/empty.txt
  chmod 444 tree/ro.txt
}

# ---- Running kubx ----
# The side under test: native, terminal (native at a pseudo-terminal) or wine (the 64-bit
# Windows build under Wine).

# A name as kubx shows it on the side under test, given with '/': people on Windows write '\'.
shown() {
  if [ "$side" = wine ]; then printf '%s' "${1//\//\\}"; else printf '%s' "$1"; fi
}

# Runs the kubx under test with no terminal; its output and error streams (without carriage
# returns) go to out.txt and err.txt in the scratch folder. A suite that sets secret fails
# when that text shows up in either.
kx() {
  if [ "$side" = wine ]; then
    "$root/scripts/wine-run" "$windows/kubx.exe" "$@" </dev/null >"$work/out.raw" 2>"$work/err.raw"
  else
    "$native/kubx" "$@" </dev/null >"$work/out.raw" 2>"$work/err.raw"
  fi
  local status=$?
  tr -d '\r' <"$work/out.raw" >"$work/out.txt"
  tr -d '\r' <"$work/err.raw" >"$work/err.txt"
  if [ -n "${secret:-}" ] && grep -qF -- "$secret" "$work/out.txt" "$work/err.txt"; then
    fail "the secret was shown"
  fi
  return $status
}

# Runs a program on a pseudo-terminal, typing one answer (of the comma-separated list) after
# each question, that is after output ending in ':'; what the terminal showed goes to the
# file named first. Usage: on_terminal SHOWN ANSWERS PROGRAM [ARGUMENT...]
on_terminal() {
  python3 - "$@" <<'PY'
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
}

# ---- Expectations on the last kx run ----

expect_code() {  # expected, actual, what
  [ "$2" -eq "$1" ] || { fail "$3: exit code $2, expected $1"; sed 's/^/  | /' "$work/err.txt"; }
}
expect_line() {  # a whole line of err.txt, exactly
  grep -qxF -- "$1" "$work/err.txt" || { fail "no line '$1'"; sed 's/^/  | /' "$work/err.txt"; }
}
expect_line_matching() {  # an extended regular expression matching a whole line of err.txt
  grep -qxE -- "$1" "$work/err.txt" ||
    { fail "no line matching '$1'"; sed 's/^/  | /' "$work/err.txt"; }
}
expect_no_text() {  # text that no line of err.txt may hold
  if grep -qF -- "$1" "$work/err.txt"; then fail "unexpected '$1'"; sed 's/^/  | /' "$work/err.txt"; fi
}

# ---- Extracted trees ----

# Whether copy holds source (a folder) and nothing else: the same folders and files, contents,
# modification times to 100 ns and read-only bits (not compared with a third argument
# "any-write-bit": Windows gives entries packed on Unix plain attributes). Prints what differs.
check_tree() {
  python3 - "$1" "$2" "${3:-}" <<'PY'
import os, sys
source, copy, mode_rule = sys.argv[1], sys.argv[2], sys.argv[3]
problems = []
for folder, dirs, files in os.walk(source):
    for name in dirs + files:
        path = os.path.join(folder, name)
        other = os.path.join(copy, os.path.relpath(path, os.path.dirname(source)))
        if not os.path.lexists(other):
            problems.append('missing ' + other)
            continue
        if os.path.isdir(path) != os.path.isdir(other):
            problems.append('kind differs: ' + other)
            continue
        if os.path.isdir(path):
            continue
        if open(path, 'rb').read() != open(other, 'rb').read():
            problems.append('content differs: ' + other)
        a, b = os.stat(path), os.stat(other)
        if a.st_mtime_ns // 100 != b.st_mtime_ns // 100:
            problems.append('time differs: %s %d %d' % (other, a.st_mtime_ns, b.st_mtime_ns))
        if mode_rule != 'any-write-bit' and bool(a.st_mode & 0o200) != bool(b.st_mode & 0o200):
            problems.append('read-only bit differs: ' + other)
count = sum(len(d) + len(f) for _, d, f in os.walk(copy))
expected = sum(len(d) + len(f) for _, d, f in os.walk(source)) + 1
if count != expected:
    problems.append('%d entries extracted, %d expected' % (count, expected))
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
PY
}

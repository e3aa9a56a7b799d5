#!/usr/bin/env bash
# The Windows self-extractor from end to end, hidden (no dialog on screen): images made by
# kubpack with the 64-bit stub and a script, run under Wine on a virtual screen; the files it
# extracts, its exit code, and what its Setup program is given.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
e2e_begin sfx_stub "compares the extracted trees"

stub=$windows/kubsfx.exe
[ -f "$stub" ] || { echo "skipped: no $stub"; exit 77; }
command -v xvfb-run >/dev/null || { echo "skipped: no xvfb-run"; exit 77; }
wine_run=$root/scripts/wine-run
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}

# Windows name of a folder under the scratch folder (Wine shows / as drive Z:).
windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }

# Runs image with arguments from folder on a virtual screen, which stays until every program
# the image started has ended.
run_image() {
  local folder=$1
  shift
  local inner='"$0" "$@"; status=$?; wineserver -w; exit $status'
  (cd "$folder" && PATH=/usr/lib/wine:$PATH xvfb-run -a bash -c "$inner" "$wine_run" "$@" \
    >/dev/null 2>&1)
}

# A server left by earlier runs without a screen would serve ours without one too.
PATH=/usr/lib/wine:$PATH wineserver -w 2>/dev/null

# ---- Inputs ----
mkdir -p tree/sub/deeper
printf 'hello\r\n' >tree/readme.txt
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 13 + i // 253) & 255
                                                    for i in range(200000)))' >tree/sub/data.bin
printf 'deep' >tree/sub/deeper/leaf.txt
# The Setup program: a batch file that records what it was given beside the tree.
printf '@echo sfxname=%%sfxname%%> "%%~dp0..\\sfxname.txt"\r\n@echo %%*> "%%~dp0..\\args.txt"\r\n' \
  >tree/setup.bat

# name | script lines ('|' ends a line) | arguments | expected exit code | what it shows
cases=(
  "switch|Path=DEST|/s|0|the silent switch extracts into the script's Path"
  "script|Silent=1|Path=DEST||0|Silent=1 in the script does the same without a switch"
  "setup|Path=DEST|Setup=tree\\setup.bat|/s /x|0|Setup sees sfxname and the arguments after /"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r -a fields <<<"$entry"
  count=${#fields[@]}
  name=${fields[0]}
  what=${fields[count - 1]}
  expected=${fields[count - 2]}
  arguments=${fields[count - 3]}
  dest=$work/dest-$name
  script=""
  for ((i = 1; i < count - 3; i++)); do
    script+="${fields[i]//DEST/$(windows_path "$dest")}"$'\r\n'
  done
  printf '%s' "$script" >"script-$name.txt"
  "$native/kubpack" a -m3 --sfx "$stub" --comment "script-$name.txt" "image-$name.exe" tree \
    >/dev/null || { fail "$name: kubpack"; continue; }
  mkdir -p "run-$name"
  # shellcheck disable=SC2086  # the arguments are meant to split
  run_image "run-$name" "$(windows_path "$work/image-$name.exe")" $arguments
  status=$?
  [ "$status" -eq "$expected" ] || fail "$name ($what): exit code $status, expected $expected"
  diff -r tree "$dest/tree" >/dev/null || fail "$name ($what): extracted tree differs"
  [ -z "$(ls -A "run-$name")" ] || fail "$name ($what): wrote into the folder it was started in"
  if [ "$name" = setup ]; then
    grep -qiF "sfxname=$(windows_path "$work/image-$name.exe")" "$dest/sfxname.txt" 2>/dev/null ||
      fail "$name: Setup did not see sfxname: $(cat "$dest/sfxname.txt" 2>&1)"
    grep -qF "/s /x" "$dest/args.txt" 2>/dev/null ||
      fail "$name: Setup was not given the arguments: $(cat "$dest/args.txt" 2>&1)"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "self-extractor: ${#cases[@]} hidden runs extracted their trees with the expected results"

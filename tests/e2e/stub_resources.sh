#!/usr/bin/env bash
# The shipped stub carries the string table (ids 100 to 155 without 122 and 134 to 149, texts
# escaped correctly) and a manifest asking for common controls 6.0.0.0 on x86.
set -euo pipefail
stub=$KUB_BUILD/win32/kubsfx.exe
rc=$(i686-w64-mingw32-windres -i "$stub" -O rc)

ids=$(grep -oE '^  [0-9]+,' <<<"$rc" | tr -d ' ,' | tr '\n' ' ')
expected="$(seq -s ' ' 100 121) $(seq -s ' ' 123 133) $(seq -s ' ' 150 155) "
if [ "$ids" != "$expected" ]; then
  echo "string ids: got '$ids', expected '$expected'"
  exit 1
fi

for line in \
  '  104, "The file ""%s"" header is corrupt"' \
  '  127, "Errors encountered while performing the operation\nLook at the information window for more details"' \
  '  153, "manually.</lI><br><br>"'; do
  grep -qxF -- "$line" <<<"$rc" || { echo "missing resource text: $line"; exit 1; }
done

# The manifest is resource type 24; windres shows it as quoted pieces with doubled quotes, cut
# wherever a piece grows long: they are joined as they come.
manifest=$(sed -n '/Type: 24/,/^END/p' <<<"$rc" | sed -nE 's/^  "(.*)"$/\1/p' |
           sed 's/\\n$//; s/""/"/g' | tr -d '\n')
for part in 'name="Microsoft.Windows.Common-Controls"' 'version="6.0.0.0"' \
            'processorArchitecture="x86"'; do
  grep -qF -- "$part" <<<"$manifest" || { echo "manifest lacks $part: $manifest"; exit 1; }
done
echo "stub resources: 39 texts and the common-controls manifest"

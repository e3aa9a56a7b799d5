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

#!/usr/bin/env bash
# The Windows lane: cross-builds the Win32 sources with mingw-w64 and runs their tests under
# wine, in an X display of its own so that no other test moves the focus meanwhile.
#   run-lane.sh SOURCE_DIR LANE_BUILD_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
lane=$2
mkdir -p "$lane"
lane=$(cd "$lane" && pwd)

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wine wineboot wineserver Xvfb; do
  command -v "$tool" >/dev/null || { echo "windows lane: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done

started=$(date +%s)
cmake -S "$source_dir/platform-win" -B "$lane" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-mingw.cmake" >"$lane/configure.log" 2>&1 ||
  { cat "$lane/configure.log"; exit 1; }
cmake --build "$lane" -j 4
built=$(date +%s)

export WINEPREFIX="$lane/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanups=()
finish() {
  wineserver -k 2>/dev/null || true
  for c in "${cleanups[@]}"; do eval "$c" || true; done
}
trap finish EXIT
source "$source_dir/scripts/lib/xvfb.sh"
qb_start_xvfb || { echo "windows lane: Xvfb did not start" >&2; exit 1; }

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
prefixed=$(date +%s)

status=0
ctest --test-dir "$lane" --output-on-failure --no-tests=error || status=1
echo "windows lane: build $((built - started)) s, wine prefix $((prefixed - built)) s, tests $(($(date +%s) - prefixed)) s"
exit $status

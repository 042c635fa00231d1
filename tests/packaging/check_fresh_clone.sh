#!/usr/bin/env bash
# What a newcomer does, in a fresh clone of SOURCE's commit, as the README
# tells it: check_fresh_clone.sh SOURCE.
# - scripts/run, without a display, installs what is missing, builds both
#   programs, says each step in a line and stops before starting the window;
# - `cmake --install build` after it installs both programs, their pages,
#   a valid desktop entry and the icon at every size (into a DESTDIR);
# - scripts/package --deb makes the two Debian packages and nothing else
#   (no Windows build), and they pass the packages' checks.
set -euo pipefail
SOURCE="$1"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
clone="$tmp/spanwick"
git clone --quiet --no-hardlinks "$SOURCE" "$clone"
cd "$clone"

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SPANWICK_BUILD scripts/run >"$tmp/run.out" 2>"$tmp/run.err" || status=$?
cat "$tmp/run.err" >&2
[ "$status" -eq 1 ] || fail "scripts/run without a display exits $status, not 1"
grep -q '^spanwick: no display to open the window on' "$tmp/run.err" || fail "scripts/run does not say it has no display"
grep -qE '^scripts/run: (installing [0-9]+ of the [0-9]+|the [0-9]+) Debian packages for the build and the tests' "$tmp/run.err" ||
  fail "scripts/run does not say what it installs"
grep -qx 'scripts/run: building spanwick spanwick-scan in .*' "$tmp/run.err" || fail "scripts/run does not say what it builds"
for program in build/src/spanwick build/src/scan/spanwick-scan; do
  [ -x "$program" ] || fail "scripts/run did not build $program"
done

sh "$clone/tests/scripts/check_install.sh" "$clone/build" /usr/local || fail "cmake --install build after scripts/run"

status=0
SPANWICK_PACKAGE_BUILD="$tmp/package" scripts/package --deb >"$tmp/package.out" 2>"$tmp/package.err" || status=$?
[ "$status" -eq 0 ] || { cat "$tmp/package.err" >&2; fail "scripts/package --deb exits $status"; }
mapfile -t made <"$tmp/package.out"
[ "${#made[@]}" -eq 2 ] && [[ "${made[0]}" == "$tmp"/package/spanwick_*.deb ]] &&
  [[ "${made[1]}" == "$tmp"/package/spanwick-scan_*.deb ]] ||
  fail "scripts/package --deb prints: ${made[*]}"
[ ! -e "$tmp/package/windows" ] || fail "scripts/package --deb built for Windows"
grep -q 'for the Windows build' "$tmp/package.err" && fail "scripts/package --deb looked for the Windows build's tools"
if [ "${#made[@]}" -eq 2 ]; then
  "$clone/tests/packaging/check_packages.sh" "$clone" "${made[@]}" || fail "the packages of scripts/package --deb"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures fresh-clone checks failed" >&2
  exit 1
fi
echo "fresh clone of $(git rev-parse --short HEAD): scripts/run, cmake --install build, scripts/package --deb checked"

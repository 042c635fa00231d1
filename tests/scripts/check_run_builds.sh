#!/bin/sh
# scripts/run builds the two programs, the window it starts and
# spanwick-scan (what `cmake --install build` installs after it), and no
# test; the build that scripts/test uses builds every target, the tests
# among them. cmake and dpkg-query are
# stand-ins that record what they are asked, so nothing is built or installed.
# Usage: check_run_builds.sh REPOSITORY
root="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
cat >"$tmp/bin/cmake" <<'STUB'
#!/bin/sh
echo "cmake $*" >>"$SPANWICK_CMAKE_LOG"
STUB
cat >"$tmp/bin/dpkg-query" <<'STUB'
#!/bin/sh
printf 'install ok installed'
STUB
chmod +x "$tmp/bin/cmake" "$tmp/bin/dpkg-query"
export SPANWICK_CMAKE_LOG="$tmp/log" SPANWICK_BUILD="$tmp/build" PATH="$tmp/bin:$PATH"
status=0

# Without a display scripts/run stops after building, before starting.
env -u DISPLAY -u WAYLAND_DISPLAY bash "$root/scripts/run" 2>/dev/null
builds=$(grep -- ' --build ' "$tmp/log")
echo "scripts/run: $builds"
case "$builds" in
  *"--target spanwick spanwick-scan") ;;
  *) echo "scripts/run does not build the two programs alone"; status=1 ;;
esac
[ "$(echo "$builds" | wc -l)" -eq 1 ] || { echo "scripts/run builds more than once"; status=1; }

: >"$tmp/log"
bash -c '. "$1/scripts/common.sh"; build' sh "$root"
builds=$(grep -- ' --build ' "$tmp/log")
echo "build without a target: $builds"
case "$builds" in
  *--target*) echo "the tests' build leaves targets out"; status=1 ;;
  "") echo "the tests' build builds nothing"; status=1 ;;
esac
exit $status

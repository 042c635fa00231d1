#!/bin/sh
# What `cmake --install` puts in place, into a throw-away DESTDIR:
# check_install.sh BUILD [PREFIX]. PREFIX is the build's install prefix
# (CMAKE_INSTALL_PREFIX, /usr/local unless the build says otherwise).
# - both programs, their manual pages, the desktop entry and the icon at
#   every size of hicolor's and as SVG;
# - the installed desktop entry passes desktop-file-validate, and names an
#   icon and a program that are installed;
# - each PNG is as large as the folder it is in says.
# Exits 77 (skipped) where desktop-file-validate is missing, after the rest.
build="$1"
prefix="${2:-/usr/local}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

DESTDIR="$tmp/root" cmake --install "$build" >"$tmp/log" 2>&1 || {
  cat "$tmp/log" >&2
  fail "cmake --install $build failed"
  exit 1
}
root="$tmp/root$prefix"

for file in bin/spanwick bin/spanwick-scan share/man/man1/spanwick.1 share/man/man1/spanwick-scan.1 \
  share/applications/spanwick.desktop share/icons/hicolor/scalable/apps/spanwick.svg; do
  [ -f "$root/$file" ] || fail "$prefix/$file is not installed"
done
for program in spanwick spanwick-scan; do
  [ -x "$root/bin/$program" ] || fail "$prefix/bin/$program is not executable"
done

# A PNG's size is in its header: width and height, four bytes each, from
# byte 16.
for size in 16 24 32 48 64 128 256; do
  icon="$root/share/icons/hicolor/${size}x${size}/apps/spanwick.png"
  if [ ! -f "$icon" ]; then
    fail "no icon at ${size}x${size}"
    continue
  fi
  dimensions=$(od -An -tu1 -j16 -N8 "$icon" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }')
  [ "$dimensions" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dimensions"
done
others=$(cd "$root/share/icons" && find . -type f | grep -v -E '^\./hicolor/([0-9]+x[0-9]+|scalable)/apps/spanwick\.(png|svg)$')
[ -z "$others" ] || fail "unexpected icon files: $others"

entry="$root/share/applications/spanwick.desktop"
icon_name=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$root/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || fail "the entry's icon '$icon_name' is not installed"
program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$root/bin/$program" ] || fail "the entry starts '$program', which is not installed"

if ! command -v desktop-file-validate >/dev/null; then
  echo "desktop-file-validate is missing (desktop-file-utils): the entry is not validated" >&2
  [ "$status" -eq 0 ] && exit 77
  exit "$status"
fi
# desktop-file-validate exits 0 on warnings too; hints and warnings are
# shown, errors fail.
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || echo "desktop-file-validate: $report"
[ "$status" -ne 0 ] || echo "installed under $prefix: both programs, pages, entry (valid), icon at 16 to 256 and SVG"
exit "$status"

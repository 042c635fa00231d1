#!/usr/bin/env bash
# Checks what scripts/package made: check_packages.sh SOURCE WINDOW.deb
# TERMINAL.deb [WINDOWS.zip] (no zip after scripts/package --deb).
#
# - lintian finds no error in either package (its warnings are printed);
# - both packages and the zip carry the project's version (CMakeLists.txt);
# - both packages install into a throw-away root with an administrative
#   folder of its own (never this machine's), with exactly the files and
#   modes below (the icon at every size of hicolor's and as SVG), the
#   installed desktop entry passes desktop-file-validate, the terminal
#   program prints the version, and purging them leaves nothing behind;
# - both carry the MIT licence in Debian's machine-readable copyright form;
# - the terminal program's package depends on nothing of Qt or X, and its
#   program loads nothing of them; the window's dependencies come from its
#   binary, and it recommends xdg-utils (xdg-open, which opens folders);
# - the zip holds the two programs, a text on them and the licence, with
#   Windows' line ends.
set -euo pipefail
SOURCE="$1" WINDOW_DEB="$2" TERMINAL_DEB="$3" ZIP="${4:-}"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

VERSION="$(sed -n 's/^project(Spanwick VERSION \([0-9.]*\).*/\1/p' "$SOURCE/CMakeLists.txt")"
[ -n "$VERSION" ] || { echo "no version in $SOURCE/CMakeLists.txt" >&2; exit 1; }

lintian_status=0
lintian_output="$(lintian --fail-on error --tag-display-limit 0 "$WINDOW_DEB" "$TERMINAL_DEB" 2>&1)" ||
  lintian_status=$?
echo "lintian (exit status $lintian_status):"
[ -z "$lintian_output" ] || grep -v '^running with root privileges' <<<"$lintian_output" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors"

for deb in "$WINDOW_DEB" "$TERMINAL_DEB"; do
  [ "$(dpkg-deb -f "$deb" Version)" = "$VERSION" ] || fail "$deb: version $(dpkg-deb -f "$deb" Version), not $VERSION"
done
[ -z "$ZIP" ] || [ "$(basename "$ZIP")" = "spanwick-$VERSION-windows-x64.zip" ] || fail "$ZIP: not named for version $VERSION"

TERMINAL_DEPENDS="$(dpkg-deb -f "$TERMINAL_DEB" Depends)"
echo "spanwick-scan depends on: $TERMINAL_DEPENDS"
if grep -qiE 'qt|libx|xcb|x11|wayland|libgl|libegl|canberra' <<<"$TERMINAL_DEPENDS"; then
  fail "the terminal package depends on Qt or X: $TERMINAL_DEPENDS"
fi
grep -q 'libc6' <<<"$TERMINAL_DEPENDS" || fail "the terminal package's dependencies are not the binary's: $TERMINAL_DEPENDS"
grep -q 'libqt6widgets6' <<<"$(dpkg-deb -f "$WINDOW_DEB" Depends)" ||
  fail "the window's package does not depend on Qt Widgets: $(dpkg-deb -f "$WINDOW_DEB" Depends)"
[ "$(dpkg-deb -f "$WINDOW_DEB" Recommends)" = "xdg-utils" ] ||
  fail "the window's package recommends '$(dpkg-deb -f "$WINDOW_DEB" Recommends)', not xdg-utils"

# The throw-away root, and dpkg pointed at it alone: its administrative
# folder and its log inside it, and the configuration's path filters (a
# container's that leave out manual pages) undone.
ROOTDIR="$(mktemp -d)"
trap 'rm -rf "$ROOTDIR"' EXIT
ADMIN="$ROOTDIR/var/lib/dpkg"
mkdir -p "$ADMIN/info" "$ADMIN/updates"
touch "$ADMIN/status" "$ADMIN/available"
DPKG=(dpkg --root="$ROOTDIR" --admindir="$ADMIN" --log="$ROOTDIR/dpkg.log" --path-include='*')
# A user other than root installs under fakeroot, which keeps the owners
# it pretends in a file of its own for the listing below.
AS_ROOT=()
if [ "$(id -u)" -ne 0 ]; then
  touch "$ROOTDIR/fakeroot.state"
  AS_ROOT=(fakeroot -i "$ROOTDIR/fakeroot.state" -s "$ROOTDIR/fakeroot.state")
  DPKG=("${AS_ROOT[@]}" "${DPKG[@]}" --force-not-root)
fi
host_status="$(md5sum /var/lib/dpkg/status)"
# dpkg in the root, its output shown only when it fails (the root has none
# of the packages' dependencies, which it is told to let be).
root_dpkg() {
  local out
  out="$("${DPKG[@]}" "$@" 2>&1)" || { echo "$out" >&2; return 1; }
}

# What a user's system holds once both are installed: every file and folder
# below the root, with its mode and owner.
EXPECTED="$(sort <<'EOF'
usr drwxr-xr-x root:root
usr/bin drwxr-xr-x root:root
usr/bin/spanwick -rwxr-xr-x root:root
usr/bin/spanwick-scan -rwxr-xr-x root:root
usr/share drwxr-xr-x root:root
usr/share/applications drwxr-xr-x root:root
usr/share/applications/spanwick.desktop -rw-r--r-- root:root
usr/share/doc drwxr-xr-x root:root
usr/share/doc/spanwick drwxr-xr-x root:root
usr/share/doc/spanwick-scan drwxr-xr-x root:root
usr/share/doc/spanwick-scan/changelog.gz -rw-r--r-- root:root
usr/share/doc/spanwick-scan/copyright -rw-r--r-- root:root
usr/share/doc/spanwick/changelog.gz -rw-r--r-- root:root
usr/share/doc/spanwick/copyright -rw-r--r-- root:root
usr/share/icons drwxr-xr-x root:root
usr/share/icons/hicolor drwxr-xr-x root:root
usr/share/icons/hicolor/16x16 drwxr-xr-x root:root
usr/share/icons/hicolor/16x16/apps drwxr-xr-x root:root
usr/share/icons/hicolor/16x16/apps/spanwick.png -rw-r--r-- root:root
usr/share/icons/hicolor/24x24 drwxr-xr-x root:root
usr/share/icons/hicolor/24x24/apps drwxr-xr-x root:root
usr/share/icons/hicolor/24x24/apps/spanwick.png -rw-r--r-- root:root
usr/share/icons/hicolor/32x32 drwxr-xr-x root:root
usr/share/icons/hicolor/32x32/apps drwxr-xr-x root:root
usr/share/icons/hicolor/32x32/apps/spanwick.png -rw-r--r-- root:root
usr/share/icons/hicolor/48x48 drwxr-xr-x root:root
usr/share/icons/hicolor/48x48/apps drwxr-xr-x root:root
usr/share/icons/hicolor/48x48/apps/spanwick.png -rw-r--r-- root:root
usr/share/icons/hicolor/64x64 drwxr-xr-x root:root
usr/share/icons/hicolor/64x64/apps drwxr-xr-x root:root
usr/share/icons/hicolor/64x64/apps/spanwick.png -rw-r--r-- root:root
usr/share/icons/hicolor/128x128 drwxr-xr-x root:root
usr/share/icons/hicolor/128x128/apps drwxr-xr-x root:root
usr/share/icons/hicolor/128x128/apps/spanwick.png -rw-r--r-- root:root
usr/share/icons/hicolor/256x256 drwxr-xr-x root:root
usr/share/icons/hicolor/256x256/apps drwxr-xr-x root:root
usr/share/icons/hicolor/256x256/apps/spanwick.png -rw-r--r-- root:root
usr/share/icons/hicolor/scalable drwxr-xr-x root:root
usr/share/icons/hicolor/scalable/apps drwxr-xr-x root:root
usr/share/icons/hicolor/scalable/apps/spanwick.svg -rw-r--r-- root:root
usr/share/man drwxr-xr-x root:root
usr/share/man/man1 drwxr-xr-x root:root
usr/share/man/man1/spanwick-scan.1.gz -rw-r--r-- root:root
usr/share/man/man1/spanwick.1.gz -rw-r--r-- root:root
EOF
)"
# Everything below the root but dpkg's own records.
installed() {
  (cd "$ROOTDIR" && "${AS_ROOT[@]}" find . -mindepth 1 \( -path ./var -o -path ./dpkg.log -o -path ./fakeroot.state \) \
    -prune -o -printf '%P %M %u:%g\n' | sort)
}

root_dpkg --force-depends --install "$WINDOW_DEB" "$TERMINAL_DEB"
if [ "$(installed)" != "$EXPECTED" ]; then
  fail "installed files differ from the expected ones (< expected, > installed):"
  diff <(echo "$EXPECTED") <(installed) >&2 || true
fi
for package in spanwick spanwick-scan; do
  [ "$("${DPKG[@]}" --status "$package" | sed -n 's/^Status: //p')" = "install ok installed" ] ||
    fail "$package is not installed in the throw-away root"
done

printed="$("$ROOTDIR/usr/bin/spanwick-scan" --version)"
[ "$printed" = "spanwick-scan $VERSION" ] || fail "the installed spanwick-scan --version prints '$printed'"
if readelf -d "$ROOTDIR/usr/bin/spanwick-scan" | grep NEEDED | grep -qiE 'qt|libx|xcb|wayland|libgl|canberra'; then
  fail "the installed spanwick-scan loads Qt or X: $(readelf -d "$ROOTDIR/usr/bin/spanwick-scan" | grep NEEDED)"
fi
report="$(desktop-file-validate "$ROOTDIR/usr/share/applications/spanwick.desktop" 2>&1)" ||
  fail "the installed desktop entry does not validate: $report"
[ -z "$report" ] || echo "desktop-file-validate: $report"
for package in spanwick spanwick-scan; do
  copyright="$ROOTDIR/usr/share/doc/$package/copyright"
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" &&
    grep -qx 'Copyright: 2026 The Spanwick developers' "$copyright" && grep -qx 'License: Expat' "$copyright" ||
    fail "$package's copyright file does not give the MIT licence in machine-readable form"
done
for page in spanwick spanwick-scan; do
  zcat "$ROOTDIR/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH ${page^^} 1 " || fail "$page.1.gz does not read"
done

root_dpkg --purge spanwick spanwick-scan
left="$(installed)"
[ -z "$left" ] || fail "purging left behind: $left"
[ -z "$(ls "$ADMIN/info" | grep spanwick)" ] || fail "dpkg still records: $(ls "$ADMIN/info")"
[ -z "$("${DPKG[@]}" --list 'spanwick*' 2>/dev/null | grep '^[a-z][a-z] ')" ] ||
  fail "dpkg still lists: $("${DPKG[@]}" --list 'spanwick*')"
[ "$(md5sum /var/lib/dpkg/status)" = "$host_status" ] || fail "this machine's dpkg status changed"

# The zip for Windows.
if [ -n "$ZIP" ]; then
  listing="$(unzip -Z1 "$ZIP" | sort)"
  [ "$listing" = "$(printf '%s\n' LICENSE.txt README.txt spanwick-scan.exe spanwick.exe)" ] ||
    fail "the zip holds: $listing"
  for exe in spanwick.exe spanwick-scan.exe; do
    [ "$(unzip -p "$ZIP" "$exe" | head -c 2)" = "MZ" ] || fail "$exe in the zip is not a Windows program"
  done
  for text in README.txt LICENSE.txt; do
    content="$(unzip -p "$ZIP" "$text")"
    [ "$(grep -c $'\r$' <<<"$content")" = "$(wc -l <<<"$content")" ] || fail "$text has lines without CR LF"
  done
  readme="$(unzip -p "$ZIP" README.txt)"
  grep -q "Version $VERSION\." <<<"$readme" || fail "README.txt does not name version $VERSION"
  grep -q '@[A-Z_]*@' <<<"$readme" && fail "README.txt keeps a placeholder"
  grep -q 'Copyright (c) 2026 The Spanwick developers' <<<"$(unzip -p "$ZIP" LICENSE.txt)" ||
    fail "LICENSE.txt does not carry the copyright line"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures package checks failed" >&2
  exit 1
fi
echo "packages: $WINDOW_DEB $TERMINAL_DEB${ZIP:+ $ZIP}, version $VERSION: lintian, install, entry, version, dependencies, purge${ZIP:+ and zip} checked"

# Shared by scripts/run, scripts/test and scripts/bench: install what is
# missing from Debian's packages, then configure and build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${SPANWICK_BUILD:-$ROOT/build}"
# How many compilers run at once: every processor unless SPANWICK_JOBS says.
JOBS="${SPANWICK_JOBS:-$(nproc)}"

# Packages the build and the tests need: Qt 6 Widgets, GoogleTest, CMake,
# libcanberra for the alert sound, libmount for the mount table, and for the
# real-window tests Xvfb, the accessibility bus, ImageMagick and xdotool (a
# window resized as a window manager would); desktop-file-utils and
# librsvg2-bin check the installed desktop entry and the icon's SVG;
# bash-completion, zsh and fish load spanwick-scan's completions in its
# tests.
PACKAGES=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libgtest-dev libcanberra-dev libmount-dev
          fonts-dejavu-core xvfb xauth x11-utils imagemagick dbus dbus-x11 at-spi2-core
          python3 python3-gi gir1.2-atspi-2.0 libqt6dbus6 qt6-base-private-dev xdotool
          desktop-file-utils librsvg2-bin bash-completion zsh fish)

# The name the scripts' step lines begin with.
SCRIPT_NAME="scripts/$(basename "$0")"
step() {
  echo "$SCRIPT_NAME: $*" >&2
}

install_missing() {
  install_packages --for "the build and the tests" "${PACKAGES[@]}" "$@"
}

# install_packages [--for WHAT] PACKAGE...: installs, with apt-get and
# without the packages they only recommend, those of the Debian packages
# named that are missing; says in one line what it installs and why, or
# that nothing is missing.
install_packages() {
  local purpose="this script"
  if [ "${1:-}" = "--for" ]; then
    purpose="$2"
    shift 2
  fi
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    step "the $# Debian packages for $purpose are installed"
    return 0
  fi
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  step "updating apt's package lists (${sudo:+sudo }apt-get update)"
  $sudo apt-get update -qq
  step "installing ${#missing[@]} of the $# Debian packages for $purpose (${sudo:+sudo }apt-get install --no-install-recommends): ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Configures $BUILD and builds the targets named (every target, the tests
# included, when none is named).
build() {
  step "configuring $BUILD (cmake, RelWithDebInfo)"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  if [ $# -gt 0 ]; then
    step "building $* in $BUILD"
    cmake --build "$BUILD" -j"$JOBS" --target "$@"
  else
    step "building everything, the tests included, in $BUILD"
    cmake --build "$BUILD" -j"$JOBS"
  fi
}

# Packages: dpkg-shlibdeps and dpkg-buildflags (dpkg-dev), zip, and for
# the packages' checks lintian, unzip and fakeroot (a user other than root
# installing into a throw-away root).
PACKAGING_PACKAGES=(dpkg-dev zip unzip lintian fakeroot)

install_packaging_tools() {
  install_packages --for "making and checking the packages" "${PACKAGING_PACKAGES[@]}"
}

# Windows: the mingw-w64 cross compiler (with windres), Wine to run what it
# builds, GoogleTest's sources to build for it, and for the window's tests
# under Wine an X server, input synthesis, the clipboard and screenshots.
# The fonts are those a user's machine has beside Wine (what installing
# wine, ImageMagick and Ghostscript with their recommendations brings),
# which Wine finds for the window's Tahoma: the captions are checked whole
# with them.
WINDOWS_BUILD="${SPANWICK_WINDOWS_BUILD:-$ROOT/build-windows}"
WINDOWS_PACKAGES=(cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 googletest
                  xvfb xauth x11-utils xdotool xclip imagemagick
                  fonts-wine fonts-liberation fonts-dejavu-core fonts-dejavu-extra fonts-urw-base35 gsfonts
                  fonts-noto-mono fonts-droid-fallback)

install_windows_tools() {
  install_packages --for "the Windows build" "${WINDOWS_PACKAGES[@]}"
}

# A release build: spanwick.exe static and stripped, its tests beside it.
configure_windows() {
  cmake -S "$ROOT" -B "$WINDOWS_BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DSPANWICK_GUI=ON "$@" >/dev/null
}

# An X server of our own for the window under Wine, unless one is given;
# its screen 1280 x 800 unless another size is asked for ("1024x768").
start_xvfb() {
  local size="${1:-1280x800}"
  if [ -n "${SPANWICK_DISPLAY:-}" ]; then
    export DISPLAY="$SPANWICK_DISPLAY"
    return 0
  fi
  local n
  for n in $(seq 91 120); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do
      xdpyinfo >/dev/null 2>&1 && return 0
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.2
    done
  done
  echo "No X server could be started" >&2
  return 1
}

stop_xvfb() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
}

# Creates Wine's prefix once (its first start takes a while) and keeps one
# wineserver, Wine's services and its desktop (explorer.exe /desktop) up for
# the tests that follow. A test that finds them down starts them itself, and
# they inherit its output: ctest then waits for them to quit, some 20 s a
# GUI test instead of under one. So the server is started persistent before
# wineboot (a server already running ignores -p), and a console waiting on
# a pipe stays on the desktop, which would otherwise close a second after
# its last program.
start_wine() {
  export WINEPREFIX="$WINDOWS_BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  local wine_dir
  wine_dir="$(dirname "$(dpkg -L wine64 | grep -m1 '/wine64$')")"
  export PATH="$wine_dir:$PATH"
  mkdir -p "$WINEPREFIX"
  wineserver -k >/dev/null 2>&1 || true
  wineserver -p >/dev/null 2>&1 || true
  # wine64 runs Wine's own wineboot: Debian's wine64 package has no wineboot script.
  wine64 wineboot -i >/dev/null 2>&1
  local pipe="$WINDOWS_BUILD/wine-desktop-keeper"
  rm -f "$pipe"
  mkfifo "$pipe"
  wine64 cmd.exe /k <"$pipe" >/dev/null 2>&1 &
  exec {WINE_KEEPER_FD}>"$pipe"
}

stop_wine() {
  if [ -n "${WINE_KEEPER_FD:-}" ]; then
    exec {WINE_KEEPER_FD}>&-
    WINE_KEEPER_FD=""
  fi
  wineserver -k >/dev/null 2>&1 || true
  rm -f "$WINDOWS_BUILD/wine-desktop-keeper"
}

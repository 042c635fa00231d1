# Shared by scripts/run, scripts/test and scripts/bench: install what is
# missing from Debian's packages, then configure and build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${SPANWICK_BUILD:-$ROOT/build}"

# Packages the build and the tests need: Qt 6 Widgets, GoogleTest, CMake,
# libcanberra for the alert sound, and for the real-window tests Xvfb, the
# accessibility bus and ImageMagick.
PACKAGES=(cmake g++ make qt6-base-dev qt6-base-dev-tools libgl-dev libgtest-dev libcanberra-dev
          fonts-dejavu-core xvfb xauth x11-utils imagemagick dbus dbus-x11 at-spi2-core
          python3 python3-gi gir1.2-atspi-2.0 libqt6dbus6 qt6-base-private-dev)

install_missing() {
  install_packages "${PACKAGES[@]}" "$@"
}

install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

build() {
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$BUILD" -j"$(nproc)"
}

# Windows: the mingw-w64 cross compiler, Wine to run what it builds, and
# GoogleTest's sources to build for it.
WINDOWS_BUILD="${SPANWICK_WINDOWS_BUILD:-$ROOT/build-windows}"
WINDOWS_PACKAGES=(cmake make g++-mingw-w64-x86-64-posix wine64 googletest)

install_windows_tools() {
  install_packages "${WINDOWS_PACKAGES[@]}"
}

configure_windows() {
  cmake -S "$ROOT" -B "$WINDOWS_BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPANWICK_GUI=OFF "$@" >/dev/null
}

# Creates Wine's prefix once (its first start takes a while) and keeps one
# wineserver running for the tests that follow.
start_wine() {
  export WINEPREFIX="$WINDOWS_BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  local wine_dir
  wine_dir="$(dirname "$(dpkg -L wine64 | grep -m1 '/wine64$')")"
  export PATH="$wine_dir:$PATH"
  wineboot -i >/dev/null 2>&1
  wineserver -p 60 >/dev/null 2>&1 || true
}

stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
}

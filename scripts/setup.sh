#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on Debian 12.
# Idempotent: a second run only checks and returns quickly.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
deps="${GAME_DEPS_DIR:-$here/.deps}"
mkdir -p "$deps"

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libsodium-dev pkg-config
  g++-mingw-w64-x86-64-posix
  wine wine64 libvulkan1 mesa-vulkan-drivers xvfb xauth x11-apps imagemagick xdotool
  libxrandr2 libxi6 libxcursor1 libxcomposite1 libxfixes3 libxinerama1 libxrender1 libxxf86vm1
  python3 python3-cryptography
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Direct3D 12 under Wine needs a newer software Vulkan driver than bookworm ships:
# take Mesa from bookworm-backports, extracted privately, without touching the system.
mesa_root="$deps/mesa"
icd="$deps/lvp_icd.json"
if [ ! -f "$icd" ]; then
  work="$deps/apt"
  rm -rf "$work" "$mesa_root"
  mkdir -p "$work/parts" "$work/lists/partial" "$work/debs" "$mesa_root"
  uris=$(grep -h '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1 | awk '{print $2}')
  if [ -z "$uris" ]; then
    uris=$(grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | grep -v security | head -n1 | awk '{print $2}')
  fi
  [ -n "$uris" ] || { echo "setup: no apt source found for backports" >&2; exit 1; }
  cat > "$work/parts/backports.sources" <<SRC
Types: deb
URIs: $uris
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  aptopts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/parts"
           -o "Dir::State::Lists=$work/lists" -o Debug::NoLocking=1)
  apt-get "${aptopts[@]}" update -qq
  (cd "$work/debs" && apt-get "${aptopts[@]}" download -t bookworm-backports \
      mesa-vulkan-drivers libdrm2 libdrm-amdgpu1 libdrm-common >/dev/null)
  for d in "$work/debs"/*.deb; do dpkg -x "$d" "$mesa_root"; done
  lib="$mesa_root/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so"
  [ -f "$lib" ] || { echo "setup: lavapipe not found in backports mesa" >&2; exit 1; }
  cat > "$icd" <<JSON
{ "file_format_version": "1.0.0",
  "ICD": { "library_path": "$lib", "api_version": "1.3.0" } }
JSON
  rm -rf "$work"
fi

# GoogleTest built with the MinGW toolchain, for the Windows test executables.
gtest_win="$deps/gtest-mingw"
if [ ! -f "$gtest_win/lib/libgtest.a" ]; then
  rm -rf "$deps/gtest-mingw-build"
  cmake -S /usr/src/googletest -B "$deps/gtest-mingw-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest_win" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$deps/gtest-mingw-build" >/dev/null
  cmake --install "$deps/gtest-mingw-build" >/dev/null
  rm -rf "$deps/gtest-mingw-build"
fi
echo "setup: ready"

#!/usr/bin/env bash
# ./build.sh run [args...]   build and start the tool
# ./build.sh test            build and run every test
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
          libbenchmark-dev fonts-wqy-microhei ser2net socat clang libclang-rt-14-dev
          qt6-translations-l10n xvfb xauth locales)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build_dir=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j "$jobs"

cmd=${1:-}
shift || true
case "$cmd" in
  run)
    exec "$build_dir/zeb2000" "$@" ;;
  test)
    exec ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "$@" ;;
  "")
    ;;
  *)
    echo "usage: $0 run [args...] | test" >&2; exit 2 ;;
esac

#!/usr/bin/env bash
# ./build.sh run [args...]   build and start the tool
# ./build.sh test            build and run every test
set -euo pipefail
cd "$(dirname "$0")"

cmd=${1:-}
shift || true

# What building and running the tool needs; the tests add theirs. Debian's
# qt6-translations-l10n gives Qt's own dialogs their Chinese texts, and
# fonts-wqy-microhei draws them.
run_packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev fonts-wqy-microhei qt6-translations-l10n)
# GoogleTest and GoogleMock; ser2net and socat as real peers; locales for the
# decimal-comma locale the number tests generate.
test_packages=(libgtest-dev libgmock-dev ser2net socat locales)

case "$cmd" in
  run | "") packages=("${run_packages[@]}"); testing=OFF ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}"); testing=ON ;;
  *) echo "usage: $0 run [args...] | test" >&2; exit 2 ;;
esac
# CI adds what only it runs (compiler cache, fuzzers, benchmarks, Xvfb).
read -r -a extra <<<"${ZEB_EXTRA_PACKAGES:-}"
packages+=("${extra[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ -n "${ZEB_DRY_RUN:-}" ]; then echo "Would install: ${missing[*]}"; exit 0; fi
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ -n "${ZEB_DRY_RUN:-}" ]; then echo "Nothing to install"; exit 0; fi

build_dir=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
# The folder as reached (a link CI builds through keeps its own path).
case "$build_dir" in /*) ;; *) build_dir=$PWD/$build_dir ;; esac
cmake -S "$PWD" -B "$build_dir" -G Ninja -DBUILD_TESTING=$testing ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j "$jobs"

case "$cmd" in
  run)
    exec "$build_dir/zeb2000" "$@" ;;
  test)
    # Twice as many tests as processors: much of a test is waiting for a
    # device.
    exec ctest --test-dir "$build_dir" --output-on-failure -j "$((jobs * 2))" "$@" ;;
esac

#!/usr/bin/env bash
# Installs what the project needs from Debian's packages, builds it, and runs
# the main job or the tests.
#   scripts/setup.sh demo   build and list the simulated adapters with krvadm
#   scripts/setup.sh test   build and run every test, also under the address and
#                           undefined-behaviour sanitizers, and the port event
#                           tests under the thread sanitizer; the package tests
#                           make the Debian packages (build/packages)
#   scripts/setup.sh fuzz   build the fuzzers with clang and run each one for
#                           KORVAN_FUZZ_SECONDS (60) over its seed corpus
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-demo}
build=${KORVAN_BUILD_DIR:-$here/build}

packages=(build-essential cmake ninja-build pkg-config libhbaapi-dev libhbaapi2
          nlohmann-json3-dev libcli11-dev libfmt-dev libgtest-dev libgmock-dev
          libbenchmark-dev util-linux dpkg-dev file help2man)
# Only the fuzzers need clang and its fuzzing runtime.
fuzz_packages=(clang libclang-rt-dev)

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup: please install these Debian packages first:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "setup: installing ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

configure_and_build() { # dir, extra cmake options...
    local dir=$1
    shift
    cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)" >&2
}

run_tests() { # dir, label, extra ctest options...
    local dir=$1 label=$2
    shift 2
    echo "== tests: $label" >&2
    ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --timeout 300 "$@"
}

run_fuzzers() { # dir
    local seconds=${KORVAN_FUZZ_SECONDS:-60} fuzzer name corpus
    for fuzzer in "$1"/fuzz/*_fuzzer; do
        name=$(basename "$fuzzer" _fuzzer)
        corpus=$(mktemp -d)
        cp "$here/fuzz/corpus/$name"/* "$corpus"/
        echo "== fuzz: $name for $seconds s" >&2
        "$fuzzer" -max_total_time="$seconds" -max_len=4096 -artifact_prefix="$1/$name-" "$corpus" >&2 ||
            { rm -rf "$corpus"; echo "fuzz: $name failed; the input is in $1/$name-*" >&2; return 1; }
        rm -rf "$corpus"
    done
}

# The port event tests are the ones where threads meet; only they run under
# the thread sanitizer, to keep the run short.
event_tests='Events'

if [ "$mode" = fuzz ]; then packages+=("${fuzz_packages[@]}"); fi
install_packages
case "$mode" in
demo)
    configure_and_build "$build" -DKORVAN_BUILD_TESTS=OFF
    "$build/tools/krvadm/krvadm" list
    ;;
test)
    configure_and_build "$build"
    run_tests "$build" "release build"
    configure_and_build "$build-asan" -DKORVAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests "$build-asan" "address and undefined-behaviour sanitizers"
    configure_and_build "$build-tsan" -DKORVAN_TSAN=ON -DCMAKE_BUILD_TYPE=Debug
    TSAN_OPTIONS=halt_on_error=1 run_tests "$build-tsan" "port events under the thread sanitizer" -R "$event_tests"
    ;;
fuzz)
    configure_and_build "$build-fuzz" -DKORVAN_FUZZ=ON -DKORVAN_BUILD_TESTS=OFF \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    run_fuzzers "$build-fuzz"
    ;;
*)
    echo "usage: scripts/setup.sh demo|test|fuzz" >&2
    exit 2
    ;;
esac

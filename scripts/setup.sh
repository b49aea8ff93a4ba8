#!/usr/bin/env bash
# Installs what the project needs from Debian's packages, builds it, and runs
# the main job or the tests.
#   scripts/setup.sh [-j N] demo|test|bench ...
#   -j N, --jobs N          build and test with N jobs at once (default: one
#                           for each processor, nproc)
#   scripts/setup.sh demo   install only what the demo needs, build krvadm and
#                           list the simulated adapters with it: one line for
#                           each stage (the build's output goes to
#                           build/setup-demo.log and is shown when a stage fails)
#   scripts/setup.sh test   install everything, build and run every test, also
#                           under the address and undefined-behaviour
#                           sanitizers, and the port event and concurrent-call
#                           tests under the thread sanitizer; the package tests
#                           make the Debian packages (build/packages) and check
#                           them with lintian
#   scripts/setup.sh bench [OPTIONS]
#                           build and run every benchmark (their progress on
#                           standard error), then print each one's time as a
#                           ratio to its baseline and how the times grow with
#                           the size (1,000 to 10,000 LUNs, ...); OPTIONS go
#                           to the benchmark binary (--benchmark_filter=lun_)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
usage() {
    echo "usage: scripts/setup.sh [-j N] demo|test|bench [benchmark options]" >&2
    exit 2
}
jobs=$(nproc)
while [ $# -gt 0 ]; do
    case $1 in
    -j | --jobs)
        [ $# -ge 2 ] || usage
        jobs=$2
        shift 2
        ;;
    -j* | --jobs=*)
        jobs=${1#-j}
        jobs=${jobs#--jobs=}
        shift
        ;;
    *) break ;;
    esac
done
if ! [[ $jobs =~ ^[1-9][0-9]{0,3}$ ]]; then
    echo "setup: the job count is a whole number from 1 to 9999, not \"$jobs\"" >&2
    usage
fi
mode=${1:-demo}
build=${KORVAN_BUILD_DIR:-$here/build}

# What krvadm is built from: a compiler, CMake, Ninja and the libraries.
demo_packages=(build-essential cmake ninja-build pkg-config libhbaapi-dev help2man
               nlohmann-json3-dev libcli11-dev libfmt-dev libssl-dev zlib1g-dev libarchive-dev)
# And for the tests, the benchmarks, the manual pages and the packages.
packages=("${demo_packages[@]}" libhbaapi2 libgtest-dev libgmock-dev libbenchmark-dev
          util-linux dpkg-dev help2man lintian bash-completion clang libclang-rt-14-dev python3
          prometheus prometheus-node-exporter)

install_packages() { # package...
    local missing=()
    for p in "$@"; do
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
    cmake -S "$here" -B "$dir" -G Ninja -DKORVAN_MAN_PAGES=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" >&2
}

# stage WHAT COMMAND...: one line for the stage; the command runs in a
# subshell, its output goes to the log and is shown only when it fails.
demo_log=$build/setup-demo.log
stage() {
    local what=$1 start
    shift
    start=$(stat -c %s "$demo_log")
    printf 'setup: %s ... ' "$what" >&2
    if ("$@") >>"$demo_log" 2>&1; then
        echo "done" >&2
    else
        echo "failed:" >&2
        tail -c +"$((start + 1))" "$demo_log" >&2
        echo "setup: the whole log is in $demo_log" >&2
        exit 1
    fi
}

demo() {
    mkdir -p "$build"
    : >"$demo_log"
    stage "Debian packages" install_packages "${demo_packages[@]}"
    stage "configure" cmake -S "$here" -B "$build" -G Ninja -DKORVAN_BUILD_TESTS=OFF -DKORVAN_MAN_PAGES=ON
    stage "build krvadm and its manual pages" cmake --build "$build" -j "$jobs" --target krvadm man_pages
    local krvadm=$build/tools/krvadm/krvadm tree=$build/demo-tree
    echo "setup: the simulated adapters, as krvadm lists them:" >&2
    "$krvadm" list
    # The procfs, sysfs and /dev entries the driver and the kernel would
    # make for the simulated LUNs, under a directory of the build.
    stage "lay out the simulated device tree in $tree" "$krvadm" sim tree "$tree"
    echo "setup: their LUNs with devices, identities and sizes (KORVAN_ROOT=$tree):" >&2
    KORVAN_ROOT=$tree "$krvadm" luns --summary
    echo "setup: krvadm is $krvadm; its manual: man -l $build/man/pages/krvadm.8.gz (and krvadm-luns.8.gz ...), or $krvadm help COMMAND" >&2
}

run_tests() { # dir, label, extra ctest options...
    local dir=$1 label=$2
    shift 2
    echo "== tests: $label" >&2
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error --timeout 300 "$@"
}

# The port event tests and the concurrent calls of applications' threads
# are the ones where threads meet; only they run under the thread
# sanitizer, to keep the run short.
event_tests='Events|ConcurrentCalls'

# Each libFuzzer target for a few seconds from its named seeds; new inputs
# go to a scratch folder, never into the seeds.
fuzz_targets=(image_classifiers file_checksum wakeup_build bindings)
fuzz_seconds=${KORVAN_FUZZ_SECONDS:-10}
# Targets that run for a number of inputs, one process on each processor,
# within a time limit: the configuration file's editing operations. That
# target frees many small blocks for every input; a quarantine of 16 MB in
# place of the address sanitizer's 256 MB keeps them from coming back as
# fresh pages (a use after free within the last 16 MB freed is still caught).
declare -A fuzz_inputs_of=([bindings]=${KORVAN_FUZZ_BINDINGS_INPUTS:-500000})
declare -A fuzz_seconds_of=([bindings]=${KORVAN_FUZZ_BINDINGS_SECONDS:-300})
declare -A fuzz_workers_of=([bindings]=$jobs)
declare -A fuzz_asan_of=([bindings]=quarantine_size_mb=16)
run_fuzzers() {
    if ! command -v clang++ >/dev/null 2>&1; then
        echo "== fuzz: skipped, clang++ is not installed (apt-get install clang to run it)" >&2
        return 0
    fi
    echo "== fuzz: ${fuzz_seconds}s for each target (bindings ${fuzz_inputs_of[bindings]} inputs within ${fuzz_seconds_of[bindings]}s on ${fuzz_workers_of[bindings]} processors)" >&2
    CC=clang CXX=clang++ cmake -S "$here" -B "$build-fuzz" -G Ninja -DKORVAN_FUZZ=ON -DKORVAN_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build-fuzz" -j "$jobs" --target "${fuzz_targets[@]/#/fuzz_}" >&2
    local scratch
    scratch=$(mktemp -d)
    for t in "${fuzz_targets[@]}"; do
        local workers=${fuzz_workers_of[$t]:-1} parallel=() runs=()
        # Several workers each write their log to fuzz-N.log where they run.
        [ "$workers" -gt 1 ] && parallel=(-jobs="$workers" -workers="$workers")
        [ -n "${fuzz_inputs_of[$t]:-}" ] && runs=(-runs=$(((fuzz_inputs_of[$t] + workers - 1) / workers)))
        mkdir -p "$scratch/$t" "$scratch/$t.jobs"
        (cd "$scratch/$t.jobs" && ASAN_OPTIONS=${fuzz_asan_of[$t]:-${ASAN_OPTIONS:-}} "$build-fuzz/fuzz/fuzz_$t" "${parallel[@]}" "${runs[@]}" \
            -max_total_time="${fuzz_seconds_of[$t]:-$fuzz_seconds}" -rss_limit_mb=2048 -print_final_stats=1 \
            "$scratch/$t" "$here/fuzz/seeds/$t" >"$scratch/$t.log" 2>&1) ||
            { cat "$scratch/$t.log" "$scratch/$t.jobs"/fuzz-*.log >&2 2>/dev/null || true; rm -rf "$scratch"; return 1; }
        # Each worker's count once: the main log repeats the workers' logs.
        local inputs logs=("$scratch/$t.log")
        [ "$workers" -gt 1 ] && logs=("$scratch/$t.jobs"/fuzz-*.log)
        inputs=$(cat "${logs[@]}" 2>/dev/null |
            grep -o 'stat::number_of_executed_units: *[0-9]*' | grep -o '[0-9]*$' | awk '{n += $1} END {print n + 0}' || true)
        echo "fuzz $t: $inputs inputs ($workers processes), no failure" >&2
    done
    rm -rf "$scratch"
}

case "$mode" in
demo)
    demo
    ;;
test)
    install_packages "${packages[@]}"
    configure_and_build "$build" -DKORVAN_BUILD_TESTS=ON -DKORVAN_BUILD_BENCH=ON
    run_tests "$build" "release build"
    configure_and_build "$build-asan" -DKORVAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests "$build-asan" "address and undefined-behaviour sanitizers"
    configure_and_build "$build-tsan" -DKORVAN_TSAN=ON -DCMAKE_BUILD_TYPE=Debug
    TSAN_OPTIONS=halt_on_error=1 run_tests "$build-tsan" "port events and concurrent calls under the thread sanitizer" -R "$event_tests"
    run_fuzzers
    ;;
bench)
    install_packages "${packages[@]}"
    configure_and_build "$build" -DKORVAN_BUILD_BENCH=ON
    results=$(mktemp)
    trap 'rm -f "$results"' EXIT
    "$build/bench/korvan_bench" --benchmark_out="$results" --benchmark_out_format=json "${@:2}" >&2
    python3 "$here/scripts/bench_table.py" "$results"
    ;;
*)
    usage
    ;;
esac

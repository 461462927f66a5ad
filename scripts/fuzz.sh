#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, libFuzzer, AddressSanitizer and UBSan into
# build-fuzz/ and runs each one for SECONDS (default 20) on its seed corpus, after replaying
# every reproducer kept under fuzz/regressions/. New inputs the fuzzer finds go to
# build-fuzz/corpus/NAME (kept between runs); a crash, leak, timeout or unbounded allocation
# stops the run with the input written to build-fuzz/findings/NAME/. Copy each finding into
# fuzz/regressions/NAME/ with the fix.
#
# Usage: scripts/fuzz.sh [SECONDS] [NAME...]   (NAME: x_file, image, ...; default every target)
# FUZZ_FINDINGS_FATAL=0 prints new findings (with the input in base64) without failing.
# For long campaigns: FUZZ_RUNS=N ends a target after N executions (before SECONDS if sooner),
# FUZZ_TIMEOUT=S counts an input as hanging after S seconds (10 by default; raise it when the
# machine is shared or the fuzzers are paused now and then). The inputs' files go to a private
# folder in /dev/shm when it can be written, else to $TMPDIR; FUZZ_TMPDIR=DIR picks the folder.
# Prints one line per target: its executions and executions per second.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
timeout="${FUZZ_TIMEOUT:-10}"
runs=()
[ -n "${FUZZ_RUNS:-}" ] && runs=(-runs="$FUZZ_RUNS")

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$sanitize -fsanitize=fuzzer-no-link" \
    -DCMAKE_CXX_FLAGS="$sanitize -fsanitize=fuzzer-no-link" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DSCENARA_BUILD_TESTS=OFF -DSCENARA_BUILD_BENCH=OFF -DSCENARA_BUILD_GUI=OFF >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in fuzz/*_fuzz.cpp; do
        n=$(basename "$f" _fuzz.cpp)
        targets+=("$n")
    done
fi
cmake --build build-fuzz --target "${targets[@]/%/_fuzz}"

# Seed folders beside fuzz/corpus/NAME, from tests/data.
extra_seeds() {
    case "$1" in
        x_file) echo tests/data/corpus/x ;;
        music) echo tests/data/corpus/music ;;
    esac
}

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0:max_malloc_fill_size=1048576:malloc_fill_byte=255"
# Leaks of third-party libraries the targets call (fuzz/lsan.supp names them).
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The targets hand their input to the loaders as a file, and the saver's unpacks a folder: in
# memory (/dev/shm) that runs three to five times as many inputs a second as on a disk.
if [ -z "${FUZZ_TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    FUZZ_TMPDIR=$(mktemp -d /dev/shm/scenara-fuzz.XXXXXX)
    trap 'rm -rf "$FUZZ_TMPDIR"' EXIT
fi
[ -n "${FUZZ_TMPDIR:-}" ] && export TMPDIR="$FUZZ_TMPDIR"
status=0
for n in "${targets[@]}"; do
    exe="build-fuzz/fuzz/${n}_fuzz"
    work="build-fuzz/corpus/$n"
    findings="build-fuzz/findings/$n"
    mkdir -p "$work" "$findings"
    if [ -d "fuzz/regressions/$n" ]; then
        "$exe" -timeout="$timeout" -rss_limit_mb=2048 -malloc_limit_mb=1024 fuzz/regressions/"$n"/* \
            >"build-fuzz/$n.regressions.log" 2>&1 || {
            echo "$n: a kept reproducer fails again (build-fuzz/$n.regressions.log)"
            status=1
            continue
        }
    fi
    # The seed folders that exist (libFuzzer stops at a missing one).
    seeds=()
    for d in "fuzz/corpus/$n" $(extra_seeds "$n"); do
        [ -d "$d" ] && seeds+=("$d")
    done
    dict=()
    [ -f "fuzz/dict/$n.dict" ] && dict=(-dict="fuzz/dict/$n.dict")
    if "$exe" "${dict[@]}" "${runs[@]}" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
        -malloc_limit_mb=1024 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work" "${seeds[@]}" \
        >"build-fuzz/$n.log" 2>&1; then
        executed=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$n.log" | grep -o '[0-9]*$' || echo 0)
        rate=$(grep -o 'exec/s: *[0-9]*' "build-fuzz/$n.log" | tail -1 | grep -o '[0-9]*$' || echo 0)
        took=$(grep -o 'runs in [0-9]* second' "build-fuzz/$n.log" | tail -1 | grep -o '[0-9]*' || echo "$seconds")
        echo "$n: $executed executions in ${took:-$seconds} s ($rate/s), no finding"
    else
        echo "$n: FINDING (build-fuzz/$n.log, input in $findings/)"
        grep -E "ERROR|SUMMARY" "build-fuzz/$n.log" | head -3 || true
        for f in "$findings"/*; do
            [ -f "$f" ] && echo "  input $(basename "$f") (base64): $(base64 -w0 "$f" | head -c 4096)"
        done
        # A short run (CI) reports what it finds without failing; a kept reproducer always fails.
        [ "${FUZZ_FINDINGS_FATAL:-1}" = 0 ] || status=1
    fi
done
exit $status

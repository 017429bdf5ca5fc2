#!/usr/bin/env bash
# Installs what is missing, then builds and tests in five configurations:
# a normal optimised build whose test binaries each run whole, in shards, in a random order;
# a debug build with AddressSanitizer and UndefinedBehaviorSanitizer (every test in its own
# process); a ThreadSanitizer build that runs the threaded test suites; Clang compiles the whole
# tree (nothing runs), its thread-safety check failing the build; and a clang build of the fuzz
# targets (fuzz/), each run for a bounded time on its corpus (fuzz/run.sh).
# NORVO_TEST_CONFIGS picks a subset, e.g. NORVO_TEST_CONFIGS="release" bash scripts/test.sh
# NORVO_TEST_SEED repeats the order of an earlier run (its seed is printed at the start).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
jobs=$(nproc)
configs=${NORVO_TEST_CONFIGS:-"release asan tsan clang fuzz"}
seed=${NORVO_TEST_SEED:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}
export GTEST_RANDOM_SEED=$seed
echo "=== test order seed $seed (NORVO_TEST_SEED=$seed bash scripts/test.sh runs the same order)"

build() { # name, cmake args...
  local dir="$root/build/$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

for cfg in $configs; do
  echo "=== $cfg build"
  case "$cfg" in
    release)
      build release -DCMAKE_BUILD_TYPE=RelWithDebInfo
      ctest --test-dir "$root/build/release" --output-on-failure -j "$jobs" -L shuffled ;;
    asan)
      build asan -DCMAKE_BUILD_TYPE=Debug -DNORVO_SANITIZE=address
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs" -LE shuffled ;;
    tsan)
      build tsan -DCMAKE_BUILD_TYPE=Debug -DNORVO_SANITIZE=thread
      TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --test-dir "$root/build/tsan" --output-on-failure -j "$jobs" -R Threaded ;;
    clang)
      build clang -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ ;;
    fuzz)
      # Only the fuzz targets: a target that no longer builds fails here.
      cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVO_FUZZ=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
      cmake --build "$root/build/fuzz" -j "$jobs" --target fuzz_targets
      NORVO_FUZZ_BUILD="$root/build/fuzz" bash "$root/fuzz/run.sh" ;;
    *) echo "unknown configuration $cfg" >&2; exit 2 ;;
  esac
done

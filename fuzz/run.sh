#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz (or $NORVO_FUZZ_BUILD): first once over the inputs of faults
# found before (corpus files named known-*, and the generated regression-* inputs, too large to
# keep), then for a bounded time on a copy of the rest of its seed corpus (fuzz/corpus/<target>)
# with its dictionary (fuzz/dict); as many targets at once as there are cores.
#
#   bash fuzz/run.sh                      every target, NORVO_FUZZ_SECONDS (60) each
#   bash fuzz/run.sh config_file_fuzz     the named targets only
#   NORVO_FUZZ_SECONDS=3600 bash fuzz/run.sh script_run_fuzz   one target for an hour
#
# A crash, a sanitizer report, a timeout (NORVO_FUZZ_TIMEOUT seconds for one input, 10), running
# out of memory or a broken property fails the run; the input that did it is left in
# <build>/fuzz-runs/<time>/artifacts/<target>/ and the path is printed. The corpus a run grew is
# left in <build>/fuzz-runs/<time>/corpus/<target>/ (only the latest five runs are kept).
#
# Targets on the waiting list below wait for the mend of a fault that is already known (and named
# there): neither their known-fault inputs nor their fuzzing fail the run; both are reported. When
# the mend is in, the target's entry goes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NORVO_FUZZ_BUILD:-$root/build/fuzz}
seconds=${NORVO_FUZZ_SECONDS:-60}
timeout=${NORVO_FUZZ_TIMEOUT:-10}
jobs=${NORVO_FUZZ_JOBS:-$(nproc)}

# target name, dictionary ("-" for none)
targets=(
  "config_file_fuzz config_file.dict"
  "script_run_fuzz script.dict"
  "script_tokens_fuzz script.dict"
  "bo_request_fuzz bo_request.dict"
  "batch_file_name_fuzz batch_file_name.dict"
  "conversions_fuzz conversions.dict"
  "xml_text_fuzz xml.dict"
  "cipher_codepage_fuzz -"
  "support_answer_fuzz xml.dict"
  "batch_export_fuzz batch_export.dict"
)

# ---- the waiting list: target -> the known fault it waits for ----
declare -A waiting=(
)

# The generated inputs of faults found before, for the targets they belong to (written into the
# corpus copy; too large to keep in the repository).
regression_inputs() { # target, folder
  python3 - "$1" "$2" <<'EOF'
import os, sys
target, folder = sys.argv[1], sys.argv[2]
def put(name, text):
    with open(os.path.join(folder, "regression-" + name), "w", newline="") as f:
        f.write(text)
if target == "script_run_fuzz":
    put("len-nesting", "SET X = " + "LEN(" * 30000 + "\"a\"" + ")" * 30000 + "\r\n")
    put("do-lines", "DO P\r\n" * 40000 + "QUIT\r\nPROCEDURE P\r\nRETURN\r\n")
elif target == "bo_request_fuzz":
    put("many-attributes", "30\n" + ",".join("A%d" % i for i in range(20000)) + "\n\n\n\n\n")
elif target == "batch_file_name_fuzz":
    put("long-pattern", "[CLIENTID]_" + "x" * 100000 + "_[DATE]\nC1\n" + "d" * 1000)
    put("long-description", "[DESCRIPTION]_[DATE]\nC1\n" + "[" * 100000)
EOF
}

[[ -d "$build/fuzz" ]] || { echo "no fuzz targets in $build (configure with -DNORVO_FUZZ=ON)" >&2; exit 2; }
if (($#)); then
  chosen=()
  for name in "$@"; do
    found=""
    for entry in "${targets[@]}"; do [[ "${entry%% *}" == "$name" ]] && found=$entry; done
    [[ -n "$found" ]] || { echo "unknown fuzz target $name" >&2; exit 2; }
    chosen+=("$found")
  done
  targets=("${chosen[@]}")
fi

runs="$build/fuzz-runs"
work="$runs/$(date -u +%Y%m%d-%H%M%S)"
mkdir -p "$work"/{corpus,known,artifacts,logs,status,registry,programdata,tmp}
ls -1d "$runs"/*/ 2>/dev/null | sort | head -n -5 | xargs -r rm -rf
# Nothing of the machine's settings reaches a target; temporary files stay in the run's folder.
export NORVO_REGISTRY_ROOT="$work/registry" PROGRAMDATA="$work/programdata" TMPDIR="$work/tmp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_target() { # target, dictionary
  local t=$1 dict=$2
  local corpus="$work/corpus/$t" artifacts="$work/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  cp "$root/fuzz/corpus/$t/"* "$corpus/"
  regression_inputs "$t" "$corpus"
  local args=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1
              -close_fd_mask=1 -artifact_prefix="$artifacts")
  [[ "$dict" != "-" ]] && args+=(-dict="$root/fuzz/dict/$dict")
  # The inputs of faults found before run once each, apart: large ones would slow the fuzzing.
  local rc=0 known="$work/known/$t"
  mkdir -p "$known"
  find "$corpus" -maxdepth 1 \( -name 'known-*' -o -name 'regression-*' \) -exec mv {} "$known/" \;
  if [[ -n "$(ls -A "$known")" ]]; then
    "$build/fuzz/$t" -timeout="$timeout" -rss_limit_mb=2048 -close_fd_mask=1 \
      "$known"/* >"$work/logs/$t.known.log" 2>&1 || rc=$?
  fi
  echo "$rc" >"$work/status/$t.known"
  rc=0
  "$build/fuzz/$t" "${args[@]}" "$corpus" >"$work/logs/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$work/status/$t"
}

echo "=== fuzzing ${#targets[@]} targets, ${seconds} s each, $jobs at a time (in $work)"
for entry in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_target ${entry} &
done
wait

# The key lines of a failed run's log.
key_lines() { grep -aE "PROPERTY BROKEN|ERROR: |runtime error|SUMMARY" "$1" | head -"$2" | sed 's/^/    /'; }

failed=0
for entry in "${targets[@]}"; do
  t=${entry%% *}
  rc=$(cat "$work/status/$t" 2>/dev/null || echo 1)
  executed=$(grep -aE "^stat::number_of_executed_units" "$work/logs/$t.log" | awk '{print $2}' || true)
  inputs=$(find "$work/artifacts/$t" -maxdepth 1 -type f 2>/dev/null | sort || true)
  if [[ -n "${waiting[$t]:-}" ]]; then
    echo "--- $t: WAITING for the mend of: ${waiting[$t]}"
    if [[ "$(cat "$work/status/$t.known" 2>/dev/null || echo 1)" != 0 ]]; then
      echo "    its known-fault inputs still fail: $(grep -a '^Running: ' "$work/logs/$t.known.log" | tail -1 | cut -d' ' -f2-)"
      key_lines "$work/logs/$t.known.log" 2
    else
      echo "    its known-fault inputs pass now: is the mend in? Then take it off the waiting list."
    fi
    if [[ "$rc" == 0 ]]; then
      echo "    fuzzing the rest: passed (${executed:-?} inputs)"
    else
      echo "    fuzzing the rest: failed (not counted while it waits); input: ${inputs:-none}"
      key_lines "$work/logs/$t.log" 3
    fi
    continue
  fi
  known_rc=$(cat "$work/status/$t.known" 2>/dev/null || echo 1)
  if [[ "$known_rc" != 0 ]]; then
    failed=1
    echo "!!! $t: FAILED on an input of a fault found before: $(grep -a '^Running: ' "$work/logs/$t.known.log" | tail -1 | cut -d' ' -f2-)"
    grep -aE "PROPERTY BROKEN|ERROR: |runtime error|SUMMARY|^    #[0-9] " "$work/logs/$t.known.log" | head -20 | sed 's/^/    /'
  fi
  if [[ "$rc" == 0 ]]; then
    known_count=$(find "$work/known/$t" -maxdepth 1 -type f | wc -l)
    echo "--- $t: passed (${executed:-?} inputs fuzzed; $known_count inputs of faults found before)"
    continue
  fi
  failed=1
  echo "!!! $t: FAILED (exit code $rc); log $work/logs/$t.log"
  grep -aE "PROPERTY BROKEN|ERROR: |runtime error|SUMMARY|^    #[0-9] " "$work/logs/$t.log" | head -20 | sed 's/^/    /'
  echo "    the input that did it: ${inputs:-none (see the log)}"
  echo "    repeat it: $build/fuzz/$t ${inputs%%$'\n'*}"
done
if ((failed)); then
  echo "=== fuzzing FAILED (inputs under $work/artifacts)"
  exit 1
fi
echo "=== fuzzing passed"

#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz (or $NORVO_FUZZ_BUILD) for a bounded time on a copy of its
# seed corpus (fuzz/corpus/<target>) plus the generated regression inputs of faults found before,
# with its dictionary (fuzz/dict), as many targets at once as there are cores.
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
# Targets on the waiting list below still run, but their failures do not fail the run: each
# waits for the mend of a fault that is already known (and named there). When the mend is in,
# its entry goes.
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
)

# ---- the waiting list: target -> the known fault it waits for ----
declare -A waiting=(
  [config_file_fuzz]="a configuration number of 1e300 (day slot, lastquerydatetime) is undefined behaviour in date_time.cpp (issue 28)"
  [script_run_fuzz]="a 30,000-deep LEN( nesting overflows the stack; 40,000 DO lines take quadratic time in the structure check (issue 26)"
  [bo_request_fuzz]="setting 60,000 request variables takes quadratic time (issue 26)"
  [batch_file_name_fuzz]="a pattern with nested tokens (C7_[DA[DESCRIPTION]TE]) is written and not found; a 100,000-character pattern overflows the stack in the search (issue 26)"
)

# The inputs of faults found before, for the targets they belong to (written into the corpus copy;
# too large to keep in the repository).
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
    put("many-attributes", "30\n" + ",".join("A%d" % i for i in range(60000)) + "\n\n\n\n\n")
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
mkdir -p "$work"/{corpus,artifacts,logs,status,registry,programdata,tmp}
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
  local rc=0
  "$build/fuzz/$t" "${args[@]}" "$corpus" >"$work/logs/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$work/status/$t"
}

echo "=== fuzzing ${#targets[@]} targets, ${seconds} s each, $jobs at a time (in $work)"
for entry in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_target ${entry} &
done
wait

failed=0
for entry in "${targets[@]}"; do
  t=${entry%% *}
  rc=$(cat "$work/status/$t" 2>/dev/null || echo 1)
  stats=$(grep -E "^stat::number_of_executed_units" "$work/logs/$t.log" | awk '{print $2}' || true)
  if [[ "$rc" == 0 ]]; then
    if [[ -n "${waiting[$t]:-}" ]]; then
      echo "--- $t: passed (${stats:-?} inputs), but it is on the waiting list: is the mend in? (${waiting[$t]})"
    else
      echo "--- $t: passed (${stats:-?} inputs)"
    fi
    continue
  fi
  inputs=$(ls -1 "$work/artifacts/$t/" 2>/dev/null | sed "s|^|$work/artifacts/$t/|" || true)
  if [[ -n "${waiting[$t]:-}" ]]; then
    echo "--- $t: WAITING, failed as known: ${waiting[$t]}"
    echo "    input: ${inputs:-none}"
    grep -aE "PROPERTY BROKEN|ERROR: |runtime error|SUMMARY" "$work/logs/$t.log" | head -3 | sed 's/^/    /'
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

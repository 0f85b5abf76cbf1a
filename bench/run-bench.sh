#!/usr/bin/env bash
# run-bench.sh BUILD_DIR [benchmark args...]: runs every benchmark built in
# BUILD_DIR/bench and prints the ratios each one reports, with the machine they ran on.
set -uo pipefail
build=${1:?usage: run-bench.sh BUILD_DIR [benchmark args...]}
shift
# Whatever the caller's environment says, nothing here may reach a real course web service.
export LUMADESK_WEB_SERVICE_URL=http://127.0.0.1:9/http/basic
shopt -s nullglob
benches=("$build"/bench/*_bench)
if ((${#benches[@]} == 0)); then
  echo "run-bench: no benchmarks in $build/bench (is Google Benchmark installed?)"
  exit 2
fi
machine="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
ratios=()
status=0
for exe in "${benches[@]}"; do
  echo "== $(basename "$exe")"
  out=$("$exe" --benchmark_color=false "$@" 2>&1) || status=1
  echo "$out"
  while IFS= read -r line; do ratios+=("$(basename "$exe"): $line"); done < <(grep -oE '(ratio|figures|target) .*' <<<"$out")
done
# The live path once more under 80 ± 20 ms of jitter: against the plain run above, what
# the reorder window's wait costs, and that nothing that came is given up.
if [[ -x "$build/bench/live_bench" ]]; then
  echo "== live_bench --impair=jitter"
  out=$("$build/bench/live_bench" --impair=jitter "$@" 2>&1) || status=1
  echo "$out"
  while IFS= read -r line; do ratios+=("live_bench: $line"); done < <(grep -oE 'figures .*' <<<"$out")
fi
echo
echo "bench summary on $machine:"
printf '  %s\n' "${ratios[@]}"
exit $status

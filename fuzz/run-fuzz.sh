#!/usr/bin/env bash
# run-fuzz.sh BUILD_DIR SECONDS: runs every fuzz target built in BUILD_DIR/fuzz for
# SECONDS each, starting from its seed corpus fuzz/corpus/<name>/, and prints the
# executions and findings per target. Exit status 1 when anything was found.
set -uo pipefail
build=${1:?usage: run-fuzz.sh BUILD_DIR SECONDS}
# Whatever the caller's environment says, nothing here may reach a real course web service.
export LUMADESK_WEB_SERVICE_URL=http://127.0.0.1:9/http/basic
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work="$build/fuzz-work"
mkdir -p "$work"

shopt -s nullglob
targets=("$build"/fuzz/*_fuzz)
if ((${#targets[@]} == 0)); then
  echo "run-fuzz: no fuzz targets in $build/fuzz (configure with -DLUMADESK_FUZZ=ON and clang)"
  exit 2
fi

summary=()
found=0
for exe in "${targets[@]}"; do
  target=$(basename "$exe")
  name=${target%_fuzz}
  corpus="$work/$name/corpus"
  artifacts="$work/$name/artifacts"
  mkdir -p "$corpus" "$artifacts"
  seeds="$here/corpus/$name"
  echo "== $target: $seconds s, seeds $seeds"
  log="$work/$name/fuzz.log"
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$log" 2>&1
  rc=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  findings=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if ((rc != 0 && findings == 0)); then
    findings=1 # stopped by something that left no artifact: the log says what
  fi
  ((findings > 0)) && found=1 && tail -40 "$log"
  summary+=("$(printf '%-24s %12s execs  %3d findings  (%s)' "$target" "${execs:-?}" "$findings" "$log")")
done

echo
echo "fuzz summary ($seconds s per target):"
printf '  %s\n' "${summary[@]}"
exit $found

# Sourced by the e2e scripts (with $build set): a scratch folder that stays for reading
# when the script fails, the programs it started stopped on the way out (the console
# first), waits on what a file says, the simulator at the fixed ports and a private X
# server.
#
#   e2e_begin NAME        $scratch, and the exit trap that cleans up
#   start_sim             classroom-sim logging into $scratch/sim.log; its settings set
#   start_xvfb WxH        a private X server on $display (":N")

sim_pid="" xvfb_pid="" console_pid=""

fail() { echo "FAIL: $*" >&2; exit 1; }

e2e_finish() {
  local rc=$?
  for pid in "$console_pid" "$sim_pid" "$xvfb_pid"; do
    [[ -n "$pid" ]] && { kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  done
  if ((rc == 0)); then
    chmod -R u+w "$scratch" 2>/dev/null || true # a test may have taken the write bits
    rm -rf "$scratch"
  else
    echo "kept for reading: $scratch" >&2
  fi
}

e2e_begin() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/lumadesk-$1.XXXXXX")
  trap e2e_finish EXIT
}

# wait_for PATTERN FILE SECONDS: until FILE holds a line matching PATTERN
wait_for() {
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    grep -q -- "$1" "$2" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

start_sim() {
  "$build/classroom-sim" --room-port=0 --web-port=0 --log="$scratch/sim.log" >"$scratch/sim.env" 2>>"$scratch/sim.log" &
  sim_pid=$!
  wait_for '^# ready' "$scratch/sim.env" 15 || fail "the simulator did not start: $(tail -n 3 "$scratch/sim.log")"
  # LUMADESK_WEB_SERVICE_URL, LUMADESK_ROOM_CONTROL_PORT (exported), the lesson's IDs.
  eval "$(grep -E '^(export )?[A-Z_]+=' "$scratch/sim.env")"
}

# xvfb-display: a display free on the whole machine, said on descriptor 3.
start_xvfb() {
  "$build/xvfb-display" -screen 0 "$1x24" 3>"$scratch/display" 2>/dev/null &
  xvfb_pid=$!
  wait_for . "$scratch/display" 10 || fail "Xvfb did not start"
  display=":$(tr -d '[:space:]' <"$scratch/display")"
}

#!/usr/bin/env bash
# A lesson in a box: the simulated classroom (classroom-sim) and the console pointed at
# it, in a scratch folder. With DISPLAY set the window appears on it; without, both run
# under a private Xvfb and a screenshot is written every few seconds.
#
#   demo.sh [--for SECONDS] [--shots DIR] [--no-tour] [--outage live|course AT SECONDS] [--keep-record]
#
#   --for SECONDS  end by itself after that long, through the console's stop sequence
#   --shots DIR    write the screenshots into DIR (also with a display)
#   --no-tour      do not click through the tabs (roll call, homework) on one's own
#   --outage live|course AT SECONDS  the simulator stops that peer AT s after its start
#                  for SECONDS, then starts it again (may be repeated)
#   --keep-record  keep the lesson's record among the user's own lessons (the
#                  LessonRecordDir setting) instead of the demo's scratch folder
#
# Closing the console (its close button) or Ctrl+C ends everything: the console first
# (its stop sequence), then the simulator and the X server. LUMADESK_BUILD_DIR names the
# build folder (build/ by default). Everything talks to 127.0.0.1 only.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${LUMADESK_BUILD_DIR:-$ROOT/build}
SHOT_EVERY=${DEMO_SHOT_EVERY:-5}

usage() { sed -n '6,14p' "$0" | sed 's/^# \{0,1\}//'; }

run_for=""
shots=""
tour=1
keep_record=0
outages=()
while (($#)); do
  case "$1" in
    --for) [[ "${2:-}" =~ ^[0-9]+$ ]] || { usage >&2; exit 2; }; run_for=$2; shift 2 ;;
    --for=*) run_for=${1#--for=}; [[ "$run_for" =~ ^[0-9]+$ ]] || { usage >&2; exit 2; }; shift ;;
    --shots) [[ -n "${2:-}" ]] || { usage >&2; exit 2; }; shots=$2; shift 2 ;;
    --shots=*) shots=${1#--shots=}; shift ;;
    --no-tour) tour=0; shift ;;
    --keep-record) keep_record=1; shift ;;
    --outage)
      [[ "${2:-}" =~ ^(live|course)$ && "${3:-}" =~ ^[0-9]+$ && "${4:-}" =~ ^[0-9]+$ ]] || { usage >&2; exit 2; }
      outages+=(--outage "$2" "$3" "$4"); shift 4 ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
# ./run checks the options before it installs or builds anything.
[[ -n "${LUMADESK_DEMO_CHECK_ONLY:-}" ]] && exit 0

for program in lumadesk classroom-sim; do
  [[ -x "$BUILD/$program" ]] || { echo "demo: $BUILD/$program is missing: build first (./run build)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/lumadesk-demo.XXXXXX")
mkdir -p "$work/config" "$work/run"
sim_pid="" xvfb_pid="" console_pid="" shooter_pid="" tour_pid="" timer_pid=""

say() { echo "demo: $*"; }

alive() { [[ -n "$1" ]] && kill -0 "$1" 2>/dev/null; }

# stop_pid PID SECONDS: SIGTERM, then SIGKILL when it has not ended in time; reaps it.
stop_pid() {
  local pid=$1 limit=$2 i
  alive "$pid" || { wait "$pid" 2>/dev/null || true; return 0; }
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < limit * 10; i++)); do
    alive "$pid" || break
    sleep 0.1
  done
  if alive "$pid"; then
    say "process $pid did not end within ${limit}s; killing it"
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

cleaned=0
cleanup() {
  ((cleaned)) && return 0
  cleaned=1
  # The helpers first, so that nothing clicks or shoots while the console closes.
  for pid in "$timer_pid" "$tour_pid" "$shooter_pid"; do
    [[ -n "$pid" ]] && stop_pid "$pid" 2
  done
  # The console before the simulator: its stop sequence still reaches the course
  # server and the room control.
  [[ -n "$console_pid" ]] && stop_pid "$console_pid" 15
  [[ -n "$sim_pid" ]] && stop_pid "$sim_pid" 10
  [[ -n "$xvfb_pid" ]] && stop_pid "$xvfb_pid" 5
  return 0
}
trap cleanup EXIT
trap 'say "interrupted; closing the console"; cleanup; exit 130' INT TERM

# Chinese arguments pass through the locale's charset: make sure it can carry them.
if [[ "$(locale charmap 2>/dev/null)" != "UTF-8" ]]; then
  export LC_ALL=C.UTF-8
fi

# -- the simulated classroom ------------------------------------------------------------
# setsid: a Ctrl+C in the terminal reaches this script only, which then stops the
# programs in order.
setsid "$BUILD/classroom-sim" --log="$work/classroom-sim.log" "${outages[@]}" >"$work/classroom-sim.env" 2>>"$work/classroom-sim.log" &
sim_pid=$!
for ((i = 0; i < 150; i++)); do
  grep -q '^# ready' "$work/classroom-sim.env" 2>/dev/null && break
  alive "$sim_pid" || break
  sleep 0.1
done
if ! grep -q '^# ready' "$work/classroom-sim.env" 2>/dev/null; then
  say "the simulator did not start:"
  tail -n 5 "$work/classroom-sim.log" >&2 || true
  exit 1
fi
# LUMADESK_WEB_SERVICE_URL, LUMADESK_ROOM_CONTROL_PORT, the lesson's IDs, the default address.
eval "$(grep -E '^(export )?[A-Z_]+=' "$work/classroom-sim.env")"
export LUMADESK_CONFIG_DIR="$work/config"
# A demo lesson is no lesson of the user's: its record stays in the scratch folder.
if ((keep_record)); then
  say "the lesson's record goes among your own lessons (--keep-record)"
else
  export LUMADESK_LESSON_RECORD_DIR="$work/lessons"
fi
printf '[Source]\nDefAddr=%s\nAddrNum=0\n' "$CLASSROOM_SIM_DEFADDR" >"$work/config/Source.ini"
say "classroom-sim is running (pid $sim_pid); what its peers receive: $work/classroom-sim.log"

# -- the display ------------------------------------------------------------------------
headless=0
if [[ -z "${DISPLAY:-}" ]]; then
  command -v Xvfb >/dev/null || { say "no DISPLAY and no Xvfb (apt-get install xvfb)"; exit 1; }
  headless=1
  # The screen is the window's size: without a window manager the window sits at 0,0.
  # xvfb-display: Xvfb on a display free on the whole machine, whatever network
  # namespace this runs in; it says the number on descriptor 3 as Xvfb's -displayfd does.
  [[ -x "$BUILD/xvfb-display" ]] || { say "$BUILD/xvfb-display is missing: build first (./run build)"; exit 1; }
  setsid "$BUILD/xvfb-display" -screen 0 1080x800x24 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for ((i = 0; i < 100; i++)); do
    [[ -s "$work/display" ]] && break
    alive "$xvfb_pid" || break
    sleep 0.1
  done
  [[ -s "$work/display" ]] || { say "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"; exit 1; }
  DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
  export DISPLAY
  say "no DISPLAY: running under Xvfb on $DISPLAY"
  [[ -n "$shots" ]] || shots="$work/shots"
fi
export QT_QPA_PLATFORM=xcb
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
  # Qt wants one (and says so on every start without it).
  mkdir -m 700 "$work/runtime"
  export XDG_RUNTIME_DIR="$work/runtime"
fi

# -- the console ------------------------------------------------------------------------
start_time=$(date '+%Y-%m-%d %H:%M')
stop_time=$(date -d '+45 min' '+%Y-%m-%d %H:%M')
(cd "$work/run" && exec setsid "$BUILD/lumadesk" "rtmp://127.0.0.1/live" 127.0.0.1 "$CLASSROOM_SIM_TEACHER_ID" \
  "$CLASSROOM_SIM_TEACHER_NAME" "$CLASSROOM_SIM_LIVE_ID" "初二物理 · 光的折射" "$start_time" "$stop_time") &
console_pid=$!
say "console started (pid $console_pid) in $work/run; its log: $work/run/Log/"

# The window's X id once it is mapped (empty when it never shows).
window_id() {
  command -v xdotool >/dev/null || return 0
  local i id
  for ((i = 0; i < 100; i++)); do
    id=$(xdotool search --onlyvisible --name '^Lumadesk$' 2>/dev/null | head -n 1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    alive "$console_pid" || return 0
    sleep 0.1
  done
}

# -- screenshots ------------------------------------------------------------------------
shoot() { # shoot FILE.png
  local xwd="$shots/.shot-$BASHPID.xwd"
  if ((headless)); then
    xwd -root -silent >"$xwd" 2>/dev/null || return 0
  else
    xwd -silent -name Lumadesk >"$xwd" 2>/dev/null || return 0
  fi
  ffmpeg -y -loglevel error -i "$xwd" -pix_fmt rgb24 "$1" 2>/dev/null || true
  rm -f "$xwd"
}
if [[ -n "$shots" ]]; then
  mkdir -p "$shots"
  command -v xwd >/dev/null || { say "xwd is missing (apt-get install x11-apps)"; exit 1; }
  say "a screenshot every ${SHOT_EVERY}s into $shots"
  (
    n=0
    while sleep "$SHOT_EVERY"; do
      n=$((n + 1))
      shoot "$(printf '%s/shot-%03d.png' "$shots" "$n")"
    done
  ) &
  shooter_pid=$!
fi

# -- the tour: what a teacher would click -------------------------------------------------
# Window coordinates (the window is 1080 x 800): the tabs at y 35..109 (talk x 788,
# members 862, homework 936, 74 wide); the pages at x 716, y 110, with their buttons
# "全体点名" / "布置作业" at 8, 656 in the page and the homework tree's rows 32 high.
click() { # click X Y [BUTTON]
  xdotool mousemove --window "$wid" "$1" "$2" sleep 0.2 click "${3:-1}" 2>/dev/null || true
}
snap() { # snap NAME: a named screenshot of this moment, when screenshots are taken
  [[ -n "$shots" ]] && shoot "$shots/$1.png"
  return 0
}
wait_log() { # wait_log TEXT SECONDS: until the console's log holds TEXT
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    grep -qF -- "$1" "$work"/run/Log/*.log 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
wait_members() { # wait_members N SECONDS: until the lesson's journal names N members
  local i n
  for ((i = 0; i < $2 * 10; i++)); do
    n=$(cat "$work"/lessons/*/journal-*.jsonl 2>/dev/null | grep -o '"ev":"name","id":"[^"]*"' | sort -u | wc -l)
    ((n >= $1)) && return 0
    sleep 0.1
  done
  return 1
}
wait_journal() { # wait_journal TEXT SECONDS: until the lesson's journal holds TEXT
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    grep -qF -- "$1" "$work"/lessons/*/journal-*.jsonl 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
if ((keep_record)); then
  # The journal lies among the user's own lessons: fixed pauses must do.
  wait_members() { sleep 7; }
  wait_journal() { sleep 2; }
fi
if ((tour)) && command -v xdotool >/dev/null; then
  (
    wid=$(window_id)
    [[ -n "$wid" ]] || exit 0
    # Each step waits for what the console did with the last one (its log, its journal),
    # so a slow network or a busy machine only makes the tour longer. The short pauses
    # are for the eye and the screenshots.
    wait_members 6 40 || true        # the students are in, all six named
    click 899 72                     # members tab: who is in
    sleep 1.5
    snap tour-1-members
    click 760 780                    # 全体点名: roll call, its result about 15 s later
    wait_journal '"ev":"rollCall"' 10 || true
    wait_log "Get home work list end" 40 || true
    click 973 72                     # homework tab
    sleep 1
    click 860 126                    # the first question, opened: its details
    xdotool mousemove --window "$wid" 860 126 click --repeat 2 --delay 80 1 2>/dev/null || true
    wait_journal '"ev":"question"' 20 || true
    click 760 780                    # 布置作业: assigned; the students answer one by one
    wait_log "Fix up homework: " 10 || true
    snap tour-2-homework
    sleep 6
    # Its context menu's last item, 获取作业结果: the statistics. Keys sent before the
    # menu is up go to the window, so the menu is opened again until they arrive.
    for attempt in 1 2 3; do
      click 860 126 3
      sleep 0.6
      xdotool key Up Return 2>/dev/null || true
      wait_journal '"ev":"stats"' 10 && break
      xdotool key Escape 2>/dev/null || true
    done
    snap tour-3-statistics
    wait_log "Get named result success!" 30 || true
    click 899 72                     # members tab: 第1次点名结果
    sleep 1
    snap tour-4-roll-call
    sleep 3
    click 825 72                     # talk tab: the chat goes on
    sleep 1.5
    snap tour-5-talk
  ) &
  tour_pid=$!
elif ((tour)); then
  say "xdotool is missing: no tour (apt-get install xdotool); click the tabs yourself"
fi

if [[ -n "$run_for" ]]; then
  say "ending by itself after ${run_for}s"
  (
    sleep "$run_for"
    [[ -n "$shots" ]] && shoot "$shots/shot-last.png"
    kill -TERM "$console_pid" 2>/dev/null || true # the console runs its close button's stop sequence
  ) &
  timer_pid=$!
else
  say "close the console's window or press Ctrl+C to end"
fi

rc=0
wait "$console_pid" || rc=$?
console_pid=""
say "console exited with $rc"
cleanup
trap - EXIT
# Every ERROR line is named: a normal lesson has none, so each one is worth reading.
for log in "$work"/run/Log/*.log; do
  [[ -e "$log" ]] || continue
  errors=$(grep -c -- '-ERROR-' "$log" || true)
  if ((errors == 0)); then
    say "console log $log (no ERROR lines)"
    continue
  fi
  # Requests that did not come through ("Recv Curl Code N: message M to HOST ...") failed
  # on the way, in the network; the rest is what the peers answered or did.
  requests=$(grep -- '-ERROR-' "$log" | grep -c 'Recv Curl Code [0-9]*: message' || true)
  cause="the simulator's side: $work/classroom-sim.log"
  # Each outage asked for stops a peer: the console's failed reconnection attempts log
  # these lines while it is away.
  ((${#outages[@]} > 0)) && cause="expected while the peers of --outage were stopped; $cause"
  if ((requests == errors)); then
    cause="requests that did not come through the network (each repeated until it did), not the simulator's answers"
  elif ((requests > 0)); then
    cause="$requests of them requests that did not come through the network; the others $cause"
  fi
  say "console log $log ($errors ERROR lines, by tag and message; $cause):"
  # "[time]-ERROR- [tag]:  message - [file(line)]" -> "tag: message", counted; the
  # library's words for a failed request lose their figures ("after 5001 milliseconds").
  grep -- '-ERROR-' "$log" | sed -E 's/^\[[^]]*\]-ERROR- \[([^]]*)\]:  (.*) - \[[^]]*\]$/\1: \2/' |
    sed -E 's/ (failed [0-9]+ times in a row|failed): (.*) after [0-9]+ milliseconds.*/ failed: \2/' |
    sort | uniq -c | sort -rn | head -n 10 | while read -r count what; do say "  ${count}x $what"; done || true
done
[[ -n "$shots" ]] && say "screenshots: $(find "$shots" -name '*.png' | wc -l) in $shots"
report=$(sed -n 's/.*Lesson report: \(.*\) ([0-9]* events).*/\1/p' "$work"/run/Log/*.log 2>/dev/null | tail -n 1)
[[ -n "$report" ]] && say "lesson report: $report"
exit "$rc"

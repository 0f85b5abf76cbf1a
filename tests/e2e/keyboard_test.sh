#!/usr/bin/env bash
# The console with the keyboard alone, against the simulator on a private Xvfb: after the
# window gets the X input focus nothing but `xdotool key` is used. It sends a chat,
# publishes a notice, mutes a student and assigns a question; the simulator's log must
# show each of them arrive.
#
#   keyboard_test.sh BUILD_DIR [SHOT.png]   (SHOT: a screenshot at the end, for reading)
set -euo pipefail

build=$1
shot=${2:-}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 0; }
done
# shellcheck source=tests/e2e/e2e_kit.sh
source "$(dirname "$0")/e2e_kit.sh"
e2e_begin keys
# wait_log PATTERN SECONDS: the same in the console's log (there once it has logged in)
wait_log() {
  wait_for "$1" "$(ls "$scratch"/run/Log/*.log 2>/dev/null | head -n 1)" "$2"
}

start_sim
start_xvfb 1280x900
export DISPLAY=$display

mkdir -p "$scratch/run" "$scratch/config"
printf '[Source]\nDefAddr=%s\nAddrNum=0\n' "$CLASSROOM_SIM_DEFADDR" >"$scratch/config/Source.ini"
(cd "$scratch/run" && LUMADESK_CONFIG_DIR="$scratch/config" LUMADESK_CONFIRM_CLOSE=0 QT_QPA_PLATFORM=xcb \
  exec "$build/lumadesk" rtmp://127.0.0.1/live 127.0.0.1 "$CLASSROOM_SIM_TEACHER_ID" "$CLASSROOM_SIM_TEACHER_NAME" \
  "$CLASSROOM_SIM_LIVE_ID" "键盘" "09:00" "09:45") &
console_pid=$!

# Every student in (the script's joins) and the questions listed before the keys start.
wait_for 'course <- session login' "$scratch/sim.log" 15 || fail "the console did not log in"
window=""
for ((i = 0; i < 100; i++)); do
  window=$(xdotool search --onlyvisible --name '^Lumadesk$' 2>/dev/null | head -n 1 || true)
  [[ -n "$window" ]] && break
  sleep 0.1
done
[[ -n "$window" ]] || fail "no console window"
# The console's log names each answer it received (the GUI takes it over at once).
wait_log 'Recv Http Resp: .*<MsgCode>20002</MsgCode>' 10 || fail "the questions did not come"
wait_log 'Recv Http Resp: .*<MsgCode>20001</MsgCode>.*<UserID>s06</UserID>' 15 || fail "the last student was not looked up"
# No window manager here: the window is given the X input focus, as a desktop would on start.
xdotool windowfocus --sync "$window"
keys() { xdotool key --delay 60 "$@"; }
# menu_shown: until the console shows a window more than its main one (5 s at most), so
# that the next keys go to the menu, which grabs the keyboard when it opens.
menu_shown() {
  local i
  for ((i = 0; i < 50; i++)); do
    (($(xdotool search --onlyvisible --pid "$console_pid" 2>/dev/null | wc -l) > 1)) && return 0
    sleep 0.1
  done
  return 1
}

# The focus starts in the chat input: a chat, Enter.
keys h e l l o Return
wait_for 'course <- chat: hello' "$scratch/sim.log" 5 || fail "the chat was not sent"
# A notice: typed in the input, published by Enter in the notice box, five Shift+Tabs back
# (the three tool buttons, the chat view, the notice box).
keys p a g e space 1 2
keys shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab Return
wait_for 'course <- notice: page 12' "$scratch/sim.log" 5 || fail "the notice was not published"
# A student muted: the member page, the first student's row, its menu, its first item.
keys ctrl+2 Home Down Menu
menu_shown || fail "no menu on the member row"
keys Down Return
wait_for 'course <- talk permission toggled for' "$scratch/sim.log" 5 || fail "no student was muted"
# A question assigned: the homework page, the first question, Shift+F10, its first item.
keys ctrl+3 Down shift+F10
menu_shown || fail "no menu on the question"
keys Down Return
wait_for 'course <- homework' "$scratch/sim.log" 5 || fail "no question was assigned"

if [[ -n "$shot" ]]; then
  xwd -root -silent >"$scratch/shot.xwd" && ffmpeg -y -loglevel error -i "$scratch/shot.xwd" "$shot" || true
fi
kill -TERM "$console_pid"
rc=0
wait "$console_pid" || rc=$?
console_pid=""
((rc == 0)) || fail "the console ended with $rc"
echo "keyboard only: chat, notice, mute, homework"

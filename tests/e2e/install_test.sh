#!/usr/bin/env bash
# The installed console: `cmake --install` into a scratch prefix, then the program run
# from there as a user who cannot write its folder. It must find its images through
# the bin/ link, keep its configuration in $XDG_CONFIG_HOME/lumadesk, connect the
# default source saved there, and end with 0 on the close request.
#
#   install_test.sh BUILD_DIR
set -euo pipefail

build=$1
# shellcheck source=tests/e2e/e2e_kit.sh
source "$(dirname "$0")/e2e_kit.sh"
e2e_begin install

# The settings every test gets name a configuration folder: this test is about the
# one the program chooses by itself.
unset LUMADESK_CONFIG_DIR

prefix="$scratch/usr"
cmake --install "$build" --prefix "$prefix" >/dev/null

# -- the layout a desktop expects --------------------------------------------------------
[[ -L "$prefix/bin/lumadesk" && "$(readlink -f "$prefix/bin/lumadesk")" == "$prefix/lib/lumadesk/lumadesk" ]] ||
  fail "bin/lumadesk is not a link to lib/lumadesk/lumadesk"
[[ -f "$prefix/lib/lumadesk/image/skin/frame.jpg" ]] || fail "the images are not reachable next to the program"
[[ -f "$prefix/share/lumadesk/image/background/sys_button_close.png" ]] || fail "no images in share/lumadesk"
[[ -f "$prefix/lib/lumadesk/translations/lumadesk_en.qm" ]] || fail "the English translation is not reachable next to the program"
[[ -z "$(find "$prefix" -name 'CMakeFiles' -o -name '*.cmake')" ]] || fail "build files were installed"
grep -q '^Exec=lumadesk$' "$prefix/share/applications/lumadesk.desktop" || fail "no desktop entry"
grep -q '^Icon=lumadesk$' "$prefix/share/applications/lumadesk.desktop" || fail "the desktop entry names no icon"
[[ -s "$prefix/share/icons/hicolor/scalable/apps/lumadesk.svg" && -s "$prefix/share/icons/hicolor/64x64/apps/lumadesk.png" ]] ||
  fail "no icon"

# -- the user: cannot write the program's folder -------------------------------------------
chmod -R a-w "$prefix/lib/lumadesk"
home="$scratch/home"
mkdir -p "$home/.config/lumadesk" "$scratch/run"
printf '[Source]\nDefAddr=16777343\nAddrNum=0\n' >"$home/.config/lumadesk/Source.ini"
as_user=()
if ((EUID == 0)); then
  # root writes anywhere: run the program as nobody instead.
  command -v setpriv >/dev/null || { echo "setpriv missing: skipped"; exit 0; }
  chmod 755 "$scratch"
  chown -R nobody "$home" "$scratch/run"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
user_env=(env HOME="$home" XDG_CONFIG_HOME="$home/.config" LC_ALL=C.UTF-8)

# -- a wrong start: 7 arguments ------------------------------------------------------------
rc=0
(cd "$scratch/run" && "${as_user[@]}" "${user_env[@]}" QT_QPA_PLATFORM=offscreen \
  "$prefix/bin/lumadesk" a b c d e f g) || rc=$?
((rc == 14)) || fail "7 arguments gave exit code $rc, not 14"
grep -q 'CmdLine is wrong! or have not CmdLine!' "$scratch"/run/Log/*.log || fail "the wrong command line is not logged"
rm -rf "$scratch/run/Log"

# -- a real start against the simulator, on a private X server -----------------------------
start_sim

headless=offscreen display=""
if command -v Xvfb >/dev/null && command -v xwd >/dev/null; then
  start_xvfb 1080x800
  headless=xcb
fi

(cd "$scratch/run" && exec "${as_user[@]}" "${user_env[@]}" QT_QPA_PLATFORM=$headless DISPLAY="$display" \
  LUMADESK_WEB_SERVICE_URL="$LUMADESK_WEB_SERVICE_URL" LUMADESK_ROOM_CONTROL_PORT="$LUMADESK_ROOM_CONTROL_PORT" \
  "$prefix/bin/lumadesk" rtmp://127.0.0.1/live 127.0.0.1 t001 王老师 L20261218 "安装测试" "09:00" "09:45") &
console_pid=$!

# The default source of the user's Source.ini connects: play starts on the live server.
for ((i = 0; i < 150; i++)); do
  grep -q 'live   <- 34104' "$scratch/sim.log" && break
  kill -0 "$console_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q 'live   <- 34104' "$scratch/sim.log" || fail "the default source in \$XDG_CONFIG_HOME/lumadesk was not connected"

if [[ "$headless" == xcb ]]; then
  # The frame image is drawn: its title bar (500, 10) is dark blue, not a bare widget's grey
  # (waited for: the window may not be painted yet).
  for ((i = 0; i < 50; i++)); do
    xwd -root -silent -display "$display" >"$scratch/shot.xwd"
    pixel=$(ffmpeg -loglevel error -i "$scratch/shot.xwd" -vf crop=1:1:500:10 -f rawvideo -pix_fmt rgb24 - | od -An -tu1)
    read -r r _ b <<<"$pixel"
    ((b > r + 30 && b > 60 && r < 120)) && break
    sleep 0.1
  done
  ((b > r + 30 && b > 60 && r < 120)) || fail "the title bar is $pixel: the images were not found"
fi

kill -TERM "$console_pid"
rc=0
wait "$console_pid" || rc=$?
console_pid=""
((rc == 0)) || fail "the console ended with $rc"
# The console does not wait for the server to close its side: the simulator may log the
# request a moment after the console has ended.
wait_for 'live   <- 34104 .*<Action>0</Action>' "$scratch/sim.log" 3 || fail "no stop of play on the close request"
[[ -z "$(find "$prefix/lib/lumadesk" -newer "$scratch/sim.env" -print -quit)" ]] || fail "the program's folder was written"
echo "installed console: layout, exit 14, user configuration folder, images, exit 0"

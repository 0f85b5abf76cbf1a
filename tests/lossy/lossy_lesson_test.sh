#!/usr/bin/env bash
# A demo lesson on a lossy network: the console and the simulated classroom in a network
# namespace whose loopback drops 10 % of the packets. Every student is listed by name,
# the roll call gets 5 of 6, the question's statistics come, and the lesson ends with
# room control (and the other links) up. Read from the lesson's journal, which the
# console writes as the lesson goes.
#
#   lossy_lesson_test.sh BUILD_DIR [PERCENT] [SECONDS]
#
# Exit 77 (a skip, with the reason) where no namespace or iptables can be had.
set -uo pipefail
build=${1:?usage: lossy_lesson_test.sh BUILD_DIR [PERCENT] [SECONDS]}
percent=${2:-10}
seconds=${3:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

for tool in Xvfb xdotool xwd; do
  command -v "$tool" >/dev/null || { echo "lossy_lesson_test: skipped: $tool is missing"; exit 77; }
done

out=$(mktemp -d "${TMPDIR:-/tmp}/lossy-lesson.XXXXXX")
unset DISPLAY
LUMADESK_BUILD_DIR="$build" "$here/lossy-net.sh" "$percent" "$root/tools/classroom-sim/demo.sh" --for "$seconds" \
  --shots "$out/shots" >"$out/demo.txt" 2>&1
rc=$?
cat "$out/demo.txt"
((rc == 77)) && exit 77

fail=0
check() { # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}
check "the demo ended through the console's stop sequence (exit 0, got $rc)" test "$rc" -eq 0

work=$(sed -n 's/^demo: console started (pid [0-9]*) in \(.*\)\/run;.*/\1/p' "$out/demo.txt" | head -n 1)
journal=$(ls "$work"/lessons/*/journal-1.jsonl 2>/dev/null | head -n 1)
check "the lesson's journal was written ($work)" test -s "$journal"
[[ -s "$journal" ]] || { echo "kept for reading: $out"; exit 1; }

names=$(grep -o '"ev":"name","id":"[^"]*"' "$journal" | sort -u | wc -l)
check "all six students listed by name (got $names)" test "$names" -eq 6
roll=$(grep '"ev":"rollCallResult"' "$journal" | head -n 1)
check "the first roll call's result is 5/6 ($roll)" \
  bash -c '[[ "$1" == *"\"answers\":5"* && "$1" == *"\"expected\":6"* && "$1" == *"\"number\":1"* && "$1" == *"\"ok\":true"* ]]' _ "$roll"
check "the question's statistics came" grep -q '"ev":"stats"' "$journal"
for link in course live room; do
  last=$(grep "\"ev\":\"link\",\"link\":\"$link\"" "$journal" | grep -v '"phase":"idle"' | tail -n 1)
  check "the $link lamp is green at the end ($last)" bash -c '[[ "$1" == *"\"phase\":\"up\""* ]]' _ "$last"
done
dropped=$(sed -n 's/^lossy-net: \([0-9]*\) packets dropped/\1/p' "$out/demo.txt")
check "the network did drop packets (${dropped:-none})" test "${dropped:-0}" -gt 0

if ((fail)); then
  echo "kept for reading: $out and $work"
  exit 1
fi
rm -rf "$out" "$work"
exit 0

#!/usr/bin/env bash
# lossy-net.sh PERCENT COMMAND [ARGS...]: runs COMMAND in a network namespace of its own
# whose loopback drops PERCENT % of the packets at random (iptables' statistic match on
# INPUT: every loopback packet passes it once, so each direction loses its share). The
# kernel has no netem here; this is the loss a school's Wi-Fi has, without its delay.
#
# Exit 77 (a skip) with the reason on standard error when no namespace or no iptables
# can be had (not root, no iptables, a kernel without the statistic match); otherwise
# COMMAND's exit code.
set -uo pipefail
percent=${1:?usage: lossy-net.sh PERCENT COMMAND [ARGS...]}
shift
(($#)) || { echo "usage: lossy-net.sh PERCENT COMMAND [ARGS...]" >&2; exit 2; }
[[ "$percent" =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "lossy-net: PERCENT must be a number" >&2; exit 2; }

skip() { echo "lossy-net: skipped: $*" >&2; exit 77; }
((EUID == 0)) || skip "needs root for its own network namespace and iptables"
command -v iptables >/dev/null || skip "iptables is not installed (apt-get install iptables)"
command -v unshare >/dev/null || skip "unshare is not installed (util-linux)"

if [[ -z "${LOSSY_NET_INSIDE:-}" ]]; then
  unshare --net true 2>/dev/null || skip "no network namespace may be made here"
  LOSSY_NET_INSIDE=1 exec unshare --net -- "$0" "$percent" "$@"
fi

ip link set lo up || skip "loopback cannot be brought up in the namespace"
# The machine's X sockets stay in sight: a display outside is reached through its socket
# file, and the demo's own X server (xvfb-display) passes over the displays taken there.
probability=$(awk -v p="$percent" 'BEGIN { printf "%.4f", p / 100 }')
if ! iptables -A INPUT -i lo -m statistic --mode random --probability "$probability" -j DROP 2>/tmp/lossy-net.$$; then
  reason=$(head -n 1 /tmp/lossy-net.$$)
  rm -f /tmp/lossy-net.$$
  skip "iptables cannot drop packets here: $reason"
fi
rm -f /tmp/lossy-net.$$
echo "lossy-net: loopback drops $percent % of its packets (namespace of pid $$)" >&2
unset LOSSY_NET_INSIDE
"$@"
rc=$?
# What the rule dropped, for the reader of the output.
iptables -L INPUT -n -v -x 2>/dev/null | awk '/statistic/ { print "lossy-net: " $1 " packets dropped" }' >&2
exit $rc

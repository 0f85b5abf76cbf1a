#!/usr/bin/env python3
# perf-stages.py PERF_DATA PID|COMMAND [N]: the console's CPU samples in a `perf record -e
# cpu-clock -g` profile, grouped by stage (decode, scale, convert, paint, receive), from the
# leaf frame and the call chain; with N, also the N hottest leaf symbols and the busiest
# threads. A command name (window_bench, ffmpeg) takes every process of that name.
import collections
import subprocess
import sys

data, pid = sys.argv[1], sys.argv[2]
which = ['--pid', pid] if pid.isdigit() else ['--comms', pid]
out = subprocess.run(['perf','script','-i',data,'-F','tid,ip,sym,dso']+which, capture_output=True, text=True).stdout
samples=[]
for blk in out.split('\n\n'):
    lines=[l for l in blk.split('\n') if l.strip()]
    if len(lines)<1: continue
    tid=lines[0].strip()
    frames=[l.strip().split(None,1)[1] if len(l.strip().split(None,1))>1 else l.strip() for l in lines[1:]]
    samples.append((tid,frames))
leafs=collections.Counter(); stages=collections.Counter(); tids=collections.Counter()
def stage(frames):
    leaf=frames[0] if frames else ''
    chain=' | '.join(frames)
    if 'memmove' in leaf and 'Show' in chain: return 'paint: copy into the shared image'
    if 'libavcodec' in leaf: return 'decode: libavcodec'
    if 'libyuv' in leaf: return 'convert: libyuv' if 'ToARGB' in leaf else 'scale: libyuv'
    if 'CHorizontalScaler' in leaf or 'ScaleBand' in leaf: return 'scale: the band scaler'
    if 'memmove' in leaf or 'memcpy' in leaf: return 'copies (memmove: the paint\'s, the backing store\'s)'
    if 'libQt6Gui' in leaf or 'libQt6WaylandClient' in leaf or 'libQt6XcbQpa' in leaf: return 'paint (Qt)'
    if 'ld-linux' in leaf: return 'start-up (symbol look-ups)'
    if 'libswscale' in leaf: return 'convert: libswscale'
    if 'CRecvData' in chain or 'RecvDataThread' in chain or 'PacketData' in chain or 'FrameAssembler' in chain: return 'receive and assembly'
    if 'libavcodec' in chain: return 'decode: kernel/libc below libavcodec'
    if 'paintEvent' in chain or 'QPainter' in chain or 'QBackingStore' in chain or 'QWidget' in chain: return 'paint (Qt)'
    if 'DecodeThread' in chain: return 'player thread, other'
    if 'kernel' in leaf: return 'kernel, other'
    return 'other'
for tid,fr in samples:
    leafs[(fr[0] if fr else '?')[:90]]+=1; stages[stage(fr)]+=1; tids[tid]+=1
tot=sum(stages.values())
for k,v in stages.most_common(): print(f"  {k:52s} {100*v/tot:5.1f} %")
print('samples', tot)
if len(sys.argv)>3:
    for k,v in leafs.most_common(int(sys.argv[3])): print(v,k)
    print(tids.most_common(10))

"""Speed of the Python package against what it wraps, in one run:

- Detector.detect at 1920x1080 against the bare ScdDetect call made through
  ctypes on the same libscd.so, and detectors on 1, 2, 4 threads;
- Analyzer.push at 1920x1080 against ScdAnalysisPush through ctypes on the
  same libscd_analysis.so;
- scdetect.analyze on a file against the scdetect binary on the same file;
- scdetect.analyze_many over 1, 2, 4, ... worker processes on independent files.

    PYTHONPATH=build/release/python python3 bench/python_bench.py build/release

Prints Markdown tables (docs/PERFORMANCE.md, section Python).
"""

import ctypes
import os
import pathlib
import statistics
import subprocess
import sys
import threading
import time

import numpy as np

import scdetect


class ScdResult(ctypes.Structure):
    _fields_ = [("FrameNumber", ctypes.c_int32), ("Probability", ctypes.c_float), ("Duration", ctypes.c_int32)]


def c_detector(library):
    lib = ctypes.CDLL(str(library))
    lib.ScdCreate.restype = ctypes.c_void_p
    lib.ScdDestroy.argtypes = [ctypes.c_void_p]
    lib.ScdDetect.restype = ctypes.c_int32
    lib.ScdDetect.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int64, ctypes.c_int32,
                              ctypes.c_int32, ctypes.POINTER(ScdResult)]
    return lib


def frames_1080p(count=2, padded=False):
    rng = np.random.default_rng(1)
    width = 2048 if padded else 1920
    frames = [rng.integers(0, 256, (1080, width), dtype=np.uint8) for _ in range(count)]
    return [f[:, :1920] for f in frames]


def time_calls(call, frames, calls):
    start = time.perf_counter_ns()
    for k in range(calls):
        call(frames[k % len(frames)], k * 40000)
    return (time.perf_counter_ns() - start) / calls / 1000  # microseconds per call


def detect_table(library, calls=400, rounds=7):
    lib = c_detector(library)
    print("| plane | bare ScdDetect through ctypes (µs) | Detector.detect (µs) | ratio |")
    print("|---|---:|---:|---:|")
    for padded in (False, True):
        frames = frames_1080p(padded=padded)
        pointers = [f.ctypes.data for f in frames]
        stride = frames[0].strides[0]
        handle = ctypes.c_void_p(lib.ScdCreate())
        result = ScdResult()
        out = ctypes.byref(result)
        index = {id(f): p for f, p in zip(frames, pointers)}

        def bare(frame, pts):
            lib.ScdDetect(handle, index[id(frame)], stride, pts, 1920, 1080, out)

        detector = scdetect.Detector()
        wrapped = detector.detect
        bare_times, wrapped_times = [], []
        for _ in range(rounds):  # the two take turns
            bare_times.append(time_calls(bare, frames, calls))
            wrapped_times.append(time_calls(wrapped, frames, calls))
        lib.ScdDestroy(handle)
        detector.close()
        b, w = statistics.median(bare_times), statistics.median(wrapped_times)
        label = "1920x1080 in rows of 2048 (a view)" if padded else "1920x1080 contiguous"
        print(f"| {label} | {b:.1f} | {w:.1f} | {w / b:.3f} |")


class AnalysisOptions(ctypes.Structure):
    _fields_ = [("min_confidence", ctypes.c_float), ("min_scene_frames", ctypes.c_int64),
                ("min_scene_us", ctypes.c_int64), ("flash_check", ctypes.c_int32), ("raw_reports", ctypes.c_int32),
                ("stats", ctypes.c_int32)]


def moving_frames_1080p(count=50):
    # A moving texture with a cut halfway, so that the analysis has grids,
    # profiles and a report to work on.
    rng = np.random.default_rng(2)
    shots = [np.kron(rng.integers(0, 256, (68, 121), dtype=np.uint8), np.ones((16, 16), np.uint8))
             for _ in range(2)]
    return [np.ascontiguousarray(shots[k * 2 // count][:1080, k:k + 1920]) for k in range(count)]


def analyzer_table(library, calls=200, rounds=10):
    lib = ctypes.CDLL(str(library))
    lib.ScdAnalysisCreate.argtypes = [ctypes.POINTER(AnalysisOptions), ctypes.POINTER(ctypes.c_void_p)]
    lib.ScdAnalysisPush.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int64, ctypes.c_int32,
                                    ctypes.c_int32]
    lib.ScdAnalysisEvents.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
    lib.ScdAnalysisEvents.restype = ctypes.c_size_t
    lib.ScdAnalysisDestroy.argtypes = [ctypes.c_void_p]
    options = AnalysisOptions()
    lib.ScdAnalysisDefaultOptions(ctypes.byref(options))
    frames = moving_frames_1080p()
    pointers = {id(f): f.ctypes.data for f in frames}
    handle = ctypes.c_void_p()
    assert lib.ScdAnalysisCreate(ctypes.byref(options), ctypes.byref(handle)) == 0
    first = ctypes.c_void_p()

    def bare(frame, pts):
        lib.ScdAnalysisPush(handle, pointers[id(frame)], 1920, pts, 1920, 1080)
        lib.ScdAnalysisEvents(handle, ctypes.byref(first))

    analyzer = scdetect.Analyzer()
    bare_times, wrapped_times = [], []
    for r in range(rounds):  # the two take turns, each on its own analyser, each first in every other round
        for which in ((0, 1) if r % 2 == 0 else (1, 0)):
            if which == 0:
                bare_times.append(time_calls(bare, frames, calls))
            else:
                wrapped_times.append(time_calls(analyzer.push, frames, calls))
    lib.ScdAnalysisDestroy(handle)
    analyzer.close()
    b, w = statistics.median(bare_times), statistics.median(wrapped_times)
    print("| plane | ScdAnalysisPush + ScdAnalysisEvents through ctypes (µs) | Analyzer.push (µs) | ratio |")
    print("|---|---:|---:|---:|")
    print(f"| 1920x1080 contiguous, moving, one cut per 50 frames | {b:.1f} | {w:.1f} | {w / b:.3f} |")


def threads_table(calls=300):
    print("| threads | frames/s | x one thread |")
    print("|---:|---:|---:|")
    base = None
    for threads in (1, 2, 4):
        frame_sets = [frames_1080p() for _ in range(threads)]
        detectors = [scdetect.Detector() for _ in range(threads)]
        workers = [threading.Thread(target=time_calls, args=(d.detect, f, calls))
                   for d, f in zip(detectors, frame_sets)]
        start = time.perf_counter()
        for t in workers:
            t.start()
        for t in workers:
            t.join()
        rate = threads * calls / (time.perf_counter() - start)
        base = base or rate
        print(f"| {threads} | {rate:.0f} | {rate / base:.2f} |")


def make_clip(path, args):
    if not path.exists():
        path.parent.mkdir(parents=True, exist_ok=True)
        tmp = path.with_name("part-" + path.name)
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *args, str(tmp)], check=True)
        tmp.rename(path)
    return path


def cuts_clip(path, size, seconds, seed):
    shots = [f"testsrc2=size={size}:rate=25:duration={seconds / 3}",
             f"mandelbrot=size={size}:rate=25:start_scale={2 + seed / 10},trim=duration={seconds / 3},setpts=PTS-STARTPTS",
             f"testsrc2=size={size}:rate=25:duration={seconds / 3},hue=h={30 * seed}"]
    graph = ";".join(f"{s}[s{i}]" for i, s in enumerate(shots)) + ";[s0][s1][s2]concat=n=3:v=1,format=yuv420p[out]"
    codec = [] if path.suffix == ".y4m" else ["-c:v", "mpeg4", "-q:v", "3"]
    fmt = ["-f", "yuv4mpegpipe"] if path.suffix == ".y4m" else []
    return make_clip(path, ["-filter_complex", graph, "-map", "[out]", *codec, *fmt])


def analyze_table(tool, data, rounds=11):
    clips = [cuts_clip(data / "py-1080p.mp4", "1920x1080", 12, 0), cuts_clip(data / "py-1080p.y4m", "1920x1080", 8, 0)]
    # The binary's start-up (loading the FFmpeg libraries) is part of its run
    # but not of analyze(): shown apart.
    startup = []
    for _ in range(rounds):
        start = time.perf_counter()
        subprocess.run([tool, "--version"], check=True, stdout=subprocess.DEVNULL)
        startup.append(time.perf_counter() - start)
    s = statistics.median(startup)
    print(f"`scdetect --version` (start-up alone): {s:.3f} s\n")
    print("| input | frames | scdetect -f json (s) | scdetect.analyze (s) | ratio | ratio to the tool less its start-up |")
    print("|---|---:|---:|---:|---:|---:|")
    for clip in clips:
        clip.read_bytes() if clip.stat().st_size < 2 ** 31 else None  # into the page cache
        tool_times, package_times = [], []
        frames = 0
        for _ in range(rounds):
            start = time.perf_counter()
            subprocess.run([tool, "-q", "-f", "json", str(clip)], check=True, stdout=subprocess.DEVNULL)
            tool_times.append(time.perf_counter() - start)
            start = time.perf_counter()
            frames = scdetect.analyze(clip)["frames"]
            package_times.append(time.perf_counter() - start)
        t, p = statistics.median(tool_times), statistics.median(package_times)
        print(f"| {clip.name} | {frames} | {t:.3f} | {p:.3f} | {p / t:.3f} | {p / (t - s):.3f} |")


def clip_1080p(path, seconds, hue):
    third = seconds / 3
    graph = (f"testsrc2=size=1920x1080:rate=25:duration={third}[a];"
             f"smptehdbars=size=1920x1080:rate=25:duration={third}[b];"
             f"testsrc2=size=1920x1080:rate=25:duration={third},hue=h={hue}[c];"
             f"[a][b][c]concat=n=3:v=1,format=yuv420p[out]")
    codec = ["-f", "yuv4mpegpipe"] if path.suffix == ".y4m" else ["-c:v", "mpeg4", "-q:v", "3"]
    return make_clip(path, ["-filter_complex", graph, "-map", "[out]", *codec])


def many_table(data, suffix, seconds, distinct, tasks, max_workers=8):
    # Distinct 1080p clips, each given several times: every task reads and
    # analyses its file on its own.
    clips = [clip_1080p(data / f"py-many-{i}{suffix}", seconds, 40 * i + 20) for i in range(distinct)]
    paths = [clips[k % distinct] for k in range(tasks)]
    for clip in clips:
        scdetect.analyze(clip)  # into the page cache
    one = time.perf_counter()
    frames = scdetect.analyze(paths[0])["frames"]
    one = time.perf_counter() - one
    print(f"{tasks} tasks over {distinct} files of {frames} frames ({suffix}); one file in this process: "
          f"{one:.3f} s.\n")
    print(f"| worker processes | {tasks} files (s) | files/s | speed-up | speed-up / workers |")
    print("|---:|---:|---:|---:|---:|")
    base = None
    workers = 1
    while workers <= max_workers:
        start = time.perf_counter()
        results = scdetect.analyze_many(paths, workers=workers)
        seconds_taken = time.perf_counter() - start
        assert all(r["error"] is None for r in results)
        base = base or seconds_taken
        print(f"| {workers} | {seconds_taken:.2f} | {tasks / seconds_taken:.2f} | {base / seconds_taken:.2f} | "
              f"{base / seconds_taken / workers:.2f} |")
        workers *= 2


if __name__ == "__main__":
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/release")
    data = build / "bench-data"
    which = sys.argv[2:] or ["detect", "analyzer", "threads", "analyze", "many"]
    print(f"CPU: {os.cpu_count()} logical, load average {os.getloadavg()[0]:.1f} at the start")
    if "detect" in which:
        print("\n### Detector.detect against the bare C call\n")
        detect_table(build / "src" / "libscd.so.1")
    if "analyzer" in which:
        print("\n### Analyzer.push against the bare C call\n")
        analyzer_table(build / "analysis" / "libscd_analysis.so.1")
    if "threads" in which:
        print("\n### Detectors on threads (1920x1080, the GIL released)\n")
        threads_table()
    if "analyze" in which:
        print("\n### scdetect.analyze against the tool\n")
        analyze_table(build / "cli" / "scdetect", data)
    if "many" in which:
        print("\n### scdetect.analyze_many on worker processes: Y4M files, one thread per task\n")
        many_table(data, ".y4m", 10, 2, 32)
        print("\n### scdetect.analyze_many on worker processes: MPEG-4 files, decoded on all cores per task\n")
        many_table(data, ".mp4", 24, 4, 16)

"""Scene-change detection: the cuts between shots in a stream of video frames.

- Detector: the library's detector, one 8-bit plane per frame (a numpy
  array or any object with the buffer protocol, read in place).
- Analyzer: the scene analysis on top of it: one Event per transition (cut,
  fade, dissolve), flashes told apart.
- analyze(): the scdetect tool's analysis of one input file, run in this
  process, returned as the object the tool prints with --format json.
- analyze_many(): many inputs, over a local process pool or the workers of
  a dask.distributed Client.
"""

from __future__ import annotations

import collections
import functools
import json
import multiprocessing
import multiprocessing.connection
import numbers
import os
import re
from fractions import Fraction
from typing import Any, Callable, Iterable, List, Mapping, Optional, Tuple, TypedDict, Union

from . import _scdetect
from ._scdetect import Cut, Detector, Event, FrameStats, __version__, default_options, run_tool

__all__ = [
    "Analyzer",
    "Cut",
    "CutRecord",
    "Detector",
    "Event",
    "FrameStats",
    "Report",
    "SceneRecord",
    "analyze",
    "analyze_many",
    "default_options",
    "tool_arguments",
]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Progress = Callable[[int, Optional[int]], Any]
# A minimum scene length as the tool takes it: frames (15, "15") or seconds ("0.6s").
SceneLength = Union[int, str]


class CutRecord(TypedDict):
    """A boundary (cut, fade, dissolve) or a flash in analyze()'s result, as in the tool's JSON."""

    number: int
    kind: str
    frame: int
    time: float
    timecode: str
    smpte: Optional[str]
    first_frame: int
    last_frame: int
    confidence: float
    duration: Optional[int]
    grid_frame: Optional[int]


class SceneRecord(TypedDict):
    """A scene in analyze()'s result, as in the tool's JSON."""

    number: int
    first_frame: int
    last_frame: int
    frames: int
    start: float
    start_timecode: str
    end: float
    end_timecode: str
    start_smpte: Optional[str]
    end_smpte: Optional[str]


class _ReportFields(TypedDict):
    input: str
    width: Optional[int]
    height: Optional[int]
    cuts: List[CutRecord]
    flashes: List[CutRecord]
    scenes: List[SceneRecord]
    frames: int
    error: Optional[str]


class Report(_ReportFields, total=False):
    """What analyze() returns for one input: the tool's JSON object for it.

    input_bytes is there only when the input's name is not UTF-8 (its bytes
    in base64; input then shows them escaped).
    """

    input_bytes: str


def _scene_length(value: SceneLength) -> Tuple[Optional[int], Optional[int]]:
    """(frames, microseconds) of a minimum scene length as the tool reads it."""
    if isinstance(value, numbers.Integral) and not isinstance(value, bool):
        return int(value), None
    if isinstance(value, str):
        seconds = value.endswith("s")
        number = value[:-1] if seconds else value
        if re.fullmatch(r"[0-9]+(\.[0-9]+)?", number):
            exact = Fraction(number)
            if seconds:
                return None, int(exact * 1000000 + Fraction(1, 2))  # halves up, as the tool rounds
            if exact.denominator == 1:
                return int(exact), None
        raise ValueError(f"min_scene_len: invalid scene length {value!r} (expected frames, e.g. 15, or seconds, "
                         "e.g. '0.6s')")
    raise TypeError(f"min_scene_len: {type(value).__name__} is not a scene length (frames as an int, or a string "
                    "such as '15' or '0.6s')")


class Analyzer(_scdetect.Analyzer):
    """Scene analysis of one stream of frames.

    Turns the detector's reports, and cheap statistics of the recent frames,
    into one Event per transition (cut, fade, dissolve) and tells flashes
    apart. The options are the tool's; those not given take the library's
    defaults (default_options()):

    min_confidence: detector reports below this confidence are not boundaries.
    min_scene_len: a boundary closer than this to the previous one (or to the
        first frame) is dropped: frames (15 or "15") or seconds ("0.6s"); 0
        for no minimum. min_scene_frames and min_scene_us are its old
        spellings, in frames and microseconds.
    raw_reports: exactly the detector's reports, each a cut (the options
        above are ignored).
    flash_check: tell single bright or dark frames from cuts through one frame.
    stats: keep a FrameStats row per frame, collected with take_stats().

    Bad values raise ValueError with the library's message, values of the
    wrong type TypeError. Threads take turns on one analyser; the GIL is
    released while a frame is analysed.
    """

    def __init__(
        self,
        *,
        min_confidence: Optional[float] = None,
        min_scene_len: Optional[SceneLength] = None,
        raw_reports: Optional[bool] = None,
        flash_check: Optional[bool] = None,
        stats: bool = False,
        min_scene_frames: Optional[int] = None,
        min_scene_us: Optional[int] = None,
    ) -> None:
        if min_scene_len is not None:
            if min_scene_frames is not None or min_scene_us is not None:
                raise TypeError("give min_scene_len or its old spellings min_scene_frames, min_scene_us, not both")
            min_scene_frames, min_scene_us = _scene_length(min_scene_len)
        super().__init__(min_confidence=min_confidence, min_scene_frames=min_scene_frames,
                         min_scene_us=min_scene_us, flash_check=flash_check, raw_reports=raw_reports, stats=stats)

    def __enter__(self) -> "Analyzer":
        return self

# Options that analyze() sets itself: one input, its JSON report, in memory.
_FIXED_OPTIONS = {"format", "output", "jobs", "quiet", "help", "version"}
_EXIT_USAGE = 2


def _tool_spelling(name: str, value: Any) -> Tuple[str, Any]:
    """Analyzer's old spellings of the scene length as the tool's option."""
    if value is None or isinstance(value, bool) or not isinstance(value, numbers.Integral):
        return name, value
    if name == "min_scene_frames":
        return "min_scene_len", value
    if name == "min_scene_us":
        sign = "-" if value < 0 else ""
        return "min_scene_len", f"{sign}{abs(value) // 1000000}.{abs(value) % 1000000:06d}s"
    return name, value


def tool_arguments(options: Mapping[str, Any]) -> List[bytes]:
    """The scdetect options for keyword arguments, as analyze() passes them.

    min_confidence=0.2 gives ``--min-confidence=0.2``; True gives the bare
    flag (raw_reports=True: ``--raw-reports``); False and None leave the
    option out. Values are numbers, strings or paths. Analyzer's old
    spellings of the scene length work too: min_scene_frames=15 gives
    ``--min-scene-len=15``, min_scene_us=600000 ``--min-scene-len=0.600000s``.
    """
    args = []
    for given, given_value in options.items():
        name, value = _tool_spelling(given, given_value)
        if not re.fullmatch(r"[a-z][a-z0-9_]*", name):
            raise TypeError(f"{name!r} is not an option name")
        if name in _FIXED_OPTIONS:
            raise TypeError(f"{name!r} is set by the package itself")
        flag = "--" + name.replace("_", "-")
        if value is None or value is False:
            continue
        if value is True:
            args.append(os.fsencode(flag))
        elif isinstance(value, (str, bytes, os.PathLike)):
            args.append(os.fsencode(flag) + b"=" + os.fsencode(value))
        elif isinstance(value, numbers.Real):
            args.append(os.fsencode(flag) + b"=" + str(value).encode())
        else:
            raise TypeError(f"{name}: {type(value).__name__} is not an option value")
    return args


def analyze(path: PathLike, *, progress: Optional[Progress] = None, **options: Any) -> Report:
    """Analyses one input as the scdetect tool does, in this process.

    path: a video file FFmpeg reads, a YUV4MPEG2 file (or "-" for standard
        input), or raw gray frames with raw="WIDTHxHEIGHT" and fps="25".
    progress: called as progress(frames_done, total_frames) a few times a
        second, from another thread (total None while unknown), and once at
        the end with both the frames read; the GIL is held only during the
        call.
    options: the tool's options by name, underscores for dashes, e.g.
        raw_reports=True, thumbnails="dir", min_confidence=0.2, min_scene_len="0.6s".

    Called from the main thread, the run checks for signals every 16 frames:
    KeyboardInterrupt (or what a signal handler raises) stops it and is raised.

    Returns the object the tool prints for the input with --format json
    (same keys and values; typed as Report); an input that cannot be read comes back with its
    "error" set, as in the tool's report. Raises ValueError for options the
    tool refuses, TypeError for values that are no option, OSError when the
    run fails before it reads the input (e.g. the thumbnail folder).
    """
    args = tool_arguments(options) + [b"--format=json", b"--quiet", b"--", os.fsencode(path)]
    status, output, messages = run_tool(args, progress)
    if status == _EXIT_USAGE:
        raise ValueError(messages.strip())
    if not output:
        raise OSError(messages.strip())
    result: Report = json.loads(output)[0]
    return result


def _analyze_or_report(path: PathLike, options: Mapping[str, Any]) -> Report:
    try:
        return analyze(path, **options)
    except Exception as error:  # the batch goes on; the input says why
        return _failed(path, error)


def _failed(path: PathLike, error: BaseException) -> Report:
    # Shaped as the tool's report of an input it could not open.
    return {"input": os.fsdecode(path), "width": None, "height": None, "cuts": [], "flashes": [], "scenes": [],
            "frames": 0, "error": f"{type(error).__name__}: {error}"}


def analyze_many(
    paths: Iterable[PathLike],
    client: Any = None,
    *,
    workers: Optional[int] = None,
    **options: Any,
) -> List[Report]:
    """Analyses each input as analyze() does, in parallel; results in input order.

    client: a dask.distributed Client; one task per input, spread over its
        workers. Without one, a local pool of worker processes (workers,
        default the number of CPUs).
    options: as for analyze(), the same for every input.

    An input that fails comes back as its Report with "error" set, never as
    an exception: the tool's own report for inputs it cannot read, otherwise
    one shaped as the report of an input that could not be opened, with
    "error": "ExceptionName: message" (bad options, a worker that died).

    Scripts that use the local pool or a LocalCluster must start from an
    ``if __name__ == "__main__":`` block: the workers import the main module.
    """
    paths = list(paths)
    task = functools.partial(_analyze_or_report, options=options)
    if client is not None:
        futures = client.map(task, paths, pure=False)
        return [_outcome(path, future.result) for path, future in zip(paths, futures)]
    if not paths:
        return []
    count = min(workers or os.cpu_count() or 1, len(paths))
    return _run_in_processes(paths, options, count)


def _worker_loop(connection: Any, task: Callable[[PathLike, Mapping[str, Any]], Report]) -> None:
    """A worker process: analyses the inputs it is sent, one at a time, until
    it is sent None. For each it says first that it took it, then sends its
    result."""
    while True:
        job = connection.recv()
        if job is None:
            return
        connection.send(_STARTED)
        connection.send(task(*job))


_STARTED = "started"

# What a worker process does with each input; tests replace it to make a
# worker die.
_worker_task = _analyze_or_report


def _run_in_processes(paths: List[PathLike], options: Mapping[str, Any], count: int) -> List[Report]:
    """Runs the inputs on `count` worker processes, each given one input at a
    time. A worker that dies fails the input it had taken and nothing else;
    one that dies before taking its input (between inputs) fails none, and
    the input goes to the next worker. A new worker takes the dead one's
    place."""
    context = multiprocessing.get_context("forkserver")
    context.set_forkserver_preload([__name__])
    results: List[Optional[Report]] = [None] * len(paths)
    waiting = collections.deque(range(len(paths)))
    retried = set()  # inputs whose worker died before taking them
    busy = {}  # a worker's end of its pipe: [process, index of its input, whether it took it]

    def give(connection: Any, process: Any) -> None:
        if not waiting:
            try:
                connection.send(None)
            except OSError:
                pass
            connection.close()
            process.join()
            return
        i = waiting.popleft()
        busy[connection] = [process, i, False]
        try:
            connection.send((paths[i], options))
        except OSError:
            pass  # it died: told by its pipe's end

    def start() -> None:
        ours, theirs = context.Pipe()
        process = context.Process(target=_worker_loop, args=(theirs, _worker_task), daemon=True)
        process.start()
        theirs.close()  # the worker holds the only other end now
        give(ours, process)

    try:
        for _ in range(count):
            start()
        while busy:
            # Ready when the worker took its input or sent its result, or
            # when it died (its end of the pipe closed with it).
            ready: List[Any] = multiprocessing.connection.wait(list(busy))  # our pipes' ends
            for connection in ready:
                process, i, took = busy[connection]
                try:
                    message = connection.recv()
                except (EOFError, OSError):
                    del busy[connection]
                    connection.close()
                    process.join()
                    if took or i in retried:
                        results[i] = _failed(paths[i], _worker_died(process.exitcode))
                    else:
                        retried.add(i)
                        waiting.appendleft(i)
                    if waiting:
                        start()
                    continue
                if message == _STARTED and not took:
                    busy[connection][2] = True
                    continue
                del busy[connection]
                results[i] = message
                give(connection, process)
        return results  # type: ignore[return-value]
    finally:
        for connection, (process, _, _) in busy.items():
            process.kill()
            process.join()
            connection.close()


def _worker_died(exitcode: Optional[int]) -> ChildProcessError:
    how = f"killed by signal {-exitcode}" if exitcode is not None and exitcode < 0 else f"exit status {exitcode}"
    return ChildProcessError(f"the worker process analysing it died ({how})")


def _outcome(path: PathLike, result: Callable[[], Report]) -> Report:
    try:
        return result()
    except Exception as error:
        return _failed(path, error)

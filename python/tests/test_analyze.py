"""scdetect.analyze and analyze_many: the tool's own analysis in-process,
equal to what the binary prints with --format json; python3 -m scdetect."""

import json
import os
import re
import signal
import subprocess
import sys

import pytest

import scdetect
from conftest import SAMPLE, WORK, make_clip, run_tool_binary, tool_json


def raw_gray():
    return make_clip("sample_luma.gray", f"-i {SAMPLE} -vf extractplanes=y -f rawvideo")


CASES = [
    # clip, keyword options, the same as tool options
    ("sample", {}, []),
    ("sample", {"keep_flashes": True}, ["--keep-flashes"]),
    ("rate30", {}, []),
    ("rate24_y4m", {}, []),
    ("rate24_y4m", {"raw_reports": True, "raw": None}, ["--raw-reports"]),
    ("sample", {"min_confidence": 0.7}, ["--min-confidence", "0.7"]),
    ("sample", {"min_scene_len": "3.1s"}, ["--min-scene-len", "3.1s"]),
    ("rate30", {"min_scene_len": 70, "min_confidence": -1}, ["--min-scene-len", "70", "--min-confidence", "-1"]),
    # Analyzer's old spellings of the scene length.
    ("sample", {"min_scene_frames": 80}, ["--min-scene-len", "80"]),
    ("sample", {"min_scene_us": 3100000}, ["--min-scene-len", "3.1s"]),
    ("missing", {}, []),
    ("garbage", {}, []),
]


@pytest.mark.parametrize("clip,options,flags", CASES, ids=[f"{c[0]}{c[2]}" for c in CASES])
def test_analyze_equals_the_tools_json(clips, clip, options, flags):
    path = clips[clip]
    status, report = tool_json(*flags, path)
    result = scdetect.analyze(path, **options)
    assert result == report[0]
    assert (result["error"] is None) == (status == 0)


def test_raw_frames_with_their_size_and_rate(clips):
    path = raw_gray()
    _, report = tool_json("--raw", "320x180", "--fps", "30000/1001", path)
    result = scdetect.analyze(path, raw="320x180", fps="30000/1001")
    assert result == report[0]
    assert result["frames"] == 300 and result["error"] is None


def test_thumbnails_as_the_tool_writes_them(clips, tmp_path):
    by_tool, by_package = tmp_path / "tool", tmp_path / "package"
    _, report = tool_json("--thumbnails", by_tool, clips["sample"])
    assert scdetect.analyze(clips["sample"], thumbnails=by_package) == report[0]
    names = sorted(p.name for p in by_tool.iterdir())
    assert names == sorted(p.name for p in by_package.iterdir()) and len(names) == 4
    for name in names:
        assert (by_tool / name).read_bytes() == (by_package / name).read_bytes()


def test_stats_file_as_the_tool_writes_it(clips, tmp_path):
    _, report = tool_json("--stats", tmp_path / "tool.csv", clips["sample"])
    assert scdetect.analyze(clips["sample"], stats=tmp_path / "package.csv") == report[0]
    rows = (tmp_path / "tool.csv").read_text()
    assert rows == (tmp_path / "package.csv").read_text() and rows.count("\n") == 301


@pytest.mark.parametrize("options,error,message", [
    ({"no_such_option": 1}, ValueError, "no-such-option"),
    ({"fps": "25"}, ValueError, "--fps applies only to --raw"),
    ({"min_scene_len": "1.5"}, ValueError, "--min-scene-len"),
    ({"min_confidence": "high"}, ValueError, "--min-confidence"),
    ({"raw": "0x0", "fps": "25"}, ValueError, "--raw"),
    ({"raw": "320x180"}, ValueError, "--raw needs --fps"),
    ({"format": "csv"}, TypeError, "set by the package"),
    ({"output": "x.json"}, TypeError, "set by the package"),
    ({"jobs": 2}, TypeError, "set by the package"),
    ({"raw": [320, 180]}, TypeError, "not an option value"),
    ({"Keep-Flashes": True}, TypeError, "not an option name"),
    ({"thumbnails": "dir\0name"}, ValueError, "null byte"),
])
def test_options_the_tool_refuses(clips, options, error, message):
    with pytest.raises(error, match=message):
        scdetect.analyze(clips["sample"], **options)


def test_numpy_numbers_as_option_values(clips):
    import numpy as np

    assert scdetect.analyze(clips["sample"], min_confidence=np.float32(0.75), min_scene_len=np.int64(80)) == \
        tool_json("--min-confidence", "0.75", "--min-scene-len", "80", clips["sample"])[1][0]


def test_paths_with_a_null_byte_are_refused(clips):
    with pytest.raises(ValueError, match="null byte"):
        scdetect.analyze(str(clips["sample"]) + "\0.txt")


def test_thumbnail_folder_that_cannot_be_made(clips, tmp_path):
    blocker = tmp_path / "file"
    blocker.write_text("")
    with pytest.raises(OSError, match="file"):
        scdetect.analyze(clips["sample"], thumbnails=blocker / "sub")


@pytest.mark.parametrize("clip", ["sample", "rate24_y4m"])
def test_progress_ends_with_every_frame_done(clips, clip):
    calls = []
    result = scdetect.analyze(clips[clip], progress=lambda done, total: calls.append((done, total)))
    assert calls[-1] == (result["frames"], result["frames"])
    assert [done for done, _ in calls] == sorted(done for done, _ in calls)


@pytest.mark.parametrize("options", [{"duration": 2}, {"start": 4}, {"end": "150f"}])
def test_progress_ends_at_the_total_also_for_a_range(clips, options):
    # The length of a range is not known beforehand; the last call gives it.
    calls = []
    result = scdetect.analyze(clips["sample"], progress=lambda done, total: calls.append((done, total)), **options)
    assert calls[-1] == (result["frames"], result["frames"]) and result["frames"] > 0


def test_progress_callback_errors_are_raised_after_the_run(clips):
    def fail(done, total):
        raise KeyError("from the callback")

    with pytest.raises(KeyError, match="from the callback"):
        scdetect.analyze(clips["sample"], progress=fail)


def test_analyze_on_several_threads_at_once(clips):
    # The tool's code is re-entrant: each run has its own options and output.
    import threading

    jobs = [(clips[name], options) for name in ("sample", "rate30", "rate24_y4m")
            for options in ({}, {"min_confidence": 0.9}, {"raw_reports": True})]
    expected = [scdetect.analyze(path, **options) for path, options in jobs]
    results = [None] * len(jobs)

    def work(i):
        results[i] = scdetect.analyze(jobs[i][0], **jobs[i][1])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == expected


# Feeds a FIFO in small pieces and, after each, sends the reading process a
# signal: most of them arrive while the reader waits for the next piece.
FIFO_WRITER = """
import os, signal, sys
source, fifo, reader = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(source, "rb").read()
with open(fifo, "wb", buffering=0) as out:
    for at in range(0, len(data), 4096):
        out.write(data[at:at + 4096])
        os.kill(reader, signal.SIGUSR1)
"""


@pytest.mark.parametrize("kind", ["y4m", "raw"])
def test_caught_signals_do_not_cut_a_fifo_short(clips, tmp_path, kind):
    # Python installs its handlers without SA_RESTART, so a signal caught
    # while the tool waits on the pipe interrupts the read.
    if kind == "y4m":
        source, options = clips["rate24_y4m"], {}
    else:
        source, options = raw_gray(), {"raw": "320x180", "fps": "30000/1001"}
    expected = scdetect.analyze(source, **options)
    assert expected["error"] is None
    fifo = tmp_path / "frames"
    os.mkfifo(fifo)
    caught = []
    previous = signal.signal(signal.SIGUSR1, lambda *_: caught.append(1))
    try:
        writer = subprocess.Popen([sys.executable, "-c", FIFO_WRITER, str(source), str(fifo), str(os.getpid())])
        result = scdetect.analyze(fifo, **options)
        written = writer.wait()
    finally:
        signal.signal(signal.SIGUSR1, previous)
    assert caught
    assert {**result, "input": None} == {**expected, "input": None}
    assert written == 0


def test_keyboard_interrupt_stops_the_run_within_a_few_frames(tmp_path):
    # The test writes the frames itself, so it knows how far the run can
    # have got: SIGINT comes after frame 40 of 400, and the run must stop
    # reading soon after (it checks for signals every 16 frames; the pipe
    # and the reader's buffer hold one frame more).
    import threading

    frame = bytes(range(256)) * (320 * 180 // 256)
    fifo = tmp_path / "frames"
    os.mkfifo(fifo)
    after_signal = []

    def write():
        try:
            with open(fifo, "wb", buffering=0) as out:
                for k in range(400):
                    out.write(frame)
                    if k == 40:
                        signal.raise_signal(signal.SIGINT)
                    elif k > 40:
                        after_signal.append(k)
        except BrokenPipeError:
            pass

    writer = threading.Thread(target=write)
    writer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            scdetect.analyze(fifo, raw="320x180", fps="25")
    finally:
        writer.join()
    assert len(after_signal) <= 2 * 16


def batch(clips):
    return [clips[name] for name in ("rate24_y4m", "missing", "sample", "garbage", "rate30", "sample")]


def test_analyze_many_in_a_local_pool_is_the_sequential_result(clips):
    paths = batch(clips)
    sequential = [scdetect.analyze(p) for p in paths]
    assert scdetect.analyze_many(paths, workers=2) == sequential
    assert [r["error"] is None for r in sequential] == [True, False, True, False, True, True]
    assert scdetect.analyze_many([]) == []


def test_analyze_many_takes_the_same_option_names(clips):
    tool_name = scdetect.analyze(clips["sample"], min_scene_len=80)
    assert scdetect.analyze_many([clips["sample"]], workers=1, min_scene_frames=80) == [tool_name]
    assert [c["frame"] for c in tool_name["cuts"]] == [151]  # 75 and 225 end scenes shorter than 80


def test_analyze_many_reports_errors_per_input(clips):
    paths = [clips["sample"], clips["missing"]]
    results = scdetect.analyze_many(paths, workers=2, no_such_option=1)
    assert [r["input"] for r in results] == [os.fspath(p) for p in paths]
    assert all(r["error"].startswith("ValueError: ") and "no-such-option" in r["error"] for r in results)


def dying_task(path, options):
    """Stands in for what a worker process does with an input: dies on the
    rate30 clip."""
    if os.fspath(path).endswith("rate30.mp4"):
        if options.get("how") == "signal":
            os.kill(os.getpid(), signal.SIGKILL)
        os._exit(3)
    return scdetect.analyze(path)


@pytest.mark.parametrize("how,why", [("exit", "exit status 3"), ("signal", "killed by signal 9")])
def test_a_worker_that_dies_fails_only_its_own_input(clips, monkeypatch, how, why):
    paths = batch(clips)
    sequential = [scdetect.analyze(p) for p in paths]
    monkeypatch.setattr(scdetect, "_worker_task", dying_task)
    results = scdetect.analyze_many(paths, workers=2, how=how)
    died = paths.index(clips["rate30"])
    assert results[died] == {"input": os.fspath(clips["rate30"]), "width": None, "height": None, "cuts": [],
                             "flashes": [], "scenes": [], "frames": 0,
                             "error": f"ChildProcessError: the worker process analysing it died ({why})"}
    assert results[:died] + results[died + 1:] == sequential[:died] + sequential[died + 1:]


def loop_that_dies_after_rate30(connection, task):
    """Stands in for a worker's loop: sends the rate30 clip's result, then
    dies before taking another input."""
    while True:
        job = connection.recv()
        if job is None:
            return
        connection.send(scdetect._STARTED)
        connection.send(task(*job))
        if os.fspath(job[0]).endswith("rate30.mp4"):
            os._exit(3)


def test_a_worker_that_dies_between_inputs_fails_none(clips, monkeypatch):
    paths = batch(clips)
    sequential = [scdetect.analyze(p) for p in paths]
    monkeypatch.setattr(scdetect, "_worker_loop", loop_that_dies_after_rate30)
    # One worker: the input after rate30 is given to the dead one, and must
    # go to its successor instead of being blamed.
    assert scdetect.analyze_many(paths, workers=1) == sequential


@pytest.fixture(scope="module")
def dask_client():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        yield client


def test_analyze_many_on_a_dask_cluster_is_the_sequential_result(clips, dask_client):
    paths = batch(clips)
    sequential = [scdetect.analyze(p) for p in paths]
    assert scdetect.analyze_many(paths, dask_client) == sequential
    assert scdetect.analyze_many(paths, dask_client, keep_flashes=True) == [
        scdetect.analyze(p, keep_flashes=True) for p in paths]


def run_module(*args):
    env = dict(os.environ)
    r = subprocess.run([sys.executable, "-m", "scdetect", *map(str, args)], capture_output=True, text=True,
                       env=env, stdin=subprocess.DEVNULL)
    return r.returncode, r.stdout, r.stderr


@pytest.mark.parametrize("jobs", ["1", "2"])
def test_module_command_prints_the_tools_json(clips, jobs):
    paths = [clips["sample"], clips["rate24_y4m"]]
    options = ["--min-confidence", "0.7", "--min-scene-len", "0.5s"]
    status, out, err = run_module("-j", jobs, *options, *paths)
    assert status == 0, err
    assert json.loads(out) == tool_json(*options, *paths)[1]
    status, out, err = run_module("-j", jobs, "--keep-flashes", *paths)
    assert json.loads(out) == tool_json("--raw-reports", *paths)[1]


def test_module_command_exit_status_and_messages(clips, tmp_path):
    status, out, err = run_module(clips["missing"], "-o", tmp_path / "report.json")
    assert status == 1 and out == ""
    report = json.loads((tmp_path / "report.json").read_text())
    assert report == tool_json(clips["missing"])[1]
    assert f"scdetect: {clips['missing']}: " in err
    status, _, err = run_module("--fps", "25", clips["sample"])
    assert status == 2 and "--fps applies only to --raw" in err
    status, _, _ = run_module()
    assert status == 2


def test_module_command_on_a_dask_scheduler(clips, dask_client):
    paths = [clips["sample"], clips["missing"], clips["rate30"]]
    status, out, err = run_module("--scheduler", dask_client.scheduler.address, "--min-confidence", "0.7", *paths)
    assert status == 1 and f"scdetect: {clips['missing']}: " in err
    assert json.loads(out) == tool_json("--min-confidence", "0.7", *paths)[1]


def refused_confidences():
    table = SAMPLE.parents[1] / "tests" / "data" / "option_checks.txt"
    for line in table.read_text().splitlines():
        if line.startswith("min_confidence"):
            _, value, verdict = line.split(None, 2)
            if verdict != "ok":
                yield float(value), verdict


@pytest.mark.parametrize("value,verdict", list(refused_confidences()))
def test_refused_options_get_the_librarys_message(value, verdict):
    # The tool's check is the library's, as Analyzer's is (test_analyzer.py).
    with pytest.raises(ValueError, match=re.escape(f"--min-confidence: {verdict} ")):
        scdetect.analyze(SAMPLE, min_confidence=value)

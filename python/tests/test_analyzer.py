"""scdetect.Analyzer: the scene analysis through numpy frames, its options
and defaults, and the same argument checks as Detector."""

import math
import pathlib
import pickle

import numpy as np
import pytest

import scdetect
from conftest import SAMPLE, make_clip, tool_json

CUTS, FLASH, FRAMES = (40, 90), 60, 130


def texture(seed):
    blocks = np.random.default_rng(seed).integers(0, 256, (12, 20)).astype(np.uint8)
    return np.kron(blocks, np.ones((8, 8), np.uint8))  # 96x160


SHOTS = [texture(seed) for seed in (1, 2, 3)]


def frame(k):
    """Three moving shots cut at CUTS, with one bright frame at FLASH."""
    shot = sum(k >= c for c in CUTS)
    f = np.roll(SHOTS[shot], k, axis=1)
    if k == FLASH:
        f = np.clip(f.astype(int) + 120, 0, 255).astype(np.uint8)
    return f


def padded(k):
    # The same frame inside wider rows, read in place.
    big = np.full((96, 192), k % 256, np.uint8)
    big[:, :160] = frame(k)
    return big[:, :160]


def analyse(analyzer, frames=FRAMES, make=frame):
    events = []
    for k in range(frames):
        events += analyzer.push(make(k), k * 40000)
    return events + analyzer.finish()


def test_cuts_and_the_flash_told_apart():
    with scdetect.Analyzer() as analyzer:
        events = analyse(analyzer)
    assert [(e.kind, e.frame) for e in events] == [("cut", 40), ("flash", FLASH + 1), ("cut", 90)]
    assert [(e.first_frame, e.last_frame) for e in (events[0], events[2])] == [(40, 40), (90, 90)]
    assert events[1].first_frame == FLASH and not events[1].is_boundary
    assert all(e.time_us == e.frame * 40000 and e.time == e.frame * 0.04 for e in events)


def test_raw_reports_are_the_detectors_reports():
    with scdetect.Analyzer(raw_reports=True) as analyzer, scdetect.Detector() as detector:
        events = analyse(analyzer)
        cuts = [c for c in (detector.detect(frame(k), k * 40000) for k in range(FRAMES)) if c]
    assert len(cuts) == 3
    assert [(e.kind, e.frame, e.confidence, e.duration, e.grid_frame) for e in events] == [
        ("cut", c.index, c.probability, c.duration, c.frame_number) for c in cuts]


def test_strided_frames_give_the_same_events():
    with scdetect.Analyzer() as a, scdetect.Analyzer() as b:
        assert analyse(a) == analyse(b, make=padded)


def test_defaults_are_the_librarys():
    defaults = scdetect.default_options()
    assert set(defaults) == {"min_confidence", "min_scene_frames", "min_scene_us", "flash_check", "raw_reports"}
    with scdetect.Analyzer() as implicit, scdetect.Analyzer(**defaults) as explicit:
        assert analyse(implicit) == analyse(explicit)


@pytest.mark.parametrize("options,frames", [
    ({"min_confidence": 0.945}, [40, "flash"]),  # the cut at 90 has confidence 0.9448
    ({"min_confidence": 2.0}, ["flash"]),
    ({"min_scene_frames": 41}, ["flash", 90]),  # 40 is too close to the first frame
    ({"min_scene_us": 40 * 40000 + 1}, ["flash", 90]),
    ({"min_scene_frames": 40}, [40, "flash", 90]),
])
def test_options(options, frames):
    with scdetect.Analyzer(**options) as analyzer:
        assert ["flash" if e.kind == "flash" else e.frame for e in analyse(analyzer)] == frames


def test_without_the_flash_check_the_flash_is_a_boundary():
    with scdetect.Analyzer(flash_check=False) as analyzer:
        events = analyse(analyzer)
    assert all(e.is_boundary for e in events) and len(events) == 3
    assert events[1].first_frame <= FLASH <= events[1].last_frame
    # Scenes of at least 25 frames drop the boundary at the flash, 20 frames after the cut.
    with scdetect.Analyzer(flash_check=False, min_scene_frames=25) as analyzer:
        assert [e.frame for e in analyse(analyzer)] == [40, 90]
    with scdetect.Analyzer(flash_check=False, min_scene_frames=41) as analyzer:
        assert [e.frame for e in analyse(analyzer)] == [events[1].frame]


@pytest.mark.parametrize("options,error", [
    ({"min_scene_len": "1.5"}, ValueError),  # frames are whole
    ({"min_scene_len": "-3"}, ValueError),
    ({"min_scene_len": "s"}, ValueError),
    ({"min_scene_len": 1.5}, TypeError),
    ({"min_scene_len": 10, "min_scene_frames": 10}, TypeError),
    ({"min_scene_frames": -1}, ValueError),
    ({"min_scene_us": -1}, ValueError),
    ({"min_confidence": math.nan}, ValueError),
    ({"min_confidence": "high"}, TypeError),
    ({"min_scene_frames": 2.5}, TypeError),
    ({"no_such_option": 1}, TypeError),
])
def test_bad_options(options, error):
    with pytest.raises(error):
        scdetect.Analyzer(**options)


@pytest.mark.parametrize("plane,pts_us,error", [
    (None, 0, TypeError),
    (np.zeros((96, 160), np.float32), 0, TypeError),
    (np.zeros((96, 320), np.uint8)[:, ::2], 0, ValueError),
    (np.zeros((96, 160), np.uint8)[::-1], 0, ValueError),
    (np.zeros(160, np.uint8), 0, ValueError),
    (np.zeros((96, 160), np.uint8), 0.5, TypeError),
])
def test_bad_frames_leave_the_analysis_as_it_was(plane, pts_us, error):
    with scdetect.Analyzer() as clean, scdetect.Analyzer() as interrupted:
        expected = analyse(clean)
        events = []
        for k in range(FRAMES):
            with pytest.raises(error):
                interrupted.push(plane, pts_us)
            assert interrupted.frames == k
            events += interrupted.push(frame(k), k * 40000)
        assert events + interrupted.finish() == expected


def test_stats_rows_say_why():
    with scdetect.Analyzer(stats=True) as analyzer:
        analyse(analyzer)
        rows = analyzer.take_stats()
        assert analyzer.take_stats() == []
    assert [r.frame for r in rows] == list(range(FRAMES))
    decided = {r.frame: (r.decision, r.event) for r in rows if r.decision or r.event}
    assert decided == {40: ("boundary", "cut"), 61: ("flash", "flash"), 90: ("boundary", "cut")}
    assert all(r.report for r in rows if r.frame in decided)
    assert [r.frame for r in rows if r.report] == sorted(decided)
    assert all(not r.uniform and r.contrast > 10 for r in rows)
    # The cell means' distribution steps into and out of the flash (60); the
    # shots' random blocks share one distribution, so elsewhere it barely moves.
    steps = sorted((r.distribution_change, r.frame) for r in rows)
    assert rows[0].distribution_change == 0
    assert {frame for _, frame in steps[-2:]} == {60, 61}
    assert steps[-3][0] * 10 < steps[-2][0]


def test_reset_finish_and_close():
    with scdetect.Analyzer() as analyzer:
        first = analyse(analyzer)
        for k in range(50):
            analyzer.push(frame(k), k * 40000)
        assert analyzer.frames == 50
        analyzer.reset()
        assert analyzer.frames == 0
        assert analyse(analyzer) == first
        # A push after finish() starts a new input, counted from 0.
        assert analyse(analyzer) == first
    assert analyzer.closed
    for call in (lambda: analyzer.push(frame(0), 0), analyzer.finish, analyzer.reset):
        with pytest.raises(ValueError, match="closed"):
            call()
    analyzer.close()


def test_events_pickle_and_compare():
    with scdetect.Analyzer() as analyzer:
        events = analyse(analyzer)
    assert pickle.loads(pickle.dumps(events)) == events
    assert len(set(events)) == 3
    flash = events[1]
    assert (flash.duration, flash.grid_frame) == (1, 61)


def y4m_frames(path):
    """The luma planes of a 4:2:0 YUV4MPEG2 file, read in place from its bytes, with their times."""
    data = memoryview(path.read_bytes())
    header_end = bytes(data[:200]).index(b"\n")
    fields = {f[:1]: f[1:] for f in bytes(data[:header_end]).split()[1:]}
    width, height = int(fields[b"W"]), int(fields[b"H"])
    num, den = map(int, fields[b"F"].split(b":"))
    frame_bytes = width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)
    at, k = header_end + 1, 0
    while at < len(data):
        at = bytes(data[at:at + 100]).index(b"\n") + at + 1
        plane = np.frombuffer(data[at:at + width * height], np.uint8).reshape(height, width)
        yield plane, (k * 1000000 * den + num // 2) // num
        at += frame_bytes
        k += 1


def transitions_clip():
    graph = ("testsrc2=size=160x90:rate=25:duration=3[a];"
             "mandelbrot=size=160x90:rate=25,trim=duration=3,setpts=PTS-STARTPTS[b];"
             "testsrc=size=160x90:rate=25:duration=3[c];"
             "[a][b]xfade=transition=dissolve:duration=0.6:offset=2.4[ab];"
             "[ab][c]xfade=transition=fadeblack:duration=1:offset=4.8,format=yuv420p[out]")
    return make_clip("transitions.y4m", f"-filter_complex {graph} -map [out]")


def event_fields(e):
    return (e.kind, e.frame, e.time, e.first_frame, e.last_frame, e.confidence, e.duration, e.grid_frame)


def report_fields(r):
    return (r["kind"], r["frame"], r["time"], r["first_frame"], r["last_frame"], r["confidence"], r["duration"],
            r["grid_frame"])


@pytest.mark.parametrize("clip", ["sample", "transitions"])
@pytest.mark.parametrize("options,flags", [
    ({}, []),
    ({"min_confidence": 0.7}, ["--min-confidence", "0.7"]),
    ({"min_scene_frames": 80}, ["--min-scene-len", "80"]),
    ({"min_scene_us": 3100000}, ["--min-scene-len", "3.1s"]),
    ({"min_scene_len": 80}, ["--min-scene-len", "80"]),
    ({"min_scene_len": "80"}, ["--min-scene-len", "80"]),
    ({"min_scene_len": "3.1s"}, ["--min-scene-len", "3.1s"]),
    ({"raw_reports": True}, ["--raw-reports"]),
], ids=["defaults", "min_confidence", "min_scene_frames", "min_scene_us", "min_scene_len", "min_scene_len_text",
        "min_scene_len_seconds", "raw_reports"])
def test_the_tools_events_on_the_same_frames(clip, options, flags):
    path = make_clip("sample.y4m", f"-i {SAMPLE}") if clip == "sample" else transitions_clip()
    report = tool_json(*flags, path)[1][0]
    with scdetect.Analyzer(**options) as analyzer:
        events = []
        for plane, pts_us in y4m_frames(path):
            events += analyzer.push(plane, pts_us)
        events += analyzer.finish()
    assert [event_fields(e) for e in events if e.is_boundary] == [report_fields(r) for r in report["cuts"]]
    assert [event_fields(e) for e in events if not e.is_boundary] == [report_fields(r) for r in report["flashes"]]
    assert report["cuts"] or report["flashes"]


def test_analyzers_on_threads_give_each_their_own_events():
    import threading

    options = [{}, {"raw_reports": True}, {"min_confidence": 0.945}, {"flash_check": False}]
    expected = [analyse(scdetect.Analyzer(**o)) for o in options]
    results = [None] * len(options)

    def work(i):
        with scdetect.Analyzer(**options[i]) as analyzer:
            results[i] = analyse(analyzer, make=padded)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(options))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == expected


def option_checks():
    table = pathlib.Path(__file__).parents[2] / "tests" / "data" / "option_checks.txt"
    for line in table.read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            field, value, verdict = line.split(None, 2)
            yield field, float(value) if field == "min_confidence" else int(value), verdict


@pytest.mark.parametrize("field,value,verdict", list(option_checks()))
def test_options_get_the_librarys_verdict(field, value, verdict):
    # The table the tool's and Java's tests read too.
    if verdict == "ok":
        scdetect.Analyzer(**{field: value}).close()
    else:
        with pytest.raises(ValueError) as caught:
            scdetect.Analyzer(**{field: value})
        assert str(caught.value) == verdict


def test_help_shows_the_arguments():
    import inspect
    assert list(inspect.signature(scdetect.Analyzer.__init__).parameters)[1:4] == [
        "min_confidence", "min_scene_len", "raw_reports"]
    assert scdetect.Analyzer.push.__doc__.startswith("push(self, plane: Plane, pts_us: int) -> List[Event]")
    assert scdetect.Detector.detect.__doc__.startswith("detect(self, plane: Plane, pts_us: int) -> Optional[Cut]")

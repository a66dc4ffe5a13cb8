"""scdetect.Detector: the detector's worked examples bit for bit through
numpy arrays, strided views and other buffers; frames only read; bad
arguments refused without crashing or changing the detector."""

import ctypes
import math
import os
import pathlib
import threading
from typing import NamedTuple

import numpy as np
import pytest

import scdetect

W, H = 4, 2


def confidence(score):
    """The float the detector hands out for a score: (0.1 + ln score) / 4.6, in double, then rounded to float."""
    return float(np.float32((0.1 + math.log(score)) / 4.6))


EXAMPLES_FILE = pathlib.Path(os.environ.get(
    "SCDETECT_DETECTION_EXAMPLES", pathlib.Path(__file__).parents[2] / "tests" / "data" / "detection_examples.txt"))


class Example(NamedTuple):
    name: str
    calls: int
    stride: int
    width: int
    height: int
    interval_us: int
    values: list  # (first frame, value), in order
    reports: list  # (call, frame_number, score, rounded confidence, duration)

    def value(self, k):
        return [v for first, v in self.values if first <= k][-1]


def load_examples():
    """The worked examples the C++ and Java tests check too (tests/data/detection_examples.txt)."""
    examples = []
    for line in EXAMPLES_FILE.read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        name, calls, stride, width, height, interval, values, reports = line.split()
        values = [(int(first), int(v)) for v, first in (item.split("@") for item in values.split(","))]
        reports = [] if reports == "-" else [
            (int(c), int(f), float(s), float(r), int(d)) for c, f, s, r, d in (x.split(":") for x in reports.split(","))]
        examples.append(Example(name, int(calls), int(stride), int(width), int(height), int(interval), values, reports))
    return examples


EXAMPLES = load_examples()


def dense(value, k, h=H, w=W, stride=W):
    # Rows `stride` apart, as the example gives them to the C API.
    return np.full((h, stride), value, np.uint8)[:, :w]


def padded_view(value, k, h=H, w=W, stride=W):
    # Rows 16 bytes further apart; the bytes past the width change wildly and must not matter.
    big = np.empty((h, stride + 16), np.uint8)
    big[:] = (np.arange(stride + 16) * 31 + k * 97) % 256
    big[:, :w] = value
    return big[:, :w]


def inner_crop(value, k, h=H, w=W, stride=W):
    # A window inside a larger frame, away from its last row.
    big = np.full((h + 3, w + 16), (k * 13) % 256, np.uint8)
    big[1:1 + h, 5:5 + w] = value
    return big[1:1 + h, 5:5 + w]


def read_only(value, k, h=H, w=W, stride=W):
    a = dense(value, k, h, w, stride)
    a.flags.writeable = False
    return a


def memoryview_of_bytes(value, k, h=H, w=W, stride=W):
    if h * w == 0:  # memoryview.cast refuses zeros in the shape
        return memoryview(np.zeros((h, w), np.uint8))
    return memoryview(bytes([value]) * (w * h)).cast("B", (h, w))


def bytearray_rows(value, k, h=H, w=W, stride=W):
    # numpy view of another object's buffer: the rows' stride lies in the bytearray.
    return np.frombuffer(bytearray([value]) * (h * (w + 4)), np.uint8).reshape(h, w + 4)[:, :w]


def ctypes_array(value, k, h=H, w=W, stride=W):
    a = ((ctypes.c_uint8 * w) * h)()
    for row in a:
        for x in range(w):
            row[x] = value
    return a


LAYOUTS = [dense, padded_view, inner_crop, read_only, memoryview_of_bytes, bytearray_rows, ctypes_array]


def run(detector, value, calls=80, interval_us=40000, layout=dense, **shape):
    reports = []
    for k in range(calls):
        cut = detector.detect(layout(value(k), k, **shape), k * interval_us)
        if cut is not None:
            reports.append((k, cut))
    return reports


@pytest.mark.parametrize("layout", LAYOUTS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("example", EXAMPLES, ids=[e.name for e in EXAMPLES])
def test_worked_examples_bit_for_bit(example, layout):
    with scdetect.Detector() as detector:
        reports = run(detector, example.value, example.calls, example.interval_us, layout,
                      h=example.height, w=example.width, stride=example.stride)
    assert len(reports) == len(example.reports)
    for (call, cut), (want_call, frame_number, score, rounded, duration) in zip(reports, example.reports):
        assert call == want_call
        assert cut.frame_number == frame_number
        assert cut.duration == duration
        assert cut.probability == confidence(score)  # the C float exactly
        assert round(cut.probability * 1e7) == round(rounded * 1e7)
        assert cut.index == call - (7 if duration == 0 else 6)


def test_the_examples_are_all_there():
    assert len(EXAMPLES) >= 13 and sum(len(e.reports) for e in EXAMPLES) >= 9


def test_index_counts_calls_where_the_grid_frame_does_not():
    # At 30 fps the 25 fps grid puts the cut at frame 24; the calls say 30.
    with scdetect.Detector() as detector:
        reports = run(detector, lambda k: 100 if k < 30 else 200, interval_us=33333)
    assert [(call, cut.frame_number, cut.index) for call, cut in reports] == [(37, 24, 30)]


def test_reset_starts_the_count_and_the_warm_up_over():
    value = lambda k: 100 if k < 30 else 200
    with scdetect.Detector() as detector:
        first = run(detector, value)
        assert detector.frames == 80
        detector.reset()
        assert detector.frames == 0
        # Fed from pts 0 again, exactly as a new detector.
        second = run(detector, value)
    assert first == second == [(37, first[0][1])]
    assert first[0][1] == scdetect.Cut(frame_number=30, probability=confidence(100), duration=0, index=30)


def test_large_frame_through_a_padded_view():
    # 1920x1080 inside rows of 2048, as decoders hand out planes.
    base = np.zeros((1080, 2048), np.uint8)
    plane = base[:, :1920]
    with scdetect.Detector() as detector:
        reports = []
        for k in range(17):
            base[:, :1920] = 100 if k < 8 else 200
            base[:, 1920:] = k
            cut = detector.detect(plane, k * 40000)
            if cut:
                reports.append((k, cut.index, cut.probability))
    assert reports == [(15, 8, confidence(100))]


@pytest.mark.parametrize("layout", [padded_view, inner_crop, dense], ids=lambda f: f.__name__)
def test_frames_are_only_read(layout):
    with scdetect.Detector() as detector:
        for k in range(40):
            plane = layout(100 if k < 30 else 200, k)
            root = plane
            while isinstance(root, np.ndarray) and root.base is not None:
                root = root.base
            before = bytes(root)
            detector.detect(plane, k * 40000)
            assert bytes(root) == before


def shape_of(value, shape):
    return np.full(shape, value, np.uint8)


@pytest.mark.parametrize("plane", [
    np.zeros((0, 4), np.uint8),
    np.zeros((4, 0), np.uint8),
    np.zeros((0, 0), np.uint8),
    np.zeros((3, 8), np.uint8)[:, :1],                       # one column, any column stride
    np.zeros((3, 8), np.uint8)[:, ::8],                       # one column, column stride 8
    np.zeros((1, 8), np.uint8)[::-1],                         # one row, any row stride
    np.lib.stride_tricks.as_strided(np.zeros(8, np.uint8), (1, 8), (0, 1)),
    np.zeros((4, 8), np.uint8)[:0, ::2],                      # no samples, any strides
    np.zeros((4, 8), np.uint8)[::-1, :0],
], ids=["0x4", "4x0", "0x0", "column", "column_stride8", "one_row_reversed", "one_row_stride0",
        "0x4_column_stride2", "4x0_reversed"])
def test_degenerate_shapes_are_read_safely(plane):
    with scdetect.Detector() as detector:
        for k in range(40):
            assert detector.detect(plane, k * 40000) is None


def column_strided():
    return np.zeros((4, 8), np.uint8)[:, ::2]


BAD_ARGUMENTS = [
    # plane, pts_us, error, message part
    (None, 0, TypeError, "buffer protocol"),
    (3, 0, TypeError, "buffer protocol"),
    ("abcd", 0, TypeError, "buffer protocol"),
    ([[1, 2], [3, 4]], 0, TypeError, "buffer protocol"),
    (np.zeros(8, np.uint8), 0, ValueError, "2-D"),
    (b"12345678", 0, ValueError, "2-D"),
    (np.zeros((2, 2, 2), np.uint8), 0, ValueError, "2-D"),
    (np.zeros((2, 4), np.uint16), 0, TypeError, "uint8"),
    (np.zeros((2, 4), np.int8), 0, TypeError, "uint8"),
    (np.zeros((2, 4), np.float32), 0, TypeError, "uint8"),
    (np.zeros((2, 4), bool), 0, TypeError, "uint8"),
    (column_strided(), 0, ValueError, "column stride is 2"),
    (np.zeros((4, 8), np.uint8).T, 0, ValueError, "column stride is 8"),
    (np.zeros((2, 4), np.uint8)[:, ::-1], 0, ValueError, "negative"),
    (np.zeros((4, 4), np.uint8)[::-1], 0, ValueError, "negative row stride"),
    (np.lib.stride_tricks.as_strided(np.zeros(16, np.uint8), (3, 4), (2, 1)), 0, ValueError, "overlap"),
    (np.lib.stride_tricks.as_strided(np.zeros(4, np.uint8), (3, 4), (0, 1)), 0, ValueError, "overlap"),
    # The bottom right of a larger array: its last row's stride runs past the end.
    (np.zeros((4, 8), np.uint8)[1:, 2:], 0, ValueError, "last row"),
    (np.zeros((4, 8), np.uint8)[1:, 2:6], 0, ValueError, "last row"),
    (np.zeros((2, 4), np.uint8), 1.5, TypeError, "pts_us"),
    (np.zeros((2, 4), np.uint8), "0", TypeError, "pts_us"),
    (np.zeros((2, 4), np.uint8), None, TypeError, "pts_us"),
    (np.zeros((2, 4), np.uint8), True, TypeError, "pts_us"),
    (np.zeros((2, 4), np.uint8), 2 ** 63, ValueError, "64-bit"),
    (np.zeros((2, 4), np.uint8), -2 ** 63 - 1, ValueError, "64-bit"),
]


@pytest.mark.parametrize("plane,pts_us,error,message", BAD_ARGUMENTS,
                         ids=[f"{i}-{b[3]}" for i, b in enumerate(BAD_ARGUMENTS)])
def test_bad_arguments_raise_and_leave_the_detector_as_it_was(plane, pts_us, error, message):
    # The cut example with a bad call before every frame gives the same report.
    value = lambda k: 100 if k < 30 else 200
    with scdetect.Detector() as detector:
        reports = []
        for k in range(40):
            with pytest.raises(error, match=message):
                detector.detect(plane, pts_us)
            assert detector.frames == k
            cut = detector.detect(dense(value(k), k), k * 40000)
            if cut:
                reports.append((k, cut))
    assert [(k, c.index, c.probability) for k, c in reports] == [(37, 30, confidence(100))]


def test_timestamps_at_the_64_bit_limits_and_numpy_integers():
    with scdetect.Detector() as detector:
        for pts in (2 ** 63 - 1, -2 ** 63, np.int64(5), np.uint8(7), 0):
            assert detector.detect(dense(1, 0), pts) is None
        assert detector.frames == 5


def test_missing_arguments_and_closed_detector():
    detector = scdetect.Detector()
    with pytest.raises(TypeError):
        detector.detect(dense(1, 0))
    with pytest.raises(TypeError):
        detector.detect()
    detector.close()
    detector.close()  # idempotent
    assert detector.closed
    with pytest.raises(ValueError, match="closed"):
        detector.detect(dense(1, 0), 0)
    with pytest.raises(ValueError, match="closed"):
        detector.reset()
    with scdetect.Detector() as other:
        pass
    assert other.closed


def test_detectors_on_threads_give_each_their_own_results():
    values = [e.value for e in EXAMPLES]
    expected = [run(scdetect.Detector(), v) for v in values]
    results = [None] * len(values)

    def work(i):
        with scdetect.Detector() as detector:
            results[i] = run(detector, values[i], layout=padded_view)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(values))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == expected


def test_one_detector_shared_by_threads_takes_turns():
    # Concurrent calls on one detector are serialised: every frame counts once.
    detector = scdetect.Detector()
    frame = np.zeros((64, 64), np.uint8)

    def work():
        for k in range(200):
            detector.detect(frame, k * 40000)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    closer = threading.Thread(target=detector.close)
    for t in threads:
        t.join()
    assert detector.frames == 800
    closer.start()
    closer.join()
    assert detector.closed


def test_random_views_are_refused_exactly_when_they_break_the_contract():
    # Views anywhere inside one array, of any shape and strides: accepted
    # exactly when rows are readable in place as the C API reads them (under
    # the sanitizer build an over-read past the array fails the run), and
    # then detected like a contiguous copy.
    rng = np.random.default_rng(20261218)
    size = 4096
    base = rng.integers(0, 256, size, dtype=np.uint8)
    accepted = refused = 0
    for _ in range(3000):
        h, w = int(rng.integers(0, 9)), int(rng.integers(0, 40))
        s0 = int(rng.choice([rng.integers(-50, 400), w, w + int(rng.integers(0, 5))]))
        s1 = int(rng.choice([1, 1, 1, rng.integers(-3, 4)]))
        offset = int(rng.integers(0, size))
        elements = [offset + y * s0 + x * s1 for y in (0, h - 1) for x in (0, w - 1)] if h and w else [offset]
        if min(elements) < 0 or max(elements) >= size:
            continue  # not a view of the array at all
        view = np.lib.stride_tricks.as_strided(base[offset:], (h, w), (s0, s1))
        stride = s0 if h > 1 else w
        legal = h == 0 or w == 0 or (
            (w <= 1 or s1 == 1) and (h <= 1 or w <= s0) and (h <= 1 or offset + h * stride <= size))
        detector = scdetect.Detector()
        if not legal:
            with pytest.raises(ValueError):
                detector.detect(view, 0)
            refused += 1
            continue
        copy = np.ascontiguousarray(view)
        reference = scdetect.Detector()
        for k in range(3):
            assert detector.detect(view, k * 40000) == reference.detect(copy, k * 40000)
        accepted += 1
    assert accepted > 500 and refused > 500

// scdetect.Detector: one C API detector, fed frames read in place.
#include <cstdint>
#include <mutex>
#include <new>
#include <string>

#include <pybind11/operators.h>

#include "bindings.h"
#include "plane.h"
#include "scd.h"

namespace py = pybind11;

namespace scdetect_python {

namespace {

// A plain value with no tie to the detector, so it outlives reset() and close(). Equality, hash
// and pickling each spell out these four fields; a new field must be added to all three.
struct Cut {
    int32_t frame_number = 0;
    float probability = 0;
    int32_t duration = 0;
    int64_t index = 0;

    bool operator==(const Cut &o) const {
        return frame_number == o.frame_number && probability == o.probability && duration == o.duration &&
               index == o.index;
    }
};

std::string Repr(const Cut &c) {
    return "Cut(frame_number=" + std::to_string(c.frame_number) +
           ", probability=" + py::repr(py::float_(c.probability)).cast<std::string>() +
           ", duration=" + std::to_string(c.duration) + ", index=" + std::to_string(c.index) + ")";
}

// Owns one Scd and its frame count, both guarded by the mutex. Detect, Reset and Close release the
// GIL first and lock second, so on leaving the block the mutex is freed before the GIL is asked
// for. With the two swapped, a thread could hold the mutex while waiting for the GIL, and another
// could hold the GIL in closed() or frames() while waiting for the mutex.
class Detector {
public:
    Detector() : scd_(ScdCreate()) {
        if (!scd_) throw std::bad_alloc();
    }
    ~Detector() {
        // Null after Close(), which has already destroyed it.
        if (scd_) ScdDestroy(scd_);
    }
    Detector(const Detector &) = delete;
    Detector &operator=(const Detector &) = delete;

    py::object Detect(py::handle plane_object, py::handle pts_object) {
        // Both arguments are checked before the lock, so a bad one throws with scd_ and frames_
        // untouched. The Plane lives until the method returns: it holds the buffer during the call
        // without the GIL and releases it once the GIL is back.
        const Plane plane(plane_object.ptr());
        const int64_t pts_us = TimestampArgument(pts_object.ptr());
        ScdResult result{};
        bool open = false, reported = false;
        int64_t given = 0;
        {
            // Whoever holds the lock never waits for the GIL.
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(mutex_);
            // Tested under the lock, as another thread may close the detector while this one
            // waits.
            if (scd_) {
                open = true;
                reported = ScdDetect(scd_, plane.pixels(), plane.stride(), pts_us, plane.width(),
                                     plane.height(), &result) == 1;
                // The old value is this frame's zero-based number: 0 for the first frame after
                // creation or reset. A frame counts whether or not it completes a cut.
                given = frames_++;
            }
        }
        if (!open) throw py::value_error("detect() on a closed Detector");
        if (!reported) return py::none();
        return py::cast(Cut{result.FrameNumber, result.Probability, result.Duration,
                            SCD_CUT_INDEX(given, result.Duration)});
    }

    void Reset() {
        bool open = false;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(mutex_);
            if (scd_) {
                open = true;
                ScdReset(scd_);
                // Zeroed under the same lock as ScdReset, so no frame of another thread falls
                // between the two.
                frames_ = 0;
            }
        }
        if (!open) throw py::value_error("reset() on a closed Detector");
    }

    void Close() {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex_);
        // A frame being analysed on another thread finishes first, since that thread holds the
        // mutex.
        if (scd_) ScdDestroy(scd_);
        // Marks the detector closed for the other methods and leaves nothing for a second Close()
        // or the destructor to free.
        scd_ = nullptr;
    }

    bool closed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return scd_ == nullptr;
    }

    int64_t frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }

private:
    // Calls on one detector must not overlap; threads take turns.
    std::mutex mutex_;
    Scd *scd_;
    int64_t frames_ = 0;  // frames given since creation or the last reset
};

}  // namespace

void BindDetector(py::module_ &module) {
    py::class_<Cut>(module, "Cut", R"(A cut the detector reported.

frame_number: first frame of the new shot on the detector's 25 fps grid.
probability: the detector's confidence, (0.1 + ln score) / 4.6, not clamped
    (the C float's exact value).
duration: 0 for a cut between adjacent frames, 1 for a cut through one
    intermediate frame.
index: the first frame of the new shot as the number of frames given to the
    detector before it (since creation or the last reset): exact at any
    frame rate.)")
        .def(py::init([](int32_t frame_number, float probability, int32_t duration, int64_t index) {
                 return Cut{frame_number, probability, duration, index};
             }),
             py::kw_only(), py::arg("frame_number"), py::arg("probability"), py::arg("duration"),
             py::arg("index"))
        .def_readonly("frame_number", &Cut::frame_number)
        .def_readonly("probability", &Cut::probability)
        .def_readonly("duration", &Cut::duration)
        .def_readonly("index", &Cut::index)
        .def("__repr__", &Repr)
        .def(py::self == py::self)
        .def("__hash__", [](const Cut &c) {
            // Hashes the fields that operator== compares, so equal cuts hash alike in sets and
            // dicts.
            return py::hash(py::make_tuple(c.frame_number, c.probability, c.duration, c.index));
        })
        .def(py::pickle(
            [](const Cut &c) { return py::make_tuple(c.frame_number, c.probability, c.duration, c.index); },
            [](const py::tuple &t) {
                // The state must be the four-field tuple made above, read back in the same order.
                if (t.size() != 4) throw py::value_error("Cut: bad pickled state");
                return Cut{t[0].cast<int32_t>(), t[1].cast<float>(), t[2].cast<int32_t>(), t[3].cast<int64_t>()};
            }));

    py::class_<Detector> detector(module, "Detector", R"(A scene-change detector for one stream of frames.

Feed it one 8-bit plane per frame (usually the luma plane), in presentation
order; seven calls after a cut between adjacent frames (six after a cut
through one intermediate frame) detect() returns the Cut. Nothing is
reported during the first 15 frames after creation or reset().

Calls from several threads take turns; the GIL is released while a frame is
analysed, so detectors on different threads run in parallel. Use it as a
context manager, or call close(), to free it at once.)");
    // __exit__ closes the detector and returns None, so an exception raised inside the with block
    // still propagates.
    detector.def(py::init<>())
        .def("reset", &Detector::Reset,
             "Starts over on a new run of frames: warm-up, clock and the frame count of Cut.index.")
        .def("close", &Detector::Close, "Frees the detector; later calls raise ValueError. Idempotent.")
        .def_property_readonly("closed", &Detector::closed, "True once close() was called.")
        .def_property_readonly("frames", &Detector::frames,
                               "Frames given since creation or the last reset().")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Detector &d, py::args) { d.Close(); });
    // The arguments are taken as they come, for the checks to name what is
    // wrong; the signature says what they should be.
    py::options signatures;
    // Applies to each def that follows until `signatures` is destroyed at the end of this
    // function, which is why detect, with its handwritten signature, is defined last.
    signatures.disable_function_signatures();
    detector.def("detect", &Detector::Detect, py::arg("plane"), py::arg("pts_us"),
                 R"(detect(self, plane: Plane, pts_us: int) -> Optional[Cut]

Analyses one frame and returns the Cut it completes, or None.

plane: a 2-D uint8 array (height, width), or any object with the buffer
    protocol of that shape: a numpy array, a memoryview, ... It is read in
    place with its row stride (views such as plane[:, :w] are fine); its
    samples must be adjacent within a row (column stride 1): other views
    raise ValueError, as do negative strides. The frame is only read.
pts_us: the presentation time in microseconds (int).

Raises TypeError or ValueError for bad arguments, leaving the detector as
it was, and ValueError once closed.)");
}

}  // namespace scdetect_python

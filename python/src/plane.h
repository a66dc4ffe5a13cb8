// A luma plane borrowed from a Python object through the buffer protocol,
// in the form the C API reads: `height` rows `stride` bytes apart, each with
// `width` adjacent samples, and stride * height bytes readable. Nothing is
// copied; the object cannot be resized while the plane is held.
#ifndef SCDETECT_PYTHON_PLANE_H
#define SCDETECT_PYTHON_PLANE_H

#include <Python.h>

#include <cstdint>

namespace scdetect_python {

class Plane {
public:
    // Throws pybind11::type_error or pybind11::value_error when `object` is
    // not a 2-D array of uint8 samples that can be read in place. Needs the GIL.
    explicit Plane(PyObject *object);
    ~Plane() { PyBuffer_Release(&view_); }
    Plane(const Plane &) = delete;
    Plane &operator=(const Plane &) = delete;

    const uint8_t *pixels() const { return static_cast<const uint8_t *>(view_.buf); }
    int32_t stride() const { return stride_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

private:
    Py_buffer view_{};
    int32_t stride_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// A presentation time in microseconds: an int (or any integer with
// __index__) in the signed 64-bit range. Throws TypeError or ValueError.
int64_t TimestampArgument(PyObject *object);

}  // namespace scdetect_python

#endif  // SCDETECT_PYTHON_PLANE_H

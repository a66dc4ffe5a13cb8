/*
 * Turns Python arguments into what the C detector reads: a strided 8-bit plane and a 64-bit
 * timestamp. The Plane constructor takes a buffer view and checks its shape and format, then its
 * strides, then whether the last row's full stride is readable, walking back through the objects
 * the view was made from if need be. The view stays held until the Plane is destroyed. Everything
 * here calls the Python API and so needs the GIL.
 */
#include "plane.h"

#include <pybind11/pybind11.h>

#include <cstring>
#include <string>

namespace py = pybind11;

namespace scdetect_python {

namespace {

// Accepts "B" with at most one byte-order prefix, so "<B" passes while "b" (signed) and "2B" do
// not.
bool IsUint8Format(const char *format) {
    if (!format) return true;  // unformatted bytes
    // strchr also finds the terminating zero, so without the first test an empty format would be
    // stepped past its end.
    if (format[0] != '\0' && std::strchr("@=<>!", format[0])) ++format;
    return std::strcmp(format, "B") == 0;
}

// True when [begin, end) lies inside one memory block that `object`, or an
// object it was made from, exports as a whole: numpy arrays name theirs in
// `base`, memoryviews in `obj`. The buffer protocol only promises the bytes
// of the elements themselves, and the C API also reads the rest of the last
// row's stride.
bool BlockCovers(PyObject *object, uintptr_t begin, uintptr_t end) {
    py::object current = py::reinterpret_borrow<py::object>(object);
    // A numpy array that owns its memory has None as its base, which ends the walk; the depth
    // limit bounds any other chain.
    for (int depth = 0; depth < 64 && !current.is_none(); ++depth) {
        Py_buffer whole;
        // A simple request fails for a view with gaps between its rows, and the walk then goes on
        // to the object behind it.
        if (PyObject_GetBuffer(current.ptr(), &whole, PyBUF_SIMPLE) == 0) {
            const auto start = reinterpret_cast<uintptr_t>(whole.buf);
            // The first test keeps the unsigned subtraction from wrapping.
            const bool covers = begin >= start && end - start <= static_cast<uintptr_t>(whole.len);
            PyBuffer_Release(&whole);
            if (covers) return true;
        } else {
            PyErr_Clear();
        }
        const char *link = PyObject_HasAttrString(current.ptr(), "base") ? "base"
                           : PyMemoryView_Check(current.ptr())            ? "obj"
                                                                          : nullptr;
        if (!link) break;
        PyObject *next = PyObject_GetAttrString(current.ptr(), link);
        if (!next) {
            PyErr_Clear();
            break;
        }
        current = py::reinterpret_steal<py::object>(next);
    }
    return false;
}

// A constructor that throws never runs ~Plane, so the view is released here. The message is built
// before the call, while the view's fields are still valid.
[[noreturn]] void Refuse(Py_buffer *view, bool type, const std::string &message) {
    PyBuffer_Release(view);
    if (type) throw py::type_error("plane: " + message);
    throw py::value_error("plane: " + message);
}

}  // namespace

Plane::Plane(PyObject *object) {
    if (!PyObject_CheckBuffer(object))
        throw py::type_error(std::string("plane must be a 2-D uint8 array or another object with the "
                                         "buffer protocol, not ") +
                             Py_TYPE(object)->tp_name);
    // Strides and format, read-only; no suboffsets (exporters that need them refuse).
    if (PyObject_GetBuffer(object, &view_, PyBUF_RECORDS_RO) != 0) {
        // Takes over the pending Python exception, so that its text can go into the ValueError.
        py::error_already_set cause;
        throw py::value_error(std::string("plane: its buffer cannot be read as a strided array: ") +
                              cause.what());
    }
    if (view_.ndim != 2)
        Refuse(&view_, false, "must be 2-D (height, width), got " + std::to_string(view_.ndim) + "-D");
    if (view_.itemsize != 1 || !IsUint8Format(view_.format))
        Refuse(&view_, true,
               std::string("samples must be uint8, got format '") + (view_.format ? view_.format : "B") +
                   "' of " + std::to_string(view_.itemsize) + " bytes");
    const Py_ssize_t height = view_.shape[0], width = view_.shape[1];
    // Without strides the exporter's array is C-contiguous (ctypes arrays).
    const Py_ssize_t column_stride = view_.strides ? view_.strides[1] : 1;
    const Py_ssize_t row_stride = view_.strides ? view_.strides[0] : width;
    if (height > INT32_MAX || width > INT32_MAX)
        Refuse(&view_, false, std::to_string(width) + "x" + std::to_string(height) +
                                  " is larger than the detector takes (2^31 - 1 a side)");
    // A plane without samples reads nothing, whatever its strides.
    if (height == 0 || width == 0) {
        stride_ = 0;
        width_ = static_cast<int32_t>(width);
        height_ = static_cast<int32_t>(height);
        return;
    }
    // A stride only matters along a dimension of more than one element.
    if (width > 1 && column_stride != 1)
        Refuse(&view_, false,
               "the samples of a row must be adjacent, but its column stride is " +
                   std::to_string(column_stride) + (column_stride < 0 ? " (negative strides are refused)" : "") +
                   "; pass numpy.ascontiguousarray(plane) to copy it");
    // A single row has no next row to step to, so its reported stride is ignored and the width
    // used.
    Py_ssize_t stride = width;
    if (height > 1) {
        if (row_stride < 0)
            Refuse(&view_, false, "negative row stride " + std::to_string(row_stride) + " is refused");
        if (row_stride < width)
            Refuse(&view_, false, "rows overlap (row stride " + std::to_string(row_stride) + " < width " +
                                      std::to_string(width) + ")");
        if (row_stride > INT32_MAX)
            Refuse(&view_, false, "row stride " + std::to_string(row_stride) + " exceeds 2^31 - 1");
        stride = row_stride;
        const auto begin = reinterpret_cast<uintptr_t>(view_.buf);
        // For a 10x100 array, a[:, :90] has 9 * 100 + 90 = 990 bytes readable and 1000 needed,
        // which the base array covers. a[:, 10:] needs the same 1000 but starts 10 bytes in, so it
        // would end at 1010 and is refused.
        const auto readable = static_cast<uintptr_t>((height - 1) * stride + width);
        const auto needed = static_cast<uintptr_t>(height * stride);
        if (needed > readable && !BlockCovers(object, begin, begin + needed))
            Refuse(&view_, false,
                   "its last row ends " + std::to_string(needed - readable) +
                       " bytes before its stride does, at the end of the memory it lies in (the "
                       "bottom right of a larger array?); pass numpy.ascontiguousarray(plane)");
    }
    stride_ = static_cast<int32_t>(stride);
    width_ = static_cast<int32_t>(width);
    height_ = static_cast<int32_t>(height);
}

int64_t TimestampArgument(PyObject *object) {
    // bool is a subclass of int and would otherwise pass as 0 or 1; floats have no __index__.
    if (PyBool_Check(object) || !PyIndex_Check(object))
        throw py::type_error(std::string("pts_us must be an int (microseconds), not ") + Py_TYPE(object)->tp_name);
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(object));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow) throw py::value_error("pts_us is outside the signed 64-bit range");
    // -1 is also a valid timestamp, so only a pending exception makes it an error.
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    return value;
}

}  // namespace scdetect_python

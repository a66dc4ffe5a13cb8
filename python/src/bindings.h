// The parts of the compiled module scdetect._scdetect, each adding its
// classes and functions.
#ifndef SCDETECT_PYTHON_BINDINGS_H
#define SCDETECT_PYTHON_BINDINGS_H

#include <pybind11/pybind11.h>

namespace scdetect_python {

void BindDetector(pybind11::module_ &module);  // the C API's detector
void BindAnalyzer(pybind11::module_ &module);  // scene analysis
void BindTool(pybind11::module_ &module);      // the scdetect tool run in-process

}  // namespace scdetect_python

#endif  // SCDETECT_PYTHON_BINDINGS_H

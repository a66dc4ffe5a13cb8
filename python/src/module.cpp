/*
 * Defines the Python extension module: sets its docstring and version, then lets each part
 * register itself.
 */
#include "bindings.h"

PYBIND11_MODULE(_scdetect, module) {
    module.doc() = "Compiled core of the scdetect package; use the names scdetect exports.";
    module.attr("__version__") = SCDETECT_VERSION;
    scdetect_python::BindDetector(module);
    scdetect_python::BindAnalyzer(module);
    scdetect_python::BindTool(module);
}

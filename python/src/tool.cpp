// The scdetect tool's own option parsing and analysis, run in-process.
#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bindings.h"
#include "run/captured_run.h"

namespace py = pybind11;

namespace scdetect_python {

namespace {

unsigned long MainThreadId() {
    static const unsigned long id =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    return id;
}

py::tuple RunTool(const std::vector<std::string> &args, const py::object &progress) {
    for (const std::string &arg : args)
        if (arg.find('\0') != std::string::npos) throw py::value_error("embedded null byte in argument");
    // The callback runs on the tool's progress thread; its first exception
    // is raised once the run is over.
    std::optional<py::error_already_set> failure;
    scdetect::ProgressFn report;
    if (!progress.is_none()) {
        report = [&](int64_t done, int64_t total) {
            py::gil_scoped_acquire locked;
            if (failure) return;
            try {
                progress(done, total < 0 ? py::object(py::none()) : py::object(py::int_(total)));
            } catch (py::error_already_set &e) {
                failure = std::move(e);
            }
        };
    }
    // Signal handlers run only on the main thread, and only when asked:
    // every few frames, and when a signal cuts a wait on a pipe short, the
    // run takes the GIL for a moment to run them, and one that raises
    // (KeyboardInterrupt) ends the run.
    std::optional<py::error_already_set> interrupt;
    scdetect::StopFn stop;
    if (PyThread_get_thread_ident() == MainThreadId()) {
        stop = [&] {
            py::gil_scoped_acquire locked;
            if (PyErr_CheckSignals() == 0) return false;
            interrupt.emplace();  // takes the pending exception
            return true;
        };
    }
    scdetect::CapturedRun run;
    {
        py::gil_scoped_release unlocked;
        run = scdetect::RunScdetectCaptured(args, report, stop);
    }
    if (interrupt) throw std::move(*interrupt);
    if (failure) throw std::move(*failure);
    return py::make_tuple(run.status, py::bytes(run.output).attr("decode")("utf-8", "replace"),
                          py::bytes(run.messages).attr("decode")("utf-8", "replace"));
}

}  // namespace

void BindTool(py::module_ &module) {
    module.def("run_tool", &RunTool, py::arg("args"), py::arg("progress") = py::none(),
               R"(Runs the scdetect tool in this process on its command-line arguments.

Returns (exit status, standard output, standard error) as the tool would
give them. progress(done, total) is called a few times a second and once at
the end (total None while unknown); the GIL is released otherwise.)");
}

}  // namespace scdetect_python

"""Builds the scdetect package with the project's CMake build.

    python3 -m pip install --no-build-isolation ./python

The compiled module and copies of libscd.so.1, libscd_analysis.so.1 and of
the tool's FFmpeg module beside it (found through the module's $ORIGIN run path) go into the wheel with the Python sources. The
Debian packages that scripts/setup.sh installs are all it needs: nothing is
downloaded.
"""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
PROJECT = HERE.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(
            ["cmake", "-S", str(PROJECT), "-B", str(build_dir), *generator,
             "-DCMAKE_BUILD_TYPE=Release",
             f"-DPython3_EXECUTABLE={sys.executable}",
             "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON",
             "-DSCD_BUILD_PYTHON=ON", "-DSCD_BUILD_TESTS=OFF", "-DSCD_BUILD_EXAMPLES=OFF",
             "-DSCD_BUILD_JAVA=OFF", "-DSCD_BUILD_BENCHMARKS=OFF"],
            check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(4, os.cpu_count() or 1)))
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "scdetect_python", "scd_analysis_shared", "-j", jobs], check=True)

        module = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        module.parent.mkdir(parents=True, exist_ok=True)
        built = build_dir / "python" / "scdetect" / module.name
        shutil.copyfile(built, module)
        for lib in (build_dir / "src" / "libscd.so.1", build_dir / "analysis" / "libscd_analysis.so.1"):
            shutil.copyfile(lib.resolve(), module.parent / lib.name)
        # The tool's FFmpeg part, which the module loads by name when an input needs it.
        shutil.copyfile(build_dir / "cli" / "scdetect-ffmpeg.so", module.parent / "scdetect-ffmpeg.so")


setup(
    name="scdetect",
    version="1.0.0",
    description="Scene-change detection: the cuts between shots in video frames",
    packages=["scdetect"],
    package_data={"scdetect": ["_scdetect.pyi", "py.typed"]},
    ext_modules=[Extension("scdetect._scdetect", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=[],
    extras_require={"dask": ["distributed"], "numpy": ["numpy"]},
    zip_safe=False,
)

"""Builds the package orvane for `pip install .` and `pip wheel .`.

CMake builds the extension module and the effect library for the
interpreter that runs this (Python_EXECUTABLE), in build-pip/ of the source
tree, one folder per interpreter, so that a second build is quick; both
files go into the package, where the module finds the effect. cmake (3.20
or later), a C++20 compiler, Python's headers and pybind11 (Debian's
pybind11-dev, or the pybind11 package that an isolated build installs) must
be there; NumPy is needed only to use the package.
"""

import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
BUILD = ROOT / "build-pip"
PLUGIN = "liborvane.so"


def project_version():
    """The release version, from its one place: CMakeLists.txt."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"^project\(Orvane VERSION ([0-9.]+)", text, re.M).group(1)


def cmake_folder():
    """The CMake build folder of this interpreter."""
    key = "\0".join([os.path.realpath(sys.executable), sysconfig.get_paths()["include"],
                     sysconfig.get_config_var("EXT_SUFFIX") or ""])
    digest = hashlib.sha256(key.encode()).hexdigest()[:10]
    return BUILD / ("cmake-%s-%s" % (sys.implementation.cache_tag, digest))


def cmake_command():
    cmake = shutil.which("cmake")
    if cmake is None:
        sys.exit("orvane: building needs cmake 3.20 or later on PATH (Debian: apt install cmake)")
    return cmake


def pybind11_settings():
    """Where an isolated build's pybind11 package keeps its CMake files;
    otherwise CMake finds the system's (Debian's pybind11-dev)."""
    try:
        import pybind11
    except ImportError:
        return []
    return ["-Dpybind11_DIR=" + pybind11.get_cmake_dir()]


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        cmake = cmake_command()
        folder = cmake_folder()
        settings = [
            "-DPython_EXECUTABLE=" + sys.executable,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DORVANE_BUILD_TESTS=OFF",
        ] + pybind11_settings()
        if not (folder / "CMakeCache.txt").exists() and shutil.which("ninja"):
            settings.append("-GNinja")
        subprocess.run([cmake, "-S", str(ROOT), "-B", str(folder)] + settings, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run([cmake, "--build", str(folder), "--target", "orvane_python", "-j", jobs], check=True)

        built = folder / "python" / "orvane"
        module = pathlib.Path(self.get_ext_fullpath(extension.name))
        if not (built / module.name).exists():
            sys.exit("orvane: CMake built no %s in %s (see its messages above: Python's headers "
                     "and pybind11 must be found)" % (module.name, built))
        module.parent.mkdir(parents=True, exist_ok=True)
        # Copies, links followed: the package carries the effect itself.
        shutil.copyfile(built / module.name, module)
        shutil.copyfile(built / PLUGIN, module.parent / PLUGIN)


setup(
    version=project_version(),
    packages=["orvane"],
    package_dir={"orvane": "python/orvane"},
    package_data={"orvane": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("orvane._orvane", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
    # setuptools' own files stay out of the CMake build folders (build/).
    options={
        "build": {"build_base": str(BUILD / "setuptools")},
        "egg_info": {"egg_base": str(BUILD)},
    },
)

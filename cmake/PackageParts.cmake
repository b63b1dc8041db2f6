# ---- The parts every package holds ----------------------------------------------
# Run by cpack before it packs (CPACK_PRE_BUILD_SCRIPTS, cmake/Install.cmake):
# a build that found no frei0r header, or (on Linux) no Python headers, NumPy
# or pybind11, leaves those parts out, and a package made from it would
# quietly ship without them. It stops instead, naming what is missing.
include("${CPACK_ORVANE_PARTS_FILE}")
set(missing "")
if(NOT ORVANE_FREI0R_FILTER)
  string(APPEND missing "\n  the frei0r filter: frei0r.h was not found "
    "(Debian's frei0r-plugins-dev; scripts/install-frei0r-deps)")
endif()
if(DEFINED ORVANE_PYTHON_MODULE AND NOT ORVANE_PYTHON_MODULE)
  string(APPEND missing "\n  the Python module: Python's headers, NumPy or "
    "pybind11 were not found (scripts/install-python-deps)")
endif()
if(missing)
  message(FATAL_ERROR "The package would ship without${missing}\n"
    "Install what they need, configure the build again and make the "
    "package then.")
endif()

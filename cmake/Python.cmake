# ---- The Python module (python/) -------------------------------------------------
# orvane.cpython-*.so: NumPy pictures rendered through the effect, which it
# loads through the stand-in host as the tool does (never linked). Built
# when Python's headers, NumPy and pybind11 are found, for the system's own
# interpreter /usr/bin/python3 (the one Debian's python3-numpy serves) unless
# Python_EXECUTABLE names another. It is built into bin/, beside the effect,
# as the tool is; cmake/Install.cmake installs it.
if(WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()
if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python 3 COMPONENTS Interpreter Development.Module NumPy)
if(NOT Python_FOUND)
  message(STATUS "Python with its headers and NumPy not found: no Python module")
  return()
endif()
set(PYBIND11_FINDPYTHON ON)
find_package(pybind11 CONFIG QUIET)
if(NOT pybind11_FOUND)
  message(STATUS "pybind11 not found: no Python module")
  return()
endif()

# The module is a shared library: what it links is built position
# independent.
set_target_properties(${ORVANE_STANDIN_ROOMS} orvane_cli PROPERTIES
  POSITION_INDEPENDENT_CODE ON)

file(GLOB ORVANE_PYTHON_SOURCES CONFIGURE_DEPENDS python/*.cpp)
# NO_EXTRAS: no link-time optimisation and no stripping of its own; the
# package strips what it installs.
pybind11_add_module(orvane_python MODULE NO_EXTRAS ${ORVANE_PYTHON_SOURCES})
set_target_properties(orvane_python PROPERTIES OUTPUT_NAME orvane
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(orvane_python PRIVATE
  ORVANE_VERSION="${PROJECT_VERSION}")
target_link_libraries(orvane_python PRIVATE orvane_cli standin)
# Exports the module's entry only: the host's code inside stays its own
# whatever else the interpreter loads. Python's own symbols come from the
# interpreter, so undefined symbols are allowed.
target_link_options(orvane_python PRIVATE
  -Wl,--version-script=${CMAKE_SOURCE_DIR}/python/exports.map)
set_target_properties(orvane_python PROPERTIES
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/python/exports.map)
# The module loads the effect built beside it.
add_dependencies(orvane_python orvane)
message(STATUS "Python module for ${Python_EXECUTABLE} (${Python_VERSION})")

# ---- The Python package (python/) ------------------------------------------------
# orvane/: NumPy pictures rendered through the effect. The extension module
# orvane/_orvane.cpython-*.so loads the effect through the stand-in host as
# the tool does (never linked), from the package's own folder. Built when
# Python's headers and pybind11 are found, for the interpreter
# Python_EXECUTABLE names (setup.py, which `pip install .` runs, names the
# one running pip), else Debian's own /usr/bin/python3. NumPy is needed only
# when the package is used.
#
# The package is put together in <build>/python/orvane/: the extension, the
# Python files of python/orvane/ and a link to the effect built in bin/, so
# that PYTHONPATH=<build>/python imports it. cmake/Install.cmake installs it.
if(WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()
if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python 3 COMPONENTS Interpreter Development.Module)
orvane_part_needs(Python_FOUND "Python with its headers" "Python module")
set(PYBIND11_FINDPYTHON ON)
find_package(pybind11 CONFIG QUIET)
orvane_part_needs(pybind11_FOUND "pybind11" "Python module")

# The module is a shared library: what it links is built position
# independent.
set_target_properties(${ORVANE_STANDIN_ROOMS} orvane_frontend orvane_pictures
  PROPERTIES POSITION_INDEPENDENT_CODE ON)

set(ORVANE_PYTHON_PACKAGE "${CMAKE_BINARY_DIR}/python/orvane")
set(ORVANE_PYTHON_FILES __init__.py __init__.pyi py.typed)

file(GLOB ORVANE_PYTHON_SOURCES CONFIGURE_DEPENDS python/*.cpp)
# NO_EXTRAS: no link-time optimisation and no stripping of its own; the
# package strips what it installs.
pybind11_add_module(orvane_python MODULE NO_EXTRAS ${ORVANE_PYTHON_SOURCES})
set_target_properties(orvane_python PROPERTIES OUTPUT_NAME _orvane
  LIBRARY_OUTPUT_DIRECTORY "${ORVANE_PYTHON_PACKAGE}"
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(orvane_python PRIVATE
  ORVANE_VERSION="${PROJECT_VERSION}")
# The module's own headers, reached as a room's (cmake/Rooms.cmake): it
# stands on the front ends' rooms and the stand-in host, never on the tool.
orvane_room(orvane_python_room INTERFACE python
  USES orvane_pictures orvane_frontend standin pybind11::module)
# Its headers are checked as the module compiles them: pybind11's types are
# hidden.
set_target_properties(orvane_python_room_headers PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(orvane_python PRIVATE orvane_python_room)
if(COMMAND orvane_room_case)
  orvane_room_case(orvane_python tool/cli/host_options.h python/pixels.h)
endif()
# Exports the module's entry only: the host's code inside stays its own
# whatever else the interpreter loads. Python's own symbols come from the
# interpreter, so undefined symbols are allowed.
orvane_exports_only(orvane_python python/exports.map)

# The rest of the package beside the extension; the effect is linked in,
# where the module looks for it.
foreach(file IN LISTS ORVANE_PYTHON_FILES)
  configure_file("${CMAKE_SOURCE_DIR}/python/orvane/${file}"
    "${ORVANE_PYTHON_PACKAGE}/${file}" COPYONLY)
endforeach()
add_custom_command(TARGET orvane_python POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E create_symlink "$<TARGET_FILE:orvane>"
    "${ORVANE_PYTHON_PACKAGE}/$<TARGET_FILE_NAME:orvane>"
  VERBATIM)
add_dependencies(orvane_python orvane)
message(STATUS "Python module for ${Python_EXECUTABLE} (${Python_VERSION})")

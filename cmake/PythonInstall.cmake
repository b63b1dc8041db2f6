# Run by `cmake --install` (and cpack) before the Python package is
# installed, with the prefix it installs to: chooses the package's folder and
# links the installed effect into it, where the module looks for it.
#
# In:  ORVANE_PYTHON          the interpreter the module is built for
#      ORVANE_PYTHON_GIVEN    the folder under the prefix, if one was set
#      ORVANE_PYTHON_FINDER   python/install_folder.py
#      ORVANE_PLUGIN_FILE     the installed effect, relative to the prefix
#      ORVANE_PYTHON_LINK     where the link is made before it is installed
# Out: ORVANE_PYTHON_DIR      the folder, relative to the prefix, that holds
#                             orvane/
if(ORVANE_PYTHON_GIVEN)
  set(ORVANE_PYTHON_DIR "${ORVANE_PYTHON_GIVEN}")
else()
  execute_process(
    COMMAND "${ORVANE_PYTHON}" -I "${ORVANE_PYTHON_FINDER}" "${CMAKE_INSTALL_PREFIX}"
    OUTPUT_VARIABLE ORVANE_PYTHON_DIR
    RESULT_VARIABLE found
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT found EQUAL 0 OR ORVANE_PYTHON_DIR STREQUAL "")
    message(FATAL_ERROR "${ORVANE_PYTHON} did not say where its packages go "
      "under ${CMAKE_INSTALL_PREFIX}; set ORVANE_INSTALL_PYTHON_SITEDIR")
  endif()
endif()
set(ORVANE_PYTHON_PACKAGE_DIR "${CMAKE_INSTALL_PREFIX}/${ORVANE_PYTHON_DIR}/orvane")
file(RELATIVE_PATH ORVANE_PLUGIN_FROM_PACKAGE "${ORVANE_PYTHON_PACKAGE_DIR}"
  "${CMAKE_INSTALL_PREFIX}/${ORVANE_PLUGIN_FILE}")
get_filename_component(ORVANE_LINK_FOLDER "${ORVANE_PYTHON_LINK}" DIRECTORY)
file(MAKE_DIRECTORY "${ORVANE_LINK_FOLDER}")
file(REMOVE "${ORVANE_PYTHON_LINK}")
file(CREATE_LINK "${ORVANE_PLUGIN_FROM_PACKAGE}" "${ORVANE_PYTHON_LINK}" SYMBOLIC)
file(INSTALL DESTINATION "${ORVANE_PYTHON_PACKAGE_DIR}" TYPE FILE
  FILES "${ORVANE_PYTHON_LINK}")

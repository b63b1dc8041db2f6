# ---- Install layout and packages -------------------------------------------------
# One version for the release: project(Orvane VERSION ...) in CMakeLists.txt.
# It names the packages and is what `orvane --version` prints. The effect's
# own version (4.0 in its about text, the version word in its registration
# resource) belongs to the plug-in and is not derived from it.
#
# Linux (cmake --install, or the Debian package made by `cpack -G DEB`):
#   bin/orvane                       the tool
#   lib/orvane/liborvane.so          the plug-in, where the tool looks for it
#   share/man/man1/orvane.1[.gz]     the tool's manual page
#   share/doc/orvane/                LICENSE, README.md, CHANGELOG.md
#   <site folder>/orvane/            the Python package, when it is built:
#                                    where its interpreter looks under the
#                                    prefix (Debian's python3 under /usr:
#                                    lib/python3/dist-packages)
#   lib/<multiarch>/obs-plugins/orvane.so
#   share/obs/obs-plugins/orvane/locale/en-US.ini
#                                    the OBS module and its data, when it
#                                    is built; where Debian's OBS looks
#
# Windows (the .zip made by `cpack -G ZIP` in a cross-build tree):
#   orvane.exe, orvane.dll           side by side, as the tool expects
#   README.txt                       where the DLL goes in a host
#   LICENSE.txt, CHANGELOG.md
include(GNUInstallDirs)

if(WIN32)
  set(ORVANE_INSTALL_BINDIR ".")
  set(ORVANE_INSTALL_PLUGINDIR ".")
  set(ORVANE_INSTALL_DOCDIR ".")
else()
  set(ORVANE_INSTALL_BINDIR "${CMAKE_INSTALL_BINDIR}")
  set(ORVANE_INSTALL_PLUGINDIR "lib/orvane" CACHE STRING
    "Folder under the prefix that holds the plug-in library")
  set(ORVANE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/orvane")
endif()

# The installed plug-in's folder as seen from the installed folder `from`
# (both under the prefix), into `out`: where a program installed there
# looks for it from its own folder; "." for the same folder.
function(orvane_plugin_dir_from out from)
  file(RELATIVE_PATH relative
    "/prefix/${from}" "/prefix/${ORVANE_INSTALL_PLUGINDIR}")
  if(relative STREQUAL "")
    set(relative ".")
  endif()
  set(${out} "${relative}" PARENT_SCOPE)
endfunction()

# The tool finds the installed plug-in relative to its own folder
# (tool/cli/plugin_location.cpp).
orvane_plugin_dir_from(ORVANE_PLUGIN_DIR_FROM_TOOL "${ORVANE_INSTALL_BINDIR}")
target_compile_definitions(orvane_tool_cli PRIVATE
  ORVANE_PLUGIN_DIR_FROM_TOOL="${ORVANE_PLUGIN_DIR_FROM_TOOL}")

install(TARGETS orvane_tool
  RUNTIME DESTINATION "${ORVANE_INSTALL_BINDIR}")

# The Python package goes where its interpreter looks under the prefix
# the files are installed to (found when installing, so that the Debian
# package, made for /usr, gets Debian's folder): cmake/PythonInstall.cmake.
# The module finds the effect in its package folder, which holds a link to
# the installed plug-in.
if(TARGET orvane_python)
  set(ORVANE_INSTALL_PYTHON_SITEDIR "" CACHE STRING
    "Folder under the prefix that holds the Python package orvane/ (empty: the one the module's interpreter searches there)")
  install(CODE "
    set(ORVANE_PYTHON \"${Python_EXECUTABLE}\")
    set(ORVANE_PYTHON_GIVEN \"${ORVANE_INSTALL_PYTHON_SITEDIR}\")
    set(ORVANE_PYTHON_FINDER \"${CMAKE_SOURCE_DIR}/python/install_folder.py\")
    set(ORVANE_PLUGIN_FILE \"${ORVANE_INSTALL_PLUGINDIR}/$<TARGET_FILE_NAME:orvane>\")
    set(ORVANE_PYTHON_LINK \"${CMAKE_BINARY_DIR}/python-install/$<TARGET_FILE_NAME:orvane>\")")
  install(SCRIPT "${CMAKE_SOURCE_DIR}/cmake/PythonInstall.cmake")
  install(TARGETS orvane_python
    LIBRARY DESTINATION "\${ORVANE_PYTHON_DIR}/orvane")
  list(TRANSFORM ORVANE_PYTHON_FILES PREPEND "${CMAKE_SOURCE_DIR}/python/orvane/"
    OUTPUT_VARIABLE ORVANE_PYTHON_SOURCE_FILES)
  install(FILES ${ORVANE_PYTHON_SOURCE_FILES}
    DESTINATION "\${ORVANE_PYTHON_DIR}/orvane")
endif()
# The OBS module and its data where Debian's OBS looks for modules
# (/usr/lib/x86_64-linux-gnu/obs-plugins/, /usr/share/obs/obs-plugins/); the
# module finds the plug-in relative to its own folder
# (obs/shared_effect.cpp).
if(TARGET orvane_obs)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(ORVANE_OBS_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}/obs-plugins")
  else()
    set(ORVANE_OBS_LIBDIR "lib/obs-plugins")
  endif()
  set(ORVANE_INSTALL_OBSDIR "${ORVANE_OBS_LIBDIR}" CACHE STRING
    "Folder under the prefix that holds the OBS module")
  set(ORVANE_INSTALL_OBSDATADIR
    "${CMAKE_INSTALL_DATAROOTDIR}/obs/obs-plugins/orvane" CACHE STRING
    "Folder under the prefix that holds the OBS module's data")
  orvane_plugin_dir_from(ORVANE_PLUGIN_DIR_FROM_OBS "${ORVANE_INSTALL_OBSDIR}")
  target_compile_definitions(orvane_obs_core PRIVATE
    ORVANE_PLUGIN_DIR_FROM_OBS="${ORVANE_PLUGIN_DIR_FROM_OBS}")
  install(TARGETS orvane_obs LIBRARY DESTINATION "${ORVANE_INSTALL_OBSDIR}")
  install(DIRECTORY "${CMAKE_SOURCE_DIR}/obs/data/"
    DESTINATION "${ORVANE_INSTALL_OBSDATADIR}")
endif()
# The plug-in is loaded, never linked: on Windows the DLL (its RUNTIME part)
# is all that ships, on Linux the shared object; the import library stays out.
install(TARGETS orvane
  RUNTIME DESTINATION "${ORVANE_INSTALL_PLUGINDIR}"
  LIBRARY DESTINATION "${ORVANE_INSTALL_PLUGINDIR}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    COMPONENT development EXCLUDE_FROM_ALL)

if(WIN32)
  install(FILES "${CMAKE_SOURCE_DIR}/packaging/README-windows.txt"
    DESTINATION "${ORVANE_INSTALL_DOCDIR}" RENAME README.txt)
  install(FILES "${CMAKE_SOURCE_DIR}/LICENSE"
    DESTINATION "${ORVANE_INSTALL_DOCDIR}" RENAME LICENSE.txt)
  install(FILES "${CMAKE_SOURCE_DIR}/CHANGELOG.md"
    DESTINATION "${ORVANE_INSTALL_DOCDIR}")
else()
  install(FILES
    "${CMAKE_SOURCE_DIR}/LICENSE"
    "${CMAKE_SOURCE_DIR}/README.md"
    "${CMAKE_SOURCE_DIR}/CHANGELOG.md"
    DESTINATION "${ORVANE_INSTALL_DOCDIR}")

  # Manual pages are installed compressed, as Debian does, when gzip is there.
  set(ORVANE_MAN_PAGE "${CMAKE_SOURCE_DIR}/docs/orvane.1")
  find_program(ORVANE_GZIP gzip)
  if(ORVANE_GZIP)
    set(ORVANE_MAN_GZ "${CMAKE_BINARY_DIR}/man/orvane.1.gz")
    add_custom_command(OUTPUT "${ORVANE_MAN_GZ}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/man"
      COMMAND "${ORVANE_GZIP}" -9 -n -c "${ORVANE_MAN_PAGE}" > "${ORVANE_MAN_GZ}"
      DEPENDS "${ORVANE_MAN_PAGE}"
      COMMENT "Compressing the manual page"
      VERBATIM)
    add_custom_target(orvane_man ALL DEPENDS "${ORVANE_MAN_GZ}")
    install(FILES "${ORVANE_MAN_GZ}"
      DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  else()
    install(FILES "${ORVANE_MAN_PAGE}"
      DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endif()
endif()

# ---- CPack ------------------------------------------------------------------------
set(CPACK_PACKAGE_NAME "orvane")
set(CPACK_PACKAGE_VENDOR "Orvane developers")
set(CPACK_PACKAGE_CONTACT "Orvane developers <orvane@localhost>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "perspective video effect plug-in and the orvane command-line tool")
set(CPACK_PACKAGE_DESCRIPTION
  "Orvane treats the layer it is applied to as a flat card in space: it turns \
the card about its vertical and horizontal axes, moves it toward or away from \
the viewer and draws it in perspective, optionally with a specular highlight \
or as a preview wireframe. The package holds the effect plug-in and the \
orvane tool, which loads the plug-in as a host application does and renders \
pictures with it from the command line.")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/")

if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "orvane-${PROJECT_VERSION}-win64")
  # The archive opens to one folder named like the file.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Library dependencies (libc, libstdc++) from dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The Python module's arrays are NumPy's, the OBS module runs in OBS; the
  # tool needs neither.
  set(ORVANE_SUGGESTS "")
  if(TARGET orvane_python)
    list(APPEND ORVANE_SUGGESTS "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR})" python3-numpy)
  endif()
  if(TARGET orvane_obs)
    list(APPEND ORVANE_SUGGESTS obs-studio)
  endif()
  if(ORVANE_SUGGESTS)
    list(JOIN ORVANE_SUGGESTS ", " CPACK_DEBIAN_PACKAGE_SUGGESTS)
  endif()
endif()

# A package holds every part: cpack stops (cmake/PackageParts.cmake) rather
# than ship one without the frei0r filter or, on Linux, the Python module.
# Which parts the build has is known once every part's file has been read,
# so it is written when the build is generated.
set(CPACK_ORVANE_PARTS_FILE "${CMAKE_BINARY_DIR}/package_parts.cmake")
if(WIN32)
  set(ORVANE_PYTHON_PART "")
else()
  set(ORVANE_PYTHON_PART
    "set(ORVANE_PYTHON_MODULE $<TARGET_EXISTS:orvane_python>)\n")
endif()
file(GENERATE OUTPUT "${CPACK_ORVANE_PARTS_FILE}" CONTENT
  "set(ORVANE_FREI0R_FILTER $<TARGET_EXISTS:orvane_frei0r>)\n${ORVANE_PYTHON_PART}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/PackageParts.cmake")

include(CPack)

# The layout tests place the plug-in where the installed tool looks for it.
if(TARGET test_package)
  target_compile_definitions(test_package PRIVATE
    ORVANE_PLUGIN_DIR_FROM_TOOL="${ORVANE_PLUGIN_DIR_FROM_TOOL}")
endif()

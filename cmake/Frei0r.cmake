# ---- The frei0r filter (frei0r/) --------------------------------------------------
# orvane.so (orvane.dll): a frei0r filter plug-in that hosts the effect through
# the stand-in host, for ffmpeg, MLT and GStreamer. Built when frei0r.h is
# found (Debian: frei0r-plugins-dev); it loads the effect library, never
# links it.
find_path(FREI0R_INCLUDE_DIR frei0r.h)
orvane_part_needs(FREI0R_INCLUDE_DIR "frei0r.h" "frei0r filter")

# The filter is a shared library: what it links is built position
# independent.
set_target_properties(${ORVANE_STANDIN_ROOMS} orvane_frontend PROPERTIES
  POSITION_INDEPENDENT_CODE ON)

# The filter's own headers, reached as a room's (cmake/Rooms.cmake): it
# stands on what the front ends share (frontend/) and the stand-in host,
# never on the tool or another front end.
orvane_room(orvane_frei0r_room INTERFACE frei0r
  USES orvane_frontend standin orvane_host)
target_include_directories(orvane_frei0r_room SYSTEM INTERFACE
  ${FREI0R_INCLUDE_DIR})
if(COMMAND orvane_room_case)
  orvane_room_case(orvane_frei0r tool/cli/host_options.h frei0r/controls.h)
  orvane_room_case(orvane_frei0r_core obs/alpha.h frei0r/instance.h)
endif()

# The filter's parts, which the tests link too.
file(GLOB ORVANE_FREI0R_SOURCES CONFIGURE_DEPENDS frei0r/*.cpp)
list(REMOVE_ITEM ORVANE_FREI0R_SOURCES
  ${CMAKE_SOURCE_DIR}/frei0r/frei0r_plugin.cpp)
add_library(orvane_frei0r_core STATIC ${ORVANE_FREI0R_SOURCES})
set_target_properties(orvane_frei0r_core PROPERTIES
  POSITION_INDEPENDENT_CODE ON)
target_link_libraries(orvane_frei0r_core PUBLIC orvane_frei0r_room)

add_library(orvane_frei0r MODULE frei0r/frei0r_plugin.cpp)
set_target_properties(orvane_frei0r PROPERTIES OUTPUT_NAME orvane PREFIX ""
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(orvane_frei0r PRIVATE
  ORVANE_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  ORVANE_VERSION_MINOR=${PROJECT_VERSION_MINOR})
target_link_libraries(orvane_frei0r PRIVATE orvane_frei0r_core)
# Exports the frei0r functions only.
orvane_exports_only(orvane_frei0r frei0r/exports.map)
if(NOT WIN32)
  target_link_options(orvane_frei0r PRIVATE -Wl,--no-undefined)
endif()
add_dependencies(orvane_frei0r orvane)
if(WIN32)
  # orvane.dll is the effect's name too: the filter is built into a folder
  # of its own, as it is installed.
  set_target_properties(orvane_frei0r PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/frei0r-1
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/frei0r-1)
endif()

# Installed where frei0r hosts look (Debian's own filters are in
# /usr/lib/frei0r-1/), it finds the effect relative to its own folder. On
# Windows it cannot sit beside the effect (both are orvane.dll): it goes
# into a frei0r-1 folder beside it.
if(WIN32)
  set(ORVANE_INSTALL_FREI0RDIR "frei0r-1")
else()
  set(ORVANE_INSTALL_FREI0RDIR "lib/frei0r-1")
endif()
orvane_plugin_dir_from(ORVANE_PLUGIN_DIR_FROM_FREI0R
  "${ORVANE_INSTALL_FREI0RDIR}")
target_compile_definitions(orvane_frei0r_core PRIVATE
  ORVANE_PLUGIN_DIR_FROM_FREI0R="${ORVANE_PLUGIN_DIR_FROM_FREI0R}")
install(TARGETS orvane_frei0r
  RUNTIME DESTINATION "${ORVANE_INSTALL_FREI0RDIR}"
  LIBRARY DESTINATION "${ORVANE_INSTALL_FREI0RDIR}")
if(NOT WIN32)
  # Kdenlive reads effect descriptions from its data folder.
  install(FILES "${CMAKE_SOURCE_DIR}/frei0r/kdenlive/frei0r_orvane.xml"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/kdenlive/effects")
  # Shotcut lists only the filters that have a folder of its QML files in
  # <its data folder>/qml/filters (Debian's: /usr/share/shotcut/qml/filters).
  install(FILES "${CMAKE_SOURCE_DIR}/frei0r/shotcut/orvane/meta.qml"
    "${CMAKE_SOURCE_DIR}/frei0r/shotcut/orvane/ui.qml"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/shotcut/qml/filters/orvane")
endif()

# tests/frei0r: the filter's parts, and the built filter loaded as a host
# loads it. The hosts' test (scripts/test-frei0r) pastes the tool's pictures
# into frames with a helper of its own.
if(ORVANE_BUILD_TESTS)
  file(GLOB FREI0R_TEST_SOURCES CONFIGURE_DEPENDS tests/frei0r/*.cpp)
  add_executable(test_frei0r ${FREI0R_TEST_SOURCES})
  target_link_libraries(test_frei0r PRIVATE orvane_frei0r_core
    GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
  target_include_directories(test_frei0r PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(test_frei0r PRIVATE
    ORVANE_PLUGIN_PATH="$<TARGET_FILE:orvane>"
    ORVANE_FREI0R_PATH="$<TARGET_FILE:orvane_frei0r>"
    ORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(test_frei0r orvane orvane_frei0r)
  gtest_discover_tests(test_frei0r DISCOVERY_TIMEOUT 60)

  add_executable(frei0r_paste_frame tests/frei0r/tools/paste_frame.cpp)
  target_include_directories(frei0r_paste_frame SYSTEM PRIVATE
    ${STB_INCLUDE_DIR})
endif()

# bench_frei0r: the filter's cost over a plain session (bench/README.md).
if(TARGET bench_host AND TARGET benchmark::benchmark)
  add_executable(bench_frei0r bench/frei0r_bench.cpp)
  target_include_directories(bench_frei0r SYSTEM PRIVATE ${FREI0R_INCLUDE_DIR})
  target_link_libraries(bench_frei0r PRIVATE bench_host benchmark::benchmark
    ${CMAKE_DL_LIBS})
  target_compile_definitions(bench_frei0r PRIVATE
    ORVANE_FREI0R_PATH="$<TARGET_FILE:orvane_frei0r>")
  add_dependencies(bench_frei0r orvane orvane_frei0r)
endif()

# frei0r_driver: the filter driven through a table of settings, on Linux and
# (under Wine) on Windows; scripts/test-windows compares the two.
add_executable(frei0r_driver EXCLUDE_FROM_ALL
  tests/frei0r/tools/frei0r_driver.cpp)
target_include_directories(frei0r_driver SYSTEM PRIVATE ${FREI0R_INCLUDE_DIR})
target_link_libraries(frei0r_driver PRIVATE ${CMAKE_DL_LIBS})

# ---- The OBS Studio module (obs/) ------------------------------------------------
# orvane.so: an OBS module with the video filter "Orvane", which hosts the
# effect through the stand-in host (one session per filter instance; the
# effect library loaded once per process), never linking it. Built when
# libobs's headers are found (Debian: libobs-dev). Windows: no OBS libraries
# are reachable from this build (see README.md, OBS Studio).
if(WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()
find_package(libobs CONFIG QUIET)
orvane_part_needs(libobs_FOUND "libobs" "OBS module")

# The module is a shared library: what it links is built position
# independent.
set_target_properties(${ORVANE_STANDIN_ROOMS} orvane_frontend PROPERTIES
  POSITION_INDEPENDENT_CODE ON)

# The module's own headers, reached as a room's (cmake/Rooms.cmake): it
# stands on what the front ends share (frontend/) and the stand-in host,
# never on the tool or another front end. The one header that needs OBS's
# (filter.h) is checked with them; the parts below that need no OBS are
# built without them.
orvane_room(orvane_obs_room INTERFACE obs
  USES orvane_frontend standin orvane_host)
target_include_directories(orvane_obs_room_headers SYSTEM PRIVATE
  $<TARGET_PROPERTY:OBS::libobs,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(orvane_obs_room_headers PRIVATE
  $<TARGET_PROPERTY:OBS::libobs,INTERFACE_COMPILE_DEFINITIONS>)
if(COMMAND orvane_room_case)
  orvane_room_case(orvane_obs tool/cli/host_options.h obs/filter.h)
  orvane_room_case(orvane_obs_core frei0r/controls.h obs/controls.h)
endif()

# The module's parts that need no OBS, which the tests link too. Frames
# convert as the frei0r filter's do (frontend/rgba_frame).
add_library(orvane_obs_core STATIC
  obs/alpha.cpp obs/controls.cpp obs/frame_renderer.cpp obs/shared_effect.cpp)
set_target_properties(orvane_obs_core PROPERTIES
  POSITION_INDEPENDENT_CODE ON)
target_link_libraries(orvane_obs_core PUBLIC orvane_obs_room)

# The module, laid out in the build tree as in a per-user plug-in folder
# (obs-plugins/orvane/bin/64bit/orvane.so, obs-plugins/orvane/data/), with
# the effect linked in beside it:
#   ln -s "$PWD/build/obs-plugins/orvane" ~/.config/obs-studio/plugins/
set(ORVANE_OBS_TREE ${CMAKE_BINARY_DIR}/obs-plugins/orvane)
add_library(orvane_obs MODULE obs/module.cpp obs/filter.cpp)
set_target_properties(orvane_obs PROPERTIES OUTPUT_NAME orvane PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${ORVANE_OBS_TREE}/bin/64bit
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# libobs's headers only: OBS itself has libobs loaded when it loads the
# module, so the module is not linked against it and the package does not
# depend on OBS.
target_include_directories(orvane_obs SYSTEM PRIVATE
  $<TARGET_PROPERTY:OBS::libobs,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(orvane_obs PRIVATE
  $<TARGET_PROPERTY:OBS::libobs,INTERFACE_COMPILE_DEFINITIONS>)
target_link_libraries(orvane_obs PRIVATE orvane_obs_core)
# Exports the module's entry points only.
orvane_exports_only(orvane_obs obs/exports.map)
add_custom_command(TARGET orvane_obs POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVANE_OBS_TREE}/data/locale
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${CMAKE_SOURCE_DIR}/obs/data/locale/en-US.ini ${ORVANE_OBS_TREE}/data/locale/
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:orvane>
    ${ORVANE_OBS_TREE}/bin/64bit/$<TARGET_FILE_NAME:orvane>
  VERBATIM)
add_dependencies(orvane_obs orvane)

# tests/obs: the module's parts without OBS. The real OBS drives the module
# in scripts/test-obs.
if(ORVANE_BUILD_TESTS)
  file(GLOB OBS_TEST_SOURCES CONFIGURE_DEPENDS tests/obs/*.cpp)
  if(OBS_TEST_SOURCES)
    add_executable(test_obs ${OBS_TEST_SOURCES})
    target_link_libraries(test_obs PRIVATE orvane_obs_core
      GTest::gtest GTest::gtest_main)
    target_include_directories(test_obs PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(test_obs PRIVATE
      ORVANE_PLUGIN_PATH="$<TARGET_FILE:orvane>"
      ORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_dependencies(test_obs orvane)
    gtest_discover_tests(test_obs DISCOVERY_TIMEOUT 60)
  endif()
endif()
message(STATUS "OBS module for libobs ${libobs_VERSION}")

# bench_obs: the filter's CPU work for a 1080p frame (bench/README.md).
if(TARGET bench_host AND TARGET benchmark::benchmark)
  add_executable(bench_obs bench/obs_frame_bench.cpp)
  target_link_libraries(bench_obs PRIVATE orvane_obs_core bench_host
    benchmark::benchmark)
  add_dependencies(bench_obs orvane)
endif()

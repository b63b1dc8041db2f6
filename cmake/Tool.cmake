# ---- The orvane tool: the library orvane_cli and the executable ------------------
# The library orvane_cli holds all of the tool but its main(); the tests, the
# fuzz targets and the benchmarks link it. Its rooms under tool/:
#   cli/    the commands and what they share: options, parameter values,
#           keyframes, frame patterns, progress, exit codes, the stand-in host
#   image/  downsampling, pictures through standard input and output
#   blur/   motion blur: sub-frames averaged over the shutter
#   serve/  orvane serve: the preview page (page/) and its HTTP server
#   win/    the Windows resource script and manifest
# tool/main.cpp, the command line, makes the executable orvane.
find_package(CLI11 CONFIG REQUIRED)
# JSON (render --json, info --json, the preview page's data): nlohmann::json,
# header-only (Debian's nlohmann-json3-dev).
find_package(nlohmann_json 3 CONFIG REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/Serve.cmake)

file(GLOB ORVANE_CLI_SOURCES CONFIGURE_DEPENDS
  tool/cli/*.cpp tool/image/*.cpp tool/blur/*.cpp tool/serve/*.cpp)
# Only one of the two servers (http.cpp with guarded_server.cpp, or
# http_none.cpp) belongs to the build.
list(REMOVE_ITEM ORVANE_CLI_SOURCES ${ORVANE_SERVE_HTTP_UNUSED})
add_library(orvane_cli STATIC ${ORVANE_CLI_SOURCES})
# The tool's rooms are not yet targets of their own: its headers are reached
# from the source tree.
target_include_directories(orvane_cli PUBLIC ${CMAKE_SOURCE_DIR})
# zlib's CRC: whether a frame left by an earlier run is whole
# (tool/cli/complete_picture.cpp).
target_link_libraries(orvane_cli PUBLIC orvane_pictures orvane_frontend
  standin orvane_host nlohmann_json::nlohmann_json
  PRIVATE CLI11::CLI11 ZLIB::ZLIB)
orvane_use_serve(orvane_cli)

add_executable(orvane_tool tool/main.cpp)
set_target_properties(orvane_tool PROPERTIES OUTPUT_NAME orvane)
target_compile_definitions(orvane_tool PRIVATE
  ORVANE_VERSION="${PROJECT_VERSION}")
target_link_libraries(orvane_tool PRIVATE orvane_cli CLI11::CLI11)
# The tool loads the plug-in built beside it.
add_dependencies(orvane_tool orvane)

if(WIN32)
  # The tool's manifest makes UTF-8 its code page (Windows 10 1903 and
  # later): command-line arguments arrive as UTF-8, as on Linux, and the tool
  # makes its paths from UTF-8 (standin/loader/utf8_path.h).
  enable_language(RC)
  target_sources(orvane_tool PRIVATE ${CMAKE_SOURCE_DIR}/tool/win/orvane_win.rc)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tool/win/orvane_win.rc
    PROPERTIES OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/tool/win/orvane_win.manifest)
  # The linker also writes an import library for every EXE; give the tool's
  # its own name so that it does not overwrite the DLL's liborvane.dll.a.
  set_target_properties(orvane_tool PROPERTIES ARCHIVE_OUTPUT_NAME orvane_tool)
endif()

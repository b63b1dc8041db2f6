# ---- The orvane tool: the library orvane_cli and the executable ------------------
# orvane_cli is all of the tool but its main(), its rooms together; the
# tests, the fuzz targets and the benchmarks link it. Its rooms under tool/:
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

# Each room is a library of its own (cmake/Rooms.cmake), so that an include
# against their order fails to build: serve/ -> cli/ -> blur/, image/.
orvane_room(orvane_tool_image STATIC tool/image
  USES orvane_pictures standin orvane_host)
orvane_room(orvane_tool_blur STATIC tool/blur USES standin orvane_host)
orvane_room(orvane_tool_cli STATIC tool/cli
  USES orvane_tool_blur orvane_tool_image orvane_pictures orvane_frontend
    standin orvane_host nlohmann_json::nlohmann_json)
# Only one of the two servers (http.cpp with guarded_server.cpp, or
# http_none.cpp) belongs to the build.
orvane_room(orvane_tool_serve STATIC tool/serve
  USES orvane_tool_cli orvane_tool_image orvane_pictures standin orvane_host
  EXCLUDE ${ORVANE_SERVE_HTTP_UNUSED})
target_link_libraries(orvane_tool_serve PRIVATE CLI11::CLI11)
orvane_use_serve(orvane_tool_serve)
set(ORVANE_TOOL_ROOMS orvane_tool_cli orvane_tool_image orvane_tool_blur
  orvane_tool_serve)
# zlib's CRC tells whether a frame left by an earlier run is whole
# (tool/cli/complete_picture.cpp).
target_link_libraries(orvane_tool_cli PRIVATE ZLIB::ZLIB)
# orvane_cli: all of the tool but its main(), its rooms together.
add_library(orvane_cli INTERFACE)
target_link_libraries(orvane_cli INTERFACE ${ORVANE_TOOL_ROOMS})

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

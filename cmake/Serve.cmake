# ---- orvane serve: the preview page and its HTTP server --------------------------
# Included by cmake/Tool.cmake for the tool's serve room (tool/serve/).
# The page's files (tool/serve/page/) are built into the tool: this file, run
# as a script (cmake -P), writes them as byte arrays into a header that
# tool/serve/assets.cpp includes. The server needs nothing from the file
# system at run time.
if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DSERVE_OUTPUT=header -DSERVE_INPUTS="name=file|..." -P Serve.cmake
  set(text "// Generated from the preview page's files; do not edit.\n#pragma once\n")
  string(REPLACE "|" ";" inputs "${SERVE_INPUTS}")
  foreach(pair IN LISTS inputs)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 file)
    file(READ "${file}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
    string(APPEND text "inline constexpr unsigned char ${name}[] = {\n${bytes}};\n")
  endforeach()
  file(WRITE "${SERVE_OUTPUT}.tmp" "${text}")
  file(COPY_FILE "${SERVE_OUTPUT}.tmp" "${SERVE_OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${SERVE_OUTPUT}.tmp")
  return()
endif()

set(ORVANE_SERVE_PAGE_DIR ${CMAKE_SOURCE_DIR}/tool/serve/page)
set(ORVANE_SERVE_PAGE_FILES
  ${ORVANE_SERVE_PAGE_DIR}/index.html
  ${ORVANE_SERVE_PAGE_DIR}/serve.js
  ${ORVANE_SERVE_PAGE_DIR}/serve.css)
set(ORVANE_SERVE_GENERATED ${CMAKE_BINARY_DIR}/generated/serve)
set(ORVANE_SERVE_HEADER ${ORVANE_SERVE_GENERATED}/serve_page_data.h)
add_custom_command(
  OUTPUT ${ORVANE_SERVE_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVANE_SERVE_GENERATED}
  COMMAND ${CMAKE_COMMAND} -DSERVE_OUTPUT=${ORVANE_SERVE_HEADER}
    "-DSERVE_INPUTS=kServePageHtml=${ORVANE_SERVE_PAGE_DIR}/index.html|kServePageJs=${ORVANE_SERVE_PAGE_DIR}/serve.js|kServePageCss=${ORVANE_SERVE_PAGE_DIR}/serve.css"
    -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${ORVANE_SERVE_PAGE_FILES} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the preview page"
  VERBATIM)
add_custom_target(orvane_serve_page DEPENDS ${ORVANE_SERVE_HEADER})

# The HTTP server is cpp-httplib (Debian's libcpp-httplib-dev). Debian builds
# its implementation into a shared library for the build machine only, so a
# cross build for Windows finds none and the tool's serve command reports
# that it is missing (tool/serve/http_none.cpp) unless
# ORVANE_HTTPLIB_INCLUDE_DIR names a folder with the single-header httplib.h.
set(ORVANE_SERVE_HTTP ${CMAKE_SOURCE_DIR}/tool/serve/http.cpp
  ${CMAKE_SOURCE_DIR}/tool/serve/guarded_server.cpp)
set(ORVANE_SERVE_HTTP_NONE ${CMAKE_SOURCE_DIR}/tool/serve/http_none.cpp)
find_package(Threads REQUIRED)
add_library(orvane_httplib INTERFACE)
target_link_libraries(orvane_httplib INTERFACE Threads::Threads)
if(WIN32)
  set(ORVANE_HTTPLIB_INCLUDE_DIR "" CACHE PATH
    "folder of the single-header cpp-httplib for Windows builds")
  if(ORVANE_HTTPLIB_INCLUDE_DIR)
    target_include_directories(orvane_httplib SYSTEM INTERFACE
      ${ORVANE_HTTPLIB_INCLUDE_DIR})
    target_compile_definitions(orvane_httplib INTERFACE _WIN32_WINNT=0x0A00)
    target_link_libraries(orvane_httplib INTERFACE ws2_32)
    set(ORVANE_HAVE_HTTPLIB ON)
  endif()
else()
  find_package(PkgConfig REQUIRED)
  # The library's flags (its optional parts) must match how it was built.
  pkg_check_modules(ORVANE_CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(orvane_httplib INTERFACE PkgConfig::ORVANE_CPP_HTTPLIB)
  set(ORVANE_HAVE_HTTPLIB ON)
endif()
if(ORVANE_HAVE_HTTPLIB)
  set(ORVANE_SERVE_HTTP_UNUSED ${ORVANE_SERVE_HTTP_NONE})
else()
  message(STATUS "cpp-httplib not found: orvane serve is left out")
  # The server's header includes the library's.
  set(ORVANE_SERVE_HTTP_UNUSED ${ORVANE_SERVE_HTTP}
    ${CMAKE_SOURCE_DIR}/tool/serve/guarded_server.h)
  set(ORVANE_SERVE_HTTP ${ORVANE_SERVE_HTTP_NONE})
endif()

# What the serve room's target needs besides its rooms: the page's header
# and the HTTP library (whose header the server's includes).
function(orvane_use_serve target)
  target_include_directories(${target} PRIVATE ${ORVANE_SERVE_GENERATED})
  target_link_libraries(${target} PUBLIC orvane_httplib)
  add_dependencies(${target} orvane_serve_page)
endfunction()

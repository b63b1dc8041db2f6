# ---- Rooms --------------------------------------------------------------------------
# A room is a folder of sources that uses only the rooms below it
# (ARCHITECTURE.md gives the order). Each room is a target that links the
# rooms it stands on, and its headers are reached as "<folder>/<name>.h"
# through an include folder of its own in the build tree, which holds one
# forwarding header per header of that folder and nothing else. The source
# tree itself is on no room's include path: an include of a room above
# names a file the compiler cannot find, and the build fails (the
# Rooms.* tests plant such includes).
#
# Every header is also compiled alone with its room's include path, so a
# header that reaches upward fails even where no source of its own room
# includes it, and every header is known to stand on its own.

# orvane_room(<target> <OBJECT|STATIC|INTERFACE> <folder> [USES <target>...]
#             [EXCLUDE <file>...])
# USES: the rooms (and libraries) this one stands on, linked publicly.
# EXCLUDE: files of the folder (full paths) that this build leaves out.
function(orvane_room target kind folder)
  cmake_parse_arguments(PARSE_ARGV 3 room "" "" "USES;EXCLUDE")
  set(root "${CMAKE_BINARY_DIR}/rooms/${target}")
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE "${CMAKE_SOURCE_DIR}"
    "${CMAKE_SOURCE_DIR}/${folder}/*.h")
  foreach(excluded IN LISTS room_EXCLUDE)
    file(RELATIVE_PATH excluded "${CMAKE_SOURCE_DIR}" "${excluded}")
    list(REMOVE_ITEM headers "${excluded}")
  endforeach()
  _orvane_room_forwarders("${root}" "${headers}")

  if(kind STREQUAL "INTERFACE")
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${root}")
    target_link_libraries(${target} INTERFACE ${room_USES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
    if(room_EXCLUDE)
      list(REMOVE_ITEM sources ${room_EXCLUDE})
    endif()
    if(WIN32)
      list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
    else()
      list(FILTER sources EXCLUDE REGEX "_win\\.cpp$")
    endif()
    add_library(${target} ${kind} ${sources})
    target_include_directories(${target} PUBLIC "${root}")
    target_link_libraries(${target} PUBLIC ${room_USES})
  endif()

  # One translation unit per header, which includes that header alone.
  set(checks "")
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${header}" name)
    set(check "${CMAKE_BINARY_DIR}/rooms/header_checks/${name}.cpp")
    file(CONFIGURE OUTPUT "${check}" CONTENT "#include \"${header}\"\n" @ONLY)
    list(APPEND checks "${check}")
  endforeach()
  if(checks)
    add_library(${target}_headers OBJECT ${checks})
    target_link_libraries(${target}_headers PRIVATE ${target})
  endif()
endfunction()

# Writes root/<header> for each header, forwarding to the source tree, and
# removes forwarders whose header has gone. A forwarder is rewritten only
# when its text changes, so configuring again rebuilds nothing.
function(_orvane_room_forwarders root headers)
  file(GLOB_RECURSE old RELATIVE "${root}" "${root}/*.h")
  foreach(header IN LISTS headers)
    file(CONFIGURE OUTPUT "${root}/${header}"
      CONTENT "#include \"${CMAKE_SOURCE_DIR}/${header}\"\n" @ONLY)
    list(REMOVE_ITEM old "${header}")
  endforeach()
  foreach(gone IN LISTS old)
    file(REMOVE "${root}/${gone}")
  endforeach()
endfunction()

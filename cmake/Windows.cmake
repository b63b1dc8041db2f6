# ---- Windows: the DLL's name and registration resource ----------------------------
# On Windows the host finds the registration resource among the DLL's
# resources (type "PIPL", id 16000, language neutral) instead of in an ELF
# section. The resource compiler embeds pipl.bin, the very bytes of
# entry/pipl.h, written by entry/generator/pipl_dump.cpp.
if(NOT WIN32)
  return()
endif()

enable_language(RC)

# orvane.dll, not liborvane.dll (the name the tool looks for beside it).
set_target_properties(orvane PROPERTIES PREFIX "")

# The generator must run while building. A cross build cannot run its own
# programs without an emulator, so the generator is compiled for and run on
# the build machine (it only writes bytes that do not depend on the target).
# A native Windows build simply builds it with the same compiler.
set(ORVANE_PIPL_DIR ${CMAKE_BINARY_DIR}/pipl)
set(ORVANE_PIPL_BIN ${ORVANE_PIPL_DIR}/pipl.bin)
if(CMAKE_CROSSCOMPILING)
  find_program(ORVANE_BUILD_MACHINE_CXX NAMES c++ g++ clang++ REQUIRED
    DOC "C++ compiler of the build machine, for the resource generator")
  add_custom_command(
    OUTPUT ${ORVANE_PIPL_BIN}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVANE_PIPL_DIR}
    COMMAND ${ORVANE_BUILD_MACHINE_CXX} -std=c++20 -I${CMAKE_SOURCE_DIR}
            ${CMAKE_SOURCE_DIR}/entry/generator/pipl_dump.cpp
            -o ${ORVANE_PIPL_DIR}/pipl_dump
    COMMAND ${ORVANE_PIPL_DIR}/pipl_dump ${ORVANE_PIPL_BIN}
    DEPENDS ${CMAKE_SOURCE_DIR}/entry/generator/pipl_dump.cpp
            ${CMAKE_SOURCE_DIR}/entry/pipl.h
    COMMENT "Writing the registration resource pipl.bin"
    VERBATIM)
else()
  add_executable(orvane_pipl_dump entry/generator/pipl_dump.cpp)
  target_include_directories(orvane_pipl_dump PRIVATE ${CMAKE_SOURCE_DIR})
  add_custom_command(
    OUTPUT ${ORVANE_PIPL_BIN}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVANE_PIPL_DIR}
    COMMAND orvane_pipl_dump ${ORVANE_PIPL_BIN}
    DEPENDS orvane_pipl_dump
    COMMENT "Writing the registration resource pipl.bin"
    VERBATIM)
endif()

target_sources(orvane PRIVATE ${CMAKE_SOURCE_DIR}/entry/orvane_win.rc)
set_source_files_properties(${CMAKE_SOURCE_DIR}/entry/orvane_win.rc
  PROPERTIES OBJECT_DEPENDS ${ORVANE_PIPL_BIN})
# windres looks for pipl.bin on the include path.
target_include_directories(orvane PRIVATE ${ORVANE_PIPL_DIR})

# The linker also writes an import library for every EXE; give the tool's its
# own name so that it does not overwrite the DLL's liborvane.dll.a.
set_target_properties(orvane_tool PROPERTIES ARCHIVE_OUTPUT_NAME orvane_tool)

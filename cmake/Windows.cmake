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

# One target owns the command: targets that only name pipl.bin (below) would
# each get a copy of it, and with Makefiles and -j the copies run at once and
# trip over each other's half-written files. Those targets depend on this one
# instead, so the file is there before any of them starts.
add_custom_target(orvane_pipl DEPENDS ${ORVANE_PIPL_BIN})

target_sources(orvane PRIVATE ${CMAKE_SOURCE_DIR}/entry/orvane_win.rc)
add_dependencies(orvane orvane_pipl)
set_source_files_properties(${CMAKE_SOURCE_DIR}/entry/orvane_win.rc
  PROPERTIES OBJECT_DEPENDS ${ORVANE_PIPL_BIN})
# windres looks for pipl.bin on the include path.
target_include_directories(orvane PRIVATE ${ORVANE_PIPL_DIR})

# The tool's own resource (its manifest) is added in cmake/Tool.cmake.

# ---- Windows: tests run under Wine --------------------------------------------------
# The host math test checks on Windows what it checks on Linux, down to the
# same digest of results. Debian ships GoogleTest for the build machine only,
# so it is built here from Debian's source package (googletest, in
# /usr/src/googletest). scripts/test-windows runs it.
set(ORVANE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest sources, for the tests of a Windows build")
if(EXISTS ${ORVANE_GTEST_SOURCE_DIR}/CMakeLists.txt AND
   NOT TARGET test_hostmath)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ORVANE_GTEST_SOURCE_DIR}
    ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Its code, not ours: built with its own flags, warnings not errors.
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "")
  add_executable(test_hostmath tests/hostmath/host_math_test.cpp)
  target_link_libraries(test_hostmath PRIVATE standin GTest::gtest_main)
  enable_testing()
  add_test(NAME hostmath COMMAND test_hostmath)
endif()

# DLLs the Windows loader must refuse (scripts/test-windows loads them):
# without the registration resource, with it in another language than
# neutral, and with it but without the entry point it names.
set(ORVANE_FIXTURES ${CMAKE_SOURCE_DIR}/tests/windows/fixtures)
foreach(fixture IN ITEMS no_resource english_pipl no_entry)
  add_library(orvane_fixture_${fixture} SHARED ${ORVANE_FIXTURES}/plain_dll.cpp)
  set_target_properties(orvane_fixture_${fixture} PROPERTIES
    PREFIX "" OUTPUT_NAME ${fixture}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fixtures
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fixtures)
endforeach()
target_sources(orvane_fixture_english_pipl PRIVATE ${ORVANE_FIXTURES}/english_pipl.rc)
target_sources(orvane_fixture_no_entry PRIVATE ${ORVANE_FIXTURES}/neutral_pipl.rc)
foreach(rc IN ITEMS english_pipl neutral_pipl)
  set_source_files_properties(${ORVANE_FIXTURES}/${rc}.rc
    PROPERTIES OBJECT_DEPENDS ${ORVANE_PIPL_BIN})
endforeach()
foreach(fixture IN ITEMS english_pipl no_entry)
  target_include_directories(orvane_fixture_${fixture} PRIVATE ${ORVANE_PIPL_DIR})
  add_dependencies(orvane_fixture_${fixture} orvane_pipl)
endforeach()

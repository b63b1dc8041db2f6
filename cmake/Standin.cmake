# ---- The stand-in host and the tool ---------------------------------------------
find_package(OpenMP REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)

# One folder per role under standin/ (loader, session, services, sampling).
# System-specific sources end in _posix.cpp or _win.cpp.
file(GLOB_RECURSE STANDIN_SOURCES CONFIGURE_DEPENDS standin/*.cpp)
if(WIN32)
  list(FILTER STANDIN_SOURCES EXCLUDE REGEX "_posix\\.cpp$")
else()
  list(FILTER STANDIN_SOURCES EXCLUDE REGEX "_win\\.cpp$")
endif()
add_library(standin STATIC ${STANDIN_SOURCES})
target_include_directories(standin PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(standin PUBLIC OpenMP::OpenMP_CXX ${CMAKE_DL_LIBS})

file(GLOB TOOL_SOURCES CONFIGURE_DEPENDS tool/*.cpp)
# The image decoder (the system's stb_image) works on damaged files with
# arithmetic the language leaves undefined: signed products that overflow
# (JPEG), a null pointer handed to memcpy with a length of 0 (PNG with an
# empty first IDAT chunk) and a 32-bit shift by 32 (progressive JPEG whose
# coded data runs out). The first two are made defined for this one file;
# the shift does what the processor's shift does. None of them reaches
# memory, and the sanitizers leave the three alone in this file only.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set_source_files_properties(tool/stb_impl.cpp PROPERTIES COMPILE_OPTIONS
    "-fwrapv;-fno-delete-null-pointer-checks;-fno-sanitize=signed-integer-overflow,nonnull-attribute,shift")
endif()
add_executable(orvane_tool ${TOOL_SOURCES})
set_target_properties(orvane_tool PROPERTIES OUTPUT_NAME orvane)
target_include_directories(orvane_tool SYSTEM PRIVATE ${STB_INCLUDE_DIR})
target_compile_definitions(orvane_tool PRIVATE
  ORVANE_VERSION="${PROJECT_VERSION}")
target_link_libraries(orvane_tool PRIVATE standin CLI11::CLI11)
# The tool loads the plug-in built beside it.
add_dependencies(orvane_tool orvane)

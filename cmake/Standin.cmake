# ---- The stand-in host and the tool ---------------------------------------------
find_package(OpenMP REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)

# System-specific sources end in _posix.cpp or _win.cpp.
file(GLOB STANDIN_SOURCES CONFIGURE_DEPENDS standin/*.cpp)
if(WIN32)
  list(FILTER STANDIN_SOURCES EXCLUDE REGEX "_posix\\.cpp$")
else()
  list(FILTER STANDIN_SOURCES EXCLUDE REGEX "_win\\.cpp$")
endif()
add_library(standin STATIC ${STANDIN_SOURCES})
target_include_directories(standin PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(standin PUBLIC OpenMP::OpenMP_CXX ${CMAKE_DL_LIBS})

file(GLOB TOOL_SOURCES CONFIGURE_DEPENDS tool/*.cpp)
# The image decoder (the system's stb_image) multiplies signed integers that
# overflow on damaged JPEG files and hands memcpy a null pointer with a
# length of 0 on PNG files with an empty first IDAT chunk. Both are made
# defined behaviour for this one file, which the sanitizers then leave alone.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set_source_files_properties(tool/stb_impl.cpp PROPERTIES COMPILE_OPTIONS
    "-fwrapv;-fno-delete-null-pointer-checks;-fno-sanitize=signed-integer-overflow,nonnull-attribute")
endif()
add_executable(orvane_tool ${TOOL_SOURCES})
set_target_properties(orvane_tool PROPERTIES OUTPUT_NAME orvane)
target_include_directories(orvane_tool SYSTEM PRIVATE ${STB_INCLUDE_DIR})
target_compile_definitions(orvane_tool PRIVATE
  ORVANE_VERSION="${PROJECT_VERSION}")
target_link_libraries(orvane_tool PRIVATE standin CLI11::CLI11)
# The tool loads the plug-in built beside it.
add_dependencies(orvane_tool orvane)

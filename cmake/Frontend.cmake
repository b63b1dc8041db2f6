# ---- What the front ends share (frontend/) ---------------------------------------
# The tool, the frei0r filter, the Python module and the OBS module stand on
# this room (cmake/Rooms.cmake): it uses only the stand-in host and the
# interface below it.
orvane_room(orvane_frontend STATIC frontend USES standin orvane_host)

# ---- Picture files (frontend/pictures/) -------------------------------------------
# Picture files read with their guards and written, output files put in
# place, the sample card: for every front end that reads or writes picture
# files (the tool, the Python module). It stands on frontend/.
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
# zlib inflates a PNG's image data under the header's size before the
# decoder does (picture_guards.h), and deflates the PNG files written
# (png_encoder.cpp). The Windows tool links it statically: it ships without
# DLLs beside the system's.
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
# The image decoder (the system's stb_image) works on damaged files with
# arithmetic the language leaves undefined: signed products that overflow
# (JPEG), a null pointer handed to memcpy with a length of 0 (PNG with an
# empty first IDAT chunk) and a 32-bit shift by 32 (progressive JPEG whose
# coded data runs out). The first two are made defined for this one file;
# the shift does what the processor's shift does. None of them reaches
# memory, and the sanitizers leave the three alone in this file only.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set_source_files_properties(frontend/pictures/stb_impl.cpp PROPERTIES
    COMPILE_OPTIONS
    "-fwrapv;-fno-delete-null-pointer-checks;-fno-sanitize=signed-integer-overflow,nonnull-attribute,shift")
endif()
orvane_room(orvane_pictures STATIC frontend/pictures
  USES orvane_frontend standin orvane_host)
# The codecs' headers are system headers (no warnings from their code).
target_include_directories(orvane_pictures SYSTEM PRIVATE ${STB_INCLUDE_DIR})
target_link_libraries(orvane_pictures PRIVATE ZLIB::ZLIB)

# Cross-compiles for Windows x86-64 with Debian's mingw-w64 toolchain
# (packages g++-mingw-w64-x86-64-posix and binutils-mingw-w64-x86-64, which
# scripts/install-windows-deps installs).
#
#   cmake -S . -B build-win -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The posix-threads variant of the compiler is used: it is the one that ships
# std::thread. Everything the toolchain supplies (libgcc, libstdc++,
# libwinpthread) is linked statically, so the DLL and the EXE import only
# system DLLs (KERNEL32.dll, msvcrt.dll and whatever Win32 libraries the code
# asks for itself).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(MINGW_TRIPLET x86_64-w64-mingw32)

find_program(MINGW_CXX NAMES ${MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(MINGW_CC NAMES ${MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(MINGW_WINDRES NAMES ${MINGW_TRIPLET}-windres REQUIRED)

set(CMAKE_C_COMPILER ${MINGW_CC})
set(CMAKE_CXX_COMPILER ${MINGW_CXX})
set(CMAKE_RC_COMPILER ${MINGW_WINDRES})

# Headers and libraries of the target come from the mingw-w64 sysroot only;
# programs (build tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})

# The header-only libraries (CLI11, nlohmann::json, stb, the frei0r header)
# come from the build machine's Debian packages, which put them in
# /usr/include. That folder cannot be searched as a whole (it holds glibc's
# headers), so a small overlay root in the build tree links just those
# libraries and their package files, and joins the find roots:
# find_package(CLI11 CONFIG), find_package(nlohmann_json CONFIG),
# find_path(... stb_image.h PATH_SUFFIXES stb) and find_path(... frei0r.h)
# then work unchanged, and CLI11::CLI11 and nlohmann_json::nlohmann_json
# point at the overlay's include folder.
set(MINGW_HOST_HEADERS_ROOT "${CMAKE_BINARY_DIR}/mingw-host-headers")
foreach(link IN ITEMS include/CLI include/nlohmann include/stb include/frei0r.h
    share/cmake/CLI11 share/cmake/nlohmann_json)
  if(EXISTS "/usr/${link}" AND NOT EXISTS "${MINGW_HOST_HEADERS_ROOT}/${link}")
    get_filename_component(parent "${MINGW_HOST_HEADERS_ROOT}/${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "/usr/${link}" "${MINGW_HOST_HEADERS_ROOT}/${link}" SYMBOLIC)
  endif()
endforeach()
list(APPEND CMAKE_FIND_ROOT_PATH "${MINGW_HOST_HEADERS_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLL of the toolchain: -static makes the driver pick libgcc,
# libstdc++ and libwinpthread as archives, for EXEs and DLLs alike.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Cross-built programs run under Wine (package wine64), whose loader Debian
# keeps off PATH. CMake uses this for try_run(), add_test() commands naming a
# target and gtest discovery. Set WINEPREFIX in the environment to keep the
# Wine prefix out of $HOME. A UTF-8 locale, as Wine reads command lines in
# the locale's character set (ASCII when none is set).
find_program(MINGW_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(MINGW_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all LC_ALL=C.UTF-8
    ${MINGW_WINE64})
endif()

# ---- The stand-in host ------------------------------------------------------------
find_package(Threads REQUIRED)

# One folder per role under standin/ (loader, session, services, state,
# sampling, threads). System-specific sources end in _posix.cpp or _win.cpp.
file(GLOB_RECURSE STANDIN_SOURCES CONFIGURE_DEPENDS standin/*.cpp)
if(WIN32)
  list(FILTER STANDIN_SOURCES EXCLUDE REGEX "_posix\\.cpp$")
else()
  list(FILTER STANDIN_SOURCES EXCLUDE REGEX "_win\\.cpp$")
endif()
add_library(standin STATIC ${STANDIN_SOURCES})
target_include_directories(standin PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(standin PUBLIC Threads::Threads ${CMAKE_DL_LIBS})

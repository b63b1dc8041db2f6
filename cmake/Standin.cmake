# ---- The stand-in host ------------------------------------------------------------
find_package(Threads REQUIRED)

# One room per folder under standin/ (cmake/Rooms.cmake), in the order
# ARCHITECTURE.md gives: session -> services -> state -> sampling -> threads,
# and session -> loader. System-specific sources end in _posix.cpp or
# _win.cpp.
orvane_room(standin_threads STATIC standin/threads USES Threads::Threads)
orvane_room(standin_sampling STATIC standin/sampling
  USES standin_threads orvane_host)
orvane_room(standin_state STATIC standin/state USES standin_sampling)
orvane_room(standin_services STATIC standin/services USES standin_state)
orvane_room(standin_loader STATIC standin/loader
  USES orvane_host ${CMAKE_DL_LIBS})
orvane_room(standin_session STATIC standin/session
  USES standin_services standin_loader)
# A shared library that links the host (the frei0r filter, the Python
# module) makes these position independent.
set(ORVANE_STANDIN_ROOMS standin_threads standin_sampling standin_state
  standin_services standin_loader standin_session)

# The whole host, for what is built on it.
add_library(standin INTERFACE)
target_link_libraries(standin INTERFACE standin_session)

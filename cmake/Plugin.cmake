# ---- The plug-in ---------------------------------------------------------------
file(GLOB ORVANE_PLUGIN_SOURCES CONFIGURE_DEPENDS
  entry/*.cpp support/*.cpp params/*.cpp geometry/*.cpp render/*.cpp
  preview/*.cpp)
if(NOT WIN32)
  list(FILTER ORVANE_PLUGIN_SOURCES EXCLUDE REGEX "_win\\.cpp$")
endif()

add_library(orvane_objects OBJECT ${ORVANE_PLUGIN_SOURCES})
target_include_directories(orvane_objects PUBLIC ${CMAKE_SOURCE_DIR})
set_target_properties(orvane_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

# The library the host loads: exports EffectMain and nothing else.
add_library(orvane SHARED $<TARGET_OBJECTS:orvane_objects>)
if(NOT WIN32)
  target_link_options(orvane PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/entry/exports.map
    -Wl,--no-undefined)
endif()

# The same code, linked straight into tests.
add_library(orvane_static STATIC $<TARGET_OBJECTS:orvane_objects>)
target_include_directories(orvane_static PUBLIC ${CMAKE_SOURCE_DIR})

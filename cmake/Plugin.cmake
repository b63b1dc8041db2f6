# ---- The plug-in ---------------------------------------------------------------
# Its rooms, each standing on the one below (cmake/Rooms.cmake). host/ is
# the host's interface, which the stand-in host stands on too.
orvane_room(orvane_host INTERFACE host)
orvane_room(orvane_support OBJECT support USES orvane_host)
orvane_room(orvane_params OBJECT params USES orvane_support)
orvane_room(orvane_geometry OBJECT geometry USES orvane_params)
orvane_room(orvane_preview OBJECT preview USES orvane_geometry)
orvane_room(orvane_render OBJECT render USES orvane_preview)
orvane_room(orvane_entry OBJECT entry USES orvane_render)
set(ORVANE_EFFECT_ROOMS orvane_support orvane_params orvane_geometry
  orvane_preview orvane_render orvane_entry)
set_target_properties(${ORVANE_EFFECT_ROOMS} PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

# The library the host loads: exports EffectMain and nothing else.
add_library(orvane SHARED)
target_link_libraries(orvane PRIVATE ${ORVANE_EFFECT_ROOMS})
orvane_exports_only(orvane entry/exports.map)
if(NOT WIN32)
  target_link_options(orvane PRIVATE -Wl,--no-undefined)
endif()

# The same code, linked straight into tests.
add_library(orvane_static STATIC)
target_link_libraries(orvane_static PUBLIC ${ORVANE_EFFECT_ROOMS})

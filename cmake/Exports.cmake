# ---- What a shared library exports -------------------------------------------------
# orvane_exports_only(<target> <map>): the library exports what the linker
# version script <map> (a path in the source tree) names and nothing else,
# and links again when the script changes. Windows libraries export what
# their sources mark instead.
function(orvane_exports_only target map)
  if(WIN32)
    return()
  endif()
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/${map})
  set_property(TARGET ${target} APPEND PROPERTY
    LINK_DEPENDS ${CMAKE_SOURCE_DIR}/${map})
endfunction()

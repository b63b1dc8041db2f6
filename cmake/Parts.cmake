# ---- What the optional parts share -----------------------------------------------
# The frei0r filter, the Python module and the OBS module are each built only
# where what they need is found.

# From a part's own file: leaves the part out, saying what was not found,
# unless the variable named by found is true. A macro, so that its return()
# ends the part's file.
macro(orvane_part_needs found what part)
  if(NOT ${found})
    message(STATUS "${what} not found: no ${part}")
    return()
  endif()
endmacro()

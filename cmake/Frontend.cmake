# ---- What the front ends share (frontend/) ---------------------------------------
# The tool, the frei0r filter, the Python module and the OBS module stand on
# this room (cmake/Rooms.cmake): it uses only the stand-in host and the
# interface below it.
orvane_room(orvane_frontend STATIC frontend USES standin orvane_host)

# Plants an include in a source of a room and compiles it with that room's
# include folders (cmake/Rooms.cmake): an include of a header above the room
# must fail for want of the file, an include of the room's own header must
# compile, so that the failure is the rule's and not the probe's.
#
#   cmake -DCOMPILER=c++ -DINCLUDES="dir|dir..." -DABOVE=render/render.h
#         -DOWN=params/params.h -DWORK=folder -P plant_include.cmake
string(REPLACE "|" ";" include_dirs "${INCLUDES}")
set(flags -std=c++20 -fsyntax-only)
foreach(dir IN LISTS include_dirs)
  list(APPEND flags "-I${dir}")
endforeach()
file(MAKE_DIRECTORY "${WORK}")

function(compile_include header code_var output_var)
  file(WRITE "${WORK}/planted.cpp" "#include \"${header}\"\n")
  execute_process(COMMAND "${COMPILER}" ${flags} "${WORK}/planted.cpp"
    RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${code_var} "${code}" PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

compile_include("${OWN}" code output)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the room's own ${OWN} does not compile:\n${output}")
endif()

compile_include("${ABOVE}" code output)
if(code EQUAL 0)
  message(FATAL_ERROR "${ABOVE} compiles in a room below it")
endif()
string(FIND "${output}" "${ABOVE}" named)
if(named EQUAL -1 OR NOT output MATCHES "No such file|not found")
  message(FATAL_ERROR "the planted include failed, but not for want of "
    "${ABOVE}:\n${output}")
endif()
message(STATUS "${ABOVE} cannot be reached from the room")

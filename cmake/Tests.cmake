# ---- Tests ------------------------------------------------------------------------
if(ORVANE_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # One executable per folder under tests/, except the areas whose part of
  # the build is optional: that part's cmake file builds their tests.
  set(ORVANE_OPTIONAL_TEST_AREAS frei0r obs)
  file(GLOB TEST_AREAS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
  foreach(area_dir ${TEST_AREAS})
    get_filename_component(area ${area_dir} NAME)
    if(IS_DIRECTORY ${area_dir} AND NOT area IN_LIST ORVANE_OPTIONAL_TEST_AREAS)
      file(GLOB area_sources CONFIGURE_DEPENDS ${area_dir}/*.cpp)
      if(area_sources)
        add_executable(test_${area} ${area_sources})
        target_link_libraries(test_${area} PRIVATE orvane_static standin
          orvane_cli GTest::gtest GTest::gmock GTest::gtest_main)
        target_include_directories(test_${area} PRIVATE ${CMAKE_SOURCE_DIR})
        target_compile_definitions(test_${area} PRIVATE
          ORVANE_PLUGIN_PATH="$<TARGET_FILE:orvane>"
          ORVANE_TOOL_PATH="${CMAKE_BINARY_DIR}/bin/orvane"
          ORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
        add_dependencies(test_${area} orvane orvane_tool)
        # A parameterised case is named by its own name, not by the value
        # GoogleTest prints, which can run to a hundred characters.
        gtest_discover_tests(test_${area} DISCOVERY_TIMEOUT 60
          NO_PRETTY_VALUES)
      endif()
    endif()
  endforeach()
  # The serve tests are clients of the server, through the same HTTP library.
  if(TARGET test_serve)
    target_link_libraries(test_serve PRIVATE orvane_httplib)
  endif()
  # bench_digest's frames keep the lines committed in tests/golden/data/; a
  # frame that differs is written as a PNG into golden-mismatch/.
  add_test(NAME Golden.bench_digest COMMAND bench_digest
    --check ${CMAKE_SOURCE_DIR}/tests/golden/data/bench_digest.txt
    --pictures ${CMAKE_BINARY_DIR}/golden-mismatch)

  # Rooms: an include against the order of the rooms fails to build
  # (cmake/Rooms.cmake). Each case plants, in a room, an include of a header
  # above it, and an include of one of its own that must compile, with the
  # include folders of the room's target (a room of an optional part adds
  # its case where that part is built).
  function(orvane_room_case room above own)
    add_test(NAME Rooms.${room} COMMAND ${CMAKE_COMMAND}
      -DCOMPILER=${CMAKE_CXX_COMPILER}
      "-DINCLUDES=$<JOIN:$<TARGET_PROPERTY:${room},INCLUDE_DIRECTORIES>,|>"
      -DABOVE=${above} -DOWN=${own}
      -DWORK=${CMAKE_BINARY_DIR}/rooms/planted/${room}
      -P ${CMAKE_SOURCE_DIR}/tests/rooms/plant_include.cmake)
  endfunction()
  #   room                a header above it                 one of its own
  set(ORVANE_ROOM_CASES
    "orvane_support       params/params.h                   support/support.h"
    "orvane_params        render/render.h                   params/params.h"
    "orvane_geometry      preview/preview.h                 geometry/geometry.h"
    "orvane_preview       render/render.h                   preview/preview.h"
    "orvane_render        entry/entry.h                     render/render.h"
    "orvane_entry         standin/session/session.h         entry/entry.h"
    "standin_threads      standin/sampling/source_sampler.h standin/threads/parallel_for.h"
    "standin_sampling     standin/state/host_effect.h       standin/sampling/sampler_slot.h"
    "standin_state        standin/services/pixels.h         standin/state/host_effect.h"
    "standin_services     standin/session/session.h         standin/services/pixels.h"
    "standin_loader       standin/session/session.h         standin/loader/plugin.h"
    "standin_session      render/render.h                   standin/session/session.h"
    "orvane_frontend      tool/cli/tool_host.h              frontend/plugin_search.h"
    "orvane_pictures      tool/image/downsample.h           frontend/pictures/raster_guards.h"
    "orvane_tool_image    tool/cli/commands.h               tool/image/downsample.h"
    "orvane_tool_cli      tool/serve/command.h              tool/cli/exit_codes.h")
  foreach(room_case IN LISTS ORVANE_ROOM_CASES)
    separate_arguments(room_case UNIX_COMMAND "${room_case}")
    list(GET room_case 0 room)
    list(GET room_case 1 above)
    list(GET room_case 2 own)
    orvane_room_case(${room} ${above} ${own})
  endforeach()

  # A golden render that changed is written here to look at.
  if(TARGET test_golden)
    target_compile_definitions(test_golden PRIVATE
      ORVANE_MISMATCH_DIR="${CMAKE_BINARY_DIR}/golden-mismatch")
  endif()

  # Decompression bombs are made at test time (tests/support/png_bomb.h).
  foreach(area hostile serve)
    if(TARGET test_${area})
      target_link_libraries(test_${area} PRIVATE ZLIB::ZLIB)
    endif()
  endforeach()
endif()

# ---- Tests ------------------------------------------------------------------------
if(ORVANE_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # One executable per folder under tests/, except the areas whose part of
  # the build is optional: that part's cmake file builds their tests.
  set(ORVANE_OPTIONAL_TEST_AREAS frei0r)
  file(GLOB TEST_AREAS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
  foreach(area_dir ${TEST_AREAS})
    get_filename_component(area ${area_dir} NAME)
    if(IS_DIRECTORY ${area_dir} AND NOT area IN_LIST ORVANE_OPTIONAL_TEST_AREAS)
      file(GLOB area_sources CONFIGURE_DEPENDS ${area_dir}/*.cpp)
      if(area_sources)
        add_executable(test_${area} ${area_sources})
        target_link_libraries(test_${area} PRIVATE orvane_static standin
          orvane_cli GTest::gtest GTest::gmock GTest::gtest_main)
        target_compile_definitions(test_${area} PRIVATE
          ORVANE_PLUGIN_PATH="$<TARGET_FILE:orvane>"
          ORVANE_TOOL_PATH="${CMAKE_BINARY_DIR}/bin/orvane"
          ORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
        add_dependencies(test_${area} orvane orvane_tool)
        gtest_discover_tests(test_${area} DISCOVERY_TIMEOUT 60)
      endif()
    endif()
  endforeach()
  # The serve tests are clients of the server, through the same HTTP library.
  if(TARGET test_serve)
    target_link_libraries(test_serve PRIVATE orvane_httplib)
  endif()
  # Decompression bombs are made at test time (tests/support/png_bomb.h).
  foreach(area hostile serve)
    if(TARGET test_${area})
      target_link_libraries(test_${area} PRIVATE ZLIB::ZLIB)
    endif()
  endforeach()
endif()

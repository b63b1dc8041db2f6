# ---- Benchmarks (not part of the test run) -----------------------------------------
# bench_render: every render path through the stand-in host and the real
# plug-in. bench_compare (bench/compare/) is added when OpenCV is found.
# They measure with the POSIX clocks and resource counts (bench_host), which
# the Windows build lacks, as it lacks the benchmark library.
if(WIN32)
  return()
endif()
add_library(bench_host STATIC bench/bench_host.cpp)
target_include_directories(bench_host PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_host PUBLIC standin)
target_compile_definitions(bench_host PRIVATE
  ORVANE_PLUGIN_PATH="$<TARGET_FILE:orvane>")

# A digest of every path's output: the same before and after a change made
# for speed. Built without the benchmark library, as ctest runs it
# (cmake/Tests.cmake); it writes a frame that differs with the tool's PNG
# writer.
add_executable(bench_digest bench/render_digest.cpp)
target_link_libraries(bench_digest PRIVATE bench_host orvane_cli)
add_dependencies(bench_digest orvane)

find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_render bench/render_bench.cpp)
  target_link_libraries(bench_render PRIVATE bench_host benchmark::benchmark)
  add_dependencies(bench_render orvane)

  # The row functions alone, against a sample callback that reads nothing.
  add_executable(bench_rows bench/row_bench.cpp)
  target_link_libraries(bench_rows PRIVATE orvane_static standin
    benchmark::benchmark)
  target_include_directories(bench_rows PRIVATE ${CMAKE_SOURCE_DIR})

  # One frame taken apart: the effect, the sample callback and the sampler,
  # each timed alone.
  add_executable(bench_parts bench/parts_bench.cpp)
  target_link_libraries(bench_parts PRIVATE bench_host benchmark::benchmark)
  add_dependencies(bench_parts orvane)

  # Motion blur: the time per frame for S sub-frames.
  add_executable(bench_motion_blur bench/motion_blur_bench.cpp)
  target_link_libraries(bench_motion_blur PRIVATE bench_host orvane_cli
    benchmark::benchmark)
  add_dependencies(bench_motion_blur orvane)

  # PNG files of a rendered frame written and read: the tool's writer
  # against the one it replaced, its decoder against zlib's inflate alone.
  add_executable(bench_png bench/png_bench.cpp)
  target_link_libraries(bench_png PRIVATE bench_host orvane_cli ZLIB::ZLIB
    benchmark::benchmark)
  add_dependencies(bench_png orvane)

  find_package(OpenCV QUIET COMPONENTS core imgproc)
  if(OpenCV_FOUND)
    add_subdirectory(bench/compare)
  endif()
else()
  message(STATUS "Google Benchmark not found: no benchmarks")
endif()

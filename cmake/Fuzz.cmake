# ---- Fuzz targets -----------------------------------------------------------------
# libFuzzer targets under fuzz/, built with AddressSanitizer and
# UndefinedBehaviorSanitizer: -DORVANE_FUZZ=ON with clang. Everything in the
# build is then instrumented (the plug-in, the stand-in host, the tool), so
# use a build folder of its own (scripts/test-fuzz uses build-fuzz). The
# target `fuzz` builds all of them; fuzz/corpus/<target>/ holds each seed
# corpus.
option(ORVANE_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(ORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "ORVANE_FUZZ needs clang; no fuzz targets are built")
  else()
    set(ORVANE_FUZZ_SANITIZERS "address,undefined")
    # These variables are read when the build is generated, so they reach the
    # targets defined before this file too.
    string(APPEND CMAKE_CXX_FLAGS
      " -fsanitize=fuzzer-no-link,${ORVANE_FUZZ_SANITIZERS}"
      " -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
    string(APPEND CMAKE_EXE_LINKER_FLAGS " -fsanitize=${ORVANE_FUZZ_SANITIZERS}")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS
      " -fsanitize=${ORVANE_FUZZ_SANITIZERS}")
    # The sanitizer runtime lives in the executable that loads the plug-in,
    # so the library keeps references to it that only loading resolves.
    get_target_property(plugin_link_options orvane LINK_OPTIONS)
    if(plugin_link_options)
      list(REMOVE_ITEM plugin_link_options -Wl,--no-undefined)
      set_target_properties(orvane PROPERTIES LINK_OPTIONS
        "${plugin_link_options}")
    endif()

    add_custom_target(fuzz)
    function(orvane_fuzz_target name)
      add_executable(fuzz_${name} fuzz/${name}_fuzzer.cpp ${ARGN})
      target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(fuzz_${name} PRIVATE orvane_static standin)
      target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR})
      add_dependencies(fuzz fuzz_${name})
    endfunction()

    # The whole command sequence through EffectMain, with a hostile host.
    orvane_fuzz_target(effect)
    # The same through the stand-in host's session.
    orvane_fuzz_target(session)
    # PlotPoint and DrawLine against a plain model of the stepper.
    orvane_fuzz_target(line)
    # The front ends' PNG and JPEG reading (frontend/pictures/).
    orvane_fuzz_target(image)
    target_link_libraries(fuzz_image PRIVATE orvane_cli)
    # The loader's ELF section reader and registration decoder.
    orvane_fuzz_target(loader)
  endif()
endif()

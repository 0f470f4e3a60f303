# Fuzz targets run as tests for a bounded time. Included by the top-level
# CMakeLists.txt before the components, which register their own.

# peergate_fuzz_test(NAME test TARGET executable SOURCES source...
#                    [SEEDS dir] [LIBRARIES library...] [OPTIONS option...]
#                    [DRIVER] [PROPERTIES property value...])
# builds TARGET from SOURCES as a libFuzzer target and registers test NAME,
# which runs it on the committed seeds in SEEDS, if any, and then on new
# inputs with libFuzzer's OPTIONS (-max_total_time=... and so on). New
# inputs and the input of a crash go to the build tree, so that the seeds
# stay as they are.
# With DRIVER, a build without libFuzzer (PEERGATE_FUZZ off, gcc) runs the
# same target under testing/fuzz_driver_main.cc on random inputs instead.
function(peergate_fuzz_test)
  cmake_parse_arguments(PARSE_ARGV 0 fuzz "DRIVER" "NAME;TARGET;SEEDS"
                        "SOURCES;LIBRARIES;OPTIONS;PROPERTIES")
  add_executable(${fuzz_TARGET} ${fuzz_SOURCES})
  target_link_libraries(${fuzz_TARGET} PRIVATE ${fuzz_LIBRARIES})
  if(fuzz_DRIVER AND NOT PEERGATE_FUZZ)
    target_link_libraries(${fuzz_TARGET} PRIVATE fuzz_driver_main)
  else()
    target_compile_options(${fuzz_TARGET} PRIVATE -fsanitize=fuzzer)
    target_link_options(${fuzz_TARGET} PRIVATE -fsanitize=fuzzer)
  endif()
  # libFuzzer writes new inputs into the first folder it is given.
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${fuzz_NAME}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${fuzz_NAME}
           COMMAND ${fuzz_TARGET} ${fuzz_OPTIONS}
                   -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${fuzz_NAME}-
                   ${corpus} ${fuzz_SEEDS})
  if(fuzz_PROPERTIES)
    set_tests_properties(${fuzz_NAME} PROPERTIES ${fuzz_PROPERTIES})
  endif()
endfunction()

# peergate_fuzz_coverage(library) instruments a library that fuzz targets
# link, with PEERGATE_FUZZ, so that libFuzzer follows its branches too
# (without libFuzzer's main: the library's other programs keep their own).
function(peergate_fuzz_coverage library)
  if(PEERGATE_FUZZ)
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
    target_link_options(${library} INTERFACE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Python process tests: each is a script under tests/<component>/ run by
# Debian's python3 with the test harness (tests/harness) on PYTHONPATH, so
# that the scripts import its modules by name. Included by the top-level
# CMakeLists.txt before the components, which register their own.

set(PEERGATE_PYTHON /usr/bin/python3)
set(PEERGATE_TEST_PYTHONPATH "${CMAKE_CURRENT_LIST_DIR}/harness")
# Runs a script as python3 would, but says when a test of it was skipped.
set(PEERGATE_PYTHON_TEST_RUNNER "${CMAKE_CURRENT_LIST_DIR}/harness/run_test.py")
# The exit status of a test program that skipped something and failed
# nothing, for each ctest entry's SKIP_RETURN_CODE (tests/harness/run_test.py,
# testing/skip_status_main.cc).
set(PEERGATE_TEST_SKIPPED 77)

# peergate_python_test(NAME name SCRIPT path [ARGS arg...]
#                      [ENVIRONMENT NAME=value...] [PROPERTIES property value...])
# registers one ctest entry that runs SCRIPT with ARGS; one whose tests were
# skipped shows as skipped.
function(peergate_python_test)
  cmake_parse_arguments(PARSE_ARGV 0 test "" "NAME;SCRIPT" "ARGS;ENVIRONMENT;PROPERTIES")
  add_test(NAME ${test_NAME}
           COMMAND ${PEERGATE_PYTHON} ${PEERGATE_PYTHON_TEST_RUNNER} ${test_SCRIPT} ${test_ARGS})
  set(environment "PYTHONPATH=${PEERGATE_TEST_PYTHONPATH}" ${test_ENVIRONMENT})
  set_tests_properties(${test_NAME} PROPERTIES ENVIRONMENT "${environment}"
                       SKIP_RETURN_CODE ${PEERGATE_TEST_SKIPPED} ${test_PROPERTIES})
endfunction()

# After the tests, ctest's summary goes on with each skipped test and why
# (ctest itself names them, but not the reason).
file(WRITE "${CMAKE_BINARY_DIR}/CTestCustom.cmake"
     "set(CTEST_CUSTOM_POST_TEST \"${PEERGATE_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/harness/skipped_tests.py\")\n")

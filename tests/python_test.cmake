# Python process tests: each is a script under tests/<component>/ run by
# Debian's python3 with the test harness (tests/harness) on PYTHONPATH, so
# that the scripts import its modules by name. Included by the top-level
# CMakeLists.txt before the components, which register their own.

set(PEERGATE_PYTHON /usr/bin/python3)
set(PEERGATE_TEST_PYTHONPATH "${CMAKE_CURRENT_LIST_DIR}/harness")

# peergate_python_test(NAME name SCRIPT path [ARGS arg...]
#                      [ENVIRONMENT NAME=value...] [PROPERTIES property value...])
# registers one ctest entry that runs SCRIPT with ARGS.
function(peergate_python_test)
  cmake_parse_arguments(PARSE_ARGV 0 test "" "NAME;SCRIPT" "ARGS;ENVIRONMENT;PROPERTIES")
  add_test(NAME ${test_NAME} COMMAND ${PEERGATE_PYTHON} ${test_SCRIPT} ${test_ARGS})
  set(environment "PYTHONPATH=${PEERGATE_TEST_PYTHONPATH}" ${test_ENVIRONMENT})
  set_tests_properties(${test_NAME} PROPERTIES ENVIRONMENT "${environment}" ${test_PROPERTIES})
endfunction()

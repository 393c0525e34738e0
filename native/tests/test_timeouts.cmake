# Every CTest time-out grows by one factor, how much slower than the reference machine the tests
# may run here: KELO_TEST_SCALE (scripts/test-scale.mjs, which scripts/test.sh exports before it
# configures). CTest has no multiplier of its own and discovered GoogleTest tests fix theirs when
# the build folder is configured, so the factor is read then: configure again after changing it.
# Without the variable, the same script derives it from the cores this configure may run on.
set(kelo_test_scale "$ENV{KELO_TEST_SCALE}")
if(kelo_test_scale STREQUAL "")
  find_program(KELO_NODE node)
  if(KELO_NODE)
    execute_process(COMMAND ${KELO_NODE} ${PROJECT_SOURCE_DIR}/../scripts/test-scale.mjs
                    OUTPUT_VARIABLE kelo_test_scale OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
endif()
if(NOT kelo_test_scale MATCHES "^[0-9]+(\\.[0-9]+)?$" OR kelo_test_scale LESS 1)
  set(kelo_test_scale 1)
endif()
message(STATUS "Test time-outs x${kelo_test_scale}")

# The factor in thousandths, for CMake's integer arithmetic.
string(REGEX MATCH "^([0-9]+)\\.?([0-9]*)$" _ "${kelo_test_scale}")
string(SUBSTRING "${CMAKE_MATCH_2}000" 0 3 kelo_scale_fraction)
# The leading 1 keeps a fraction such as 050 decimal.
math(EXPR kelo_test_scale_milli "${CMAKE_MATCH_1} * 1000 + 1${kelo_scale_fraction} - 1000")

# `seconds` grown by the factor, in whole seconds rounded up, into `out`.
function(kelo_scaled_seconds out seconds)
  math(EXPR scaled "(${seconds} * ${kelo_test_scale_milli} + 999) / 1000")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()

# kelo_test_timeout(SECONDS TEST...): the tests' TIMEOUT, SECONDS on the reference machine.
function(kelo_test_timeout seconds)
  kelo_scaled_seconds(scaled ${seconds})
  set_tests_properties(${ARGN} PROPERTIES TIMEOUT ${scaled})
endfunction()

# kelo_discover_tests(TARGET LABELS LABEL... [TIMEOUT SECONDS] [NO_PRETTY_VALUES]): the target's
# GoogleTest tests, discovered after each build of it. The discovery (GoogleTest's 5 s) and each
# test's TIMEOUT, when given, grow by the factor.
function(kelo_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_PRETTY_VALUES" "TIMEOUT" "LABELS")
  kelo_scaled_seconds(discovery 5)
  set(properties LABELS "${arg_LABELS}")
  if(DEFINED arg_TIMEOUT)
    kelo_scaled_seconds(timeout ${arg_TIMEOUT})
    list(APPEND properties TIMEOUT ${timeout})
  endif()
  set(pretty)
  if(arg_NO_PRETTY_VALUES)
    set(pretty NO_PRETTY_VALUES)
  endif()
  gtest_discover_tests(${target} ${pretty} DISCOVERY_TIMEOUT ${discovery}
                       PROPERTIES ${properties})
endfunction()

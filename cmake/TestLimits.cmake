include(GoogleTest)

# The tests' time limits. Each is written as the plain build needs it on a busy machine; a sanitizer
# build runs the same code several times slower, so one factor of the build scales every limit: CTest's
# (through the functions below) and those the tests wait with (testsupport/Limits.h). The factors are
# the slowdowns measured on the slowest tests, those that paint windows or start the emulated
# application: 6.5 to 10 times under ThreadSanitizer, twice under AddressSanitizer.
if(KALMORA_SANITIZER STREQUAL "thread")
  set(KALMORA_TEST_LIMIT_FACTOR 8)
elseif(KALMORA_SANITIZER STREQUAL "address")
  set(KALMORA_TEST_LIMIT_FACTOR 2)
else()
  set(KALMORA_TEST_LIMIT_FACTOR 1)
endif()

# kalmora_scaled_limit(<out-var> <seconds>): the limit in this build.
function(kalmora_scaled_limit out seconds)
  math(EXPR scaled "${seconds} * ${KALMORA_TEST_LIMIT_FACTOR}")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()

# kalmora_test_limit(<seconds> <test>...): the CTest time limit of the tests.
function(kalmora_test_limit seconds)
  kalmora_scaled_limit(scaled ${seconds})
  set_tests_properties(${ARGN} PROPERTIES TIMEOUT ${scaled})
endfunction()

# kalmora_discover_tests(<target> <seconds> [<property> <value>]...): every case of the GoogleTest program
# a CTest test of its own, listed when CTest runs, each with this time limit and the properties given.
function(kalmora_discover_tests target seconds)
  kalmora_scaled_limit(limit ${seconds})
  kalmora_scaled_limit(listing 60)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${listing}
                       PROPERTIES TIMEOUT ${limit} ${ARGN})
endfunction()

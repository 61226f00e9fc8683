# Every CTest limit of the project goes through cmake/TestLimits.cmake, which scales it for the build: no
# build file sets a TIMEOUT or lists GoogleTest cases itself.
#   cmake -DKALMORA_SOURCE_DIR=<source> -P check-limits-through-factor.cmake
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${KALMORA_SOURCE_DIR}
     ${KALMORA_SOURCE_DIR}/CMakeLists.txt ${KALMORA_SOURCE_DIR}/*/CMakeLists.txt ${KALMORA_SOURCE_DIR}/*.cmake)
set(failures)
set(checked 0)
foreach(file IN LISTS files)
  # Build folders and the probe of the limits check are not the project's registrations.
  if(file MATCHES "^(build[^/]*|third-party)/" OR file STREQUAL "cmake/TestLimits.cmake"
     OR file MATCHES "^tests/cmake/")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(READ ${KALMORA_SOURCE_DIR}/${file} text)
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "(set_tests_properties|set_property|gtest_discover_tests|gtest_add_tests)[ \t\n]*\\([^)]*\\)"
         calls "${text}")
  foreach(call IN LISTS calls)
    if(call MATCHES "^gtest_" OR call MATCHES "[ \t\n]TIMEOUT[ \t\n]")
      string(REGEX REPLACE "[ \t\n]+" " " call "${call}")
      list(APPEND failures "${file}: ${call}")
    endif()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "limits set past kalmora_test_limit / kalmora_discover_tests:\n${text}")
endif()
message(STATUS "${checked} build files, every limit through the factor")

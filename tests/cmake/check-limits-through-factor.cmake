# Every CTest limit of the project goes through cmake/TestLimits.cmake, which scales it for the build: no
# build file sets a TIMEOUT or lists GoogleTest cases itself, and every test registered with add_test gets
# a kalmora_test_limit naming it as the add_test does, in the same file (else CTest's default of 1500 s,
# unscaled, holds it).
#   cmake -DKALMORA_SOURCE_DIR=<source> -P check-limits-through-factor.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${KALMORA_SOURCE_DIR}
     ${KALMORA_SOURCE_DIR}/CMakeLists.txt ${KALMORA_SOURCE_DIR}/*/CMakeLists.txt ${KALMORA_SOURCE_DIR}/*.cmake)
set(failures)
set(checked 0)
set(registered 0)
foreach(file IN LISTS files)
  # Build folders, the probe of the limits check and the tree that shows this check failing are not the
  # project's registrations.
  if(file MATCHES "^(build[^/]*|third-party)/" OR file STREQUAL "cmake/TestLimits.cmake"
     OR file MATCHES "^tests/cmake/(probe|unlimited-tree)/")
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

  # The names the file gives its limits: every argument after the seconds.
  string(REGEX MATCHALL "kalmora_test_limit[ \t\n]*\\([^)]*\\)" limit_calls "${text}")
  set(limited)
  foreach(call IN LISTS limit_calls)
    string(REGEX REPLACE "^kalmora_test_limit[ \t\n]*\\([ \t\n]*|[ \t\n]*\\)$" "" arguments "${call}")
    string(REGEX REPLACE "[ \t\n]+" ";" arguments "${arguments}")
    list(POP_FRONT arguments)
    list(APPEND limited ${arguments})
  endforeach()
  # add_test(NAME <name> ...), or the old add_test(<name> <command>...). The word must stand alone:
  # kalmora_add_test registers through kalmora_discover_tests.
  string(REGEX MATCHALL "(^|[^A-Za-z0-9_])add_test[ \t\n]*\\([ \t\n]*[^ \t\n)]+([ \t\n]+[^ \t\n)]+)?" adds "${text}")
  foreach(add IN LISTS adds)
    string(REGEX REPLACE "^[^a]*add_test[ \t\n]*\\([ \t\n]*" "" add "${add}")
    string(REGEX REPLACE "[ \t\n]+" ";" add "${add}")
    list(GET add 0 name)
    if(name STREQUAL "NAME")
      list(GET add 1 name)
    endif()
    math(EXPR registered "${registered} + 1")
    if(NOT name IN_LIST limited)
      list(APPEND failures "${file}: ${name} has no kalmora_test_limit")
    endif()
  endforeach()
endforeach()
if(failures)
  # One line each, as they are, for the reader and for the check's own test.
  list(JOIN failures "\n" text)
  message(NOTICE "${text}")
  list(LENGTH failures count)
  message(FATAL_ERROR "${count} found: a limit set past kalmora_test_limit / kalmora_discover_tests, or a test left without one")
endif()
message(STATUS "${checked} build files, ${registered} tests registered with add_test, every limit through the factor")

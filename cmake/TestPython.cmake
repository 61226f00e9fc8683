# KALMORA_TEST_PYTHON: the Python interpreter the Python-driven tests run with, by the path the interpreter
# gives itself (sys.executable). "python3" on the PATH can be a launcher script that picks a version and
# starts a few programs to do so: 2 s on a busy machine, 8 s with 8 busy loops beside, for every start.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
if(NOT KALMORA_TEST_PYTHON)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
                  OUTPUT_VARIABLE interpreter OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR NOT EXISTS "${interpreter}")
    set(interpreter ${Python3_EXECUTABLE})
  endif()
  set(KALMORA_TEST_PYTHON ${interpreter} CACHE FILEPATH "The Python interpreter of the Python-driven tests")
endif()

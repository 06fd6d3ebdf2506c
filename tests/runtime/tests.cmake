# Extra test rules of the runtime: the number-text fuzz run and the opt-in
# sweep of every single.
#
# Run as a script (cmake -P this file) it builds the fuzz target with clang++
# straight from the sources and runs it for a bounded time.
if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT CLANGXX)
    message("clang++ not found: number text fuzzing skipped")
    return()
  endif()
  file(GLOB sources ${SOURCE_DIR}/runtime/*.cpp ${SOURCE_DIR}/platform/*.cpp)
  file(MAKE_DIRECTORY ${WORK_DIR}/corpus)
  set(seeds "12.5" "-0.25" "1234.567" "&H1F" "&O17" "1.5E3" "1 E 3" "- 5" "0.000025D-7" "1e400")
  set(index 0)
  foreach(seed ${seeds})
    file(WRITE ${WORK_DIR}/corpus/seed${index} "${seed}")
    math(EXPR index "${index} + 1")
  endforeach()
  execute_process(
    COMMAND ${CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -DFACETOR_FUZZ_DRIVER
            -I${SOURCE_DIR} -I${SOURCE_DIR}/tests/runtime
            ${sources} ${SOURCE_DIR}/tests/runtime/number_text_fuzz.cpp
            -o ${WORK_DIR}/number_text_fuzz -lpthread
    RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "building the number text fuzz target failed")
  endif()
  execute_process(
    COMMAND ${WORK_DIR}/number_text_fuzz -max_total_time=20 -runs=20000000 -max_len=512
            -artifact_prefix=${WORK_DIR}/ ${WORK_DIR}/corpus
    RESULT_VARIABLE ran)
  if(NOT ran EQUAL 0)
    message(FATAL_ERROR "number text fuzzing found a fault (input saved in ${WORK_DIR})")
  endif()
  return()
endif()

find_program(FACETOR_CLANGXX NAMES clang++ clang++-14)
add_test(NAME number_text_fuzz
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                 -DWORK_DIR=${CMAKE_BINARY_DIR}/number_text_fuzz
                 -DCLANGXX=${FACETOR_CLANGXX} -P ${CMAKE_CURRENT_LIST_FILE})
set_tests_properties(number_text_fuzz PROPERTIES SKIP_REGULAR_EXPRESSION "fuzzing skipped" TIMEOUT 600)

option(FACETOR_EXHAUSTIVE "Also check the text form of every single value (minutes)" OFF)
if(FACETOR_EXHAUSTIVE)
  target_compile_definitions(test_runtime PRIVATE FACETOR_EXHAUSTIVE)
endif()

# The fuzz tree (make fuzz): the fuzz targets built with clang's libFuzzer
# over the libraries of the tree (FACETOR_SANITIZE=fuzzer), their seed
# inputs written at test time (tests/fuzz/write_seeds.sh, the drawings by
# python3-ezdxf), and a run of each for a bounded time: FACETOR_FUZZ_SECONDS
# in the environment of ctest, 60 unless set (make test sets 20).
#   routine_fuzz         the whole conversion routine under injected faults
#   number_text_fuzz     number text read and written against the reference
#   default_reader_fuzz  the group reader from memory under injected faults
#   drawing_fuzz         the group reader on mutated drawings of a DXF library
include(${CMAKE_SOURCE_DIR}/tests/support/dxfgen.cmake)

find_program(FACETOR_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT FACETOR_SYSTEM_PYTHON)
  find_program(FACETOR_SYSTEM_PYTHON NAMES python3)
endif()

# fuzz_target(NAME LIBRARY SOURCE...)
function(fuzz_target name library)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${FACETOR_WARNINGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${library})
endfunction()

set(allocation_seam ${CMAKE_SOURCE_DIR}/tests/support/allocation_faults.cpp)
fuzz_target(routine_fuzz facetor_app ${CMAKE_CURRENT_LIST_DIR}/routine_fuzz.cpp ${allocation_seam})
fuzz_target(number_text_fuzz facetor_runtime ${CMAKE_CURRENT_LIST_DIR}/number_text_fuzz.cpp)
fuzz_target(default_reader_fuzz facetor_converter ${CMAKE_CURRENT_LIST_DIR}/default_reader_fuzz.cpp
            ${allocation_seam})
fuzz_target(drawing_fuzz facetor_converter ${CMAKE_CURRENT_LIST_DIR}/drawing_fuzz.cpp)
add_custom_target(fuzz_targets DEPENDS routine_fuzz number_text_fuzz default_reader_fuzz drawing_fuzz dxfgen)

set(fuzz_work ${CMAKE_BINARY_DIR}/fuzz)
add_test(NAME fuzz.seeds
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/write_seeds.sh $<TARGET_FILE:dxfgen> ${FACETOR_SYSTEM_PYTHON}
                 ${CMAKE_SOURCE_DIR} ${fuzz_work})
set_tests_properties(fuzz.seeds PROPERTIES TIMEOUT 120 FIXTURES_SETUP fuzz_seeds)

# fuzz_run(NAME [LIBFUZZER-OPTION...]): the run script bounds the time.
function(fuzz_run name)
  add_test(NAME fuzz.${name}
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh $<TARGET_FILE:${name}> ${fuzz_work}/${name} ${ARGN})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 86400 FIXTURES_REQUIRED fuzz_seeds)
endfunction()
fuzz_run(routine_fuzz -max_len=4096)
fuzz_run(number_text_fuzz -max_len=512)
fuzz_run(default_reader_fuzz)
fuzz_run(drawing_fuzz)

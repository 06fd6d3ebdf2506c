# The in-process fuzz run of the whole conversion routine with injected
# faults (tests/fuzz/routine_fuzz.cpp), part of the tests as a short bounded
# run.
#
# Run as a script (cmake -P this file) it builds the fuzz target with clang++
# straight from the sources and runs it for a bounded time.
if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT CLANGXX)
    message("clang++ not found: routine fuzzing skipped")
    return()
  endif()
  file(GLOB sources ${SOURCE_DIR}/runtime/*.cpp ${SOURCE_DIR}/platform/*.cpp
       ${SOURCE_DIR}/files/*.cpp ${SOURCE_DIR}/console/*.cpp ${SOURCE_DIR}/converter/*.cpp
       ${SOURCE_DIR}/text_image/*.cpp ${SOURCE_DIR}/display/*.cpp ${SOURCE_DIR}/app/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/app/main_(batch|window)\\.cpp$")
  # The seed inputs: a fault plan (what, which call, errno, answers) and a DXF
  # of the fixture writer.
  file(MAKE_DIRECTORY ${WORK_DIR}/corpus)
  set(face "1.5 -2 0.25 3 0 0 1E3 4 5")
  execute_process(COMMAND ${DXFGEN} --repeat 3 --face ${face} ${WORK_DIR}/three-faces.dxf RESULT_VARIABLE written)
  if(NOT written EQUAL 0)
    message(FATAL_ERROR "dxfgen could not write the seed DXF")
  endif()
  # Each seed is its plan followed by the DXF bytes as they are (file(READ)
  # would drop the CR of each line end).
  function(write_seed index plan dxf)
    file(WRITE ${WORK_DIR}/plan "${plan}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${WORK_DIR}/plan ${dxf}
                    OUTPUT_FILE ${WORK_DIR}/corpus/seed${index} RESULT_VARIABLE joined)
    if(NOT joined EQUAL 0)
      message(FATAL_ERROR "the seed ${index} could not be written")
    endif()
  endfunction()
  set(index 0)
  foreach(plan "@@@@" "A@@@" "BAA@" "CBBA" "DA@@" "EC@@" "FB@A" "GDAA" "GP@@" "C@A@" "H@@@" "HA@A" "I@@@")
    write_seed(${index} ${plan} ${WORK_DIR}/three-faces.dxf)
    math(EXPR index "${index} + 1")
  endforeach()
  # The parallel mode (bit 1 of the fourth byte, its jobs and piece size in
  # the others) on a longer file of plain numbers, which the workers convert,
  # every third face on a layer called 3DFACE, a line the split may take for
  # the start of a face.
  string(REPLACE "1E3" "999.5" plain_face "${face}")
  execute_process(COMMAND ${DXFGEN} --repeat 8 --face ${plain_face} --face ${plain_face} --layer 3DFACE
                          --face ${plain_face} ${WORK_DIR}/long.dxf RESULT_VARIABLE written)
  if(NOT written EQUAL 0)
    message(FATAL_ERROR "dxfgen could not write the seed DXF")
  endif()
  foreach(plan "@@@B" "A@@z" "BAAz" "CBB7" "DA@2" "EC@R" "FB@S" "GDA~" "BP@/")
    write_seed(${index} ${plan} ${WORK_DIR}/long.dxf)
    math(EXPR index "${index} + 1")
  endforeach()
  # Built again only when a source or header is newer than the program.
  file(GLOB_RECURSE inputs ${SOURCE_DIR}/runtime/* ${SOURCE_DIR}/platform/* ${SOURCE_DIR}/files/*
       ${SOURCE_DIR}/console/* ${SOURCE_DIR}/converter/* ${SOURCE_DIR}/text_image/* ${SOURCE_DIR}/display/*
       ${SOURCE_DIR}/app/*
       ${SOURCE_DIR}/tests/fuzz/* ${BINARY_DIR}/generated/*)
  set(stale FALSE)
  if(NOT EXISTS ${WORK_DIR}/routine_fuzz)
    set(stale TRUE)
  endif()
  foreach(input ${inputs})
    if(NOT stale AND ${input} IS_NEWER_THAN ${WORK_DIR}/routine_fuzz)
      set(stale TRUE)
    endif()
  endforeach()
  if(stale)
    # Every source compiled on its own, eight at a time, then linked.
    set(flags -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
              "-DFACETOR_AUTHOR=\"${AUTHOR}\"" -DFACETOR_VERSION="0"
              -I${SOURCE_DIR} -I${BINARY_DIR}/generated)
    list(APPEND sources ${SOURCE_DIR}/tests/fuzz/routine_fuzz.cpp)
    file(MAKE_DIRECTORY ${WORK_DIR}/objects)
    set(objects "")
    set(batch "")
    set(batch_length 0)
    list(LENGTH sources left)
    foreach(source ${sources})
      string(REPLACE "${SOURCE_DIR}/" "" name ${source})
      string(REPLACE "/" "_" name ${name})
      set(object ${WORK_DIR}/objects/${name}.o)
      list(APPEND objects ${object})
      # Commands of one execute_process run at the same time.
      list(APPEND batch COMMAND ${CLANGXX} ${flags} -c ${source} -o ${object})
      math(EXPR left "${left} - 1")
      math(EXPR batch_length "${batch_length} + 1")
      if(batch_length GREATER_EQUAL 8 OR left EQUAL 0)
        execute_process(${batch} RESULTS_VARIABLE results)
        foreach(r ${results})
          if(NOT r EQUAL 0)
            message(FATAL_ERROR "building the routine fuzz target failed")
          endif()
        endforeach()
        set(batch "")
        set(batch_length 0)
      endif()
    endforeach()
    execute_process(COMMAND ${CLANGXX} ${flags} ${objects} -o ${WORK_DIR}/routine_fuzz -lpthread
                    RESULT_VARIABLE built)
    if(NOT built EQUAL 0)
      message(FATAL_ERROR "linking the routine fuzz target failed")
    endif()
  endif()
  execute_process(
    COMMAND ${WORK_DIR}/routine_fuzz -max_total_time=25 -max_len=4096 -timeout=30
            -artifact_prefix=${WORK_DIR}/ ${WORK_DIR}/corpus
    RESULT_VARIABLE ran)
  if(NOT ran EQUAL 0)
    message(FATAL_ERROR "routine fuzzing found a fault (input saved in ${WORK_DIR})")
  endif()
  return()
endif()

find_program(FACETOR_CLANGXX NAMES clang++ clang++-14)
add_test(NAME routine_fuzz
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DBINARY_DIR=${CMAKE_BINARY_DIR}
                 -DWORK_DIR=${CMAKE_BINARY_DIR}/routine_fuzz -DAUTHOR=${FACETOR_AUTHOR} -DDXFGEN=$<TARGET_FILE:dxfgen>
                 -DCLANGXX=${FACETOR_CLANGXX} -P ${CMAKE_CURRENT_LIST_FILE})
set_tests_properties(routine_fuzz PROPERTIES SKIP_REGULAR_EXPRESSION "fuzzing skipped" TIMEOUT 900)

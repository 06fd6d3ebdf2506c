# ThreadSanitizer runs of the two programs: facetor-batch on real conversions
# (tests/tsan/batch_convert.sh) and the windowed program through one whole
# conversion under Xvfb (tests/tsan/window_convert.sh). The programs come
# from a sanitized tree of the project of their own, configured and built by
# the first test; skipped inside a sanitized build.
if(FACETOR_SANITIZE STREQUAL "")
  set(tsan_tree ${CMAKE_BINARY_DIR}/tsan-tree)
  set(tsan_targets facetor-batch)
  if(TARGET facetor)
    list(APPEND tsan_targets facetor)
  endif()
  list(JOIN tsan_targets " " tsan_target_list)
  add_test(NAME thread_sanitizer_tree
    COMMAND sh -c "\"${CMAKE_COMMAND}\" -S \"${CMAKE_SOURCE_DIR}\" -B \"${tsan_tree}\" -DFACETOR_SANITIZE=thread -DFACETOR_BUILD_TESTS=OFF -DFACETOR_BUILD_DISPLAY=$<IF:$<TARGET_EXISTS:facetor>,ON,OFF> -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && \"${CMAKE_COMMAND}\" --build \"${tsan_tree}\" -j8 --target ${tsan_target_list} >/dev/null")
  set_tests_properties(thread_sanitizer_tree PROPERTIES TIMEOUT 1200 FIXTURES_SETUP tsan_tree)

  add_test(NAME thread_sanitizer_batch
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tsan/batch_convert.sh ${tsan_tree}/facetor-batch $<TARGET_FILE:dxfgen>)
  set_tests_properties(thread_sanitizer_batch PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED tsan_tree)

  if(TARGET facetor)
    add_test(NAME e2e.thread_sanitizer_window
      COMMAND ${CMAKE_SOURCE_DIR}/tools/xvfb-session sh ${CMAKE_SOURCE_DIR}/tests/tsan/window_convert.sh)
    set_tests_properties(e2e.thread_sanitizer_window PROPERTIES
      ENVIRONMENT "FACETOR_BIN=${tsan_tree}/facetor;E2E_DXFGEN=$<TARGET_FILE:dxfgen>;FACETOR_AUTHOR=${FACETOR_AUTHOR}"
      TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS e2e FIXTURES_REQUIRED tsan_tree)
  endif()
endif()

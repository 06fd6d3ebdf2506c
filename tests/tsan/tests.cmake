# The two programs of the thread tree (make tsan) under ThreadSanitizer:
# facetor-batch on real conversions (tests/tsan/batch_convert.sh) and the
# windowed program through one whole conversion under Xvfb
# (tests/tsan/window_convert.sh).
if(FACETOR_TEST_TREE STREQUAL "thread")
  add_test(NAME thread_sanitizer_batch
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tsan/batch_convert.sh $<TARGET_FILE:facetor-batch> $<TARGET_FILE:dxfgen>)
  set_tests_properties(thread_sanitizer_batch PROPERTIES TIMEOUT 600)

  if(TARGET facetor)
    add_test(NAME e2e.thread_sanitizer_window
      COMMAND ${CMAKE_SOURCE_DIR}/tools/xvfb-session sh ${CMAKE_SOURCE_DIR}/tests/tsan/window_convert.sh)
    set_tests_properties(e2e.thread_sanitizer_window PROPERTIES
      ENVIRONMENT "FACETOR_BIN=$<TARGET_FILE:facetor>;E2E_DXFGEN=$<TARGET_FILE:dxfgen>;FACETOR_AUTHOR=${FACETOR_AUTHOR}"
      TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS e2e)
  endif()
endif()

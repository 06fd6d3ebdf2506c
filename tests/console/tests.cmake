# The console tests once more under ThreadSanitizer (the KeyBuffer and the
# input statement are shared between threads without locks). Configures and
# builds a small tree of its own; skipped inside a sanitized build.
if(FACETOR_SANITIZE STREQUAL "")
  set(console_tsan_dir ${CMAKE_BINARY_DIR}/console-tsan)
  add_test(NAME console_thread_sanitizer
    COMMAND sh -c "\"${CMAKE_COMMAND}\" -S \"${CMAKE_SOURCE_DIR}/tests/console/tsan\" -B \"${console_tsan_dir}\" -DFACETOR_SOURCE=\"${CMAKE_SOURCE_DIR}\" >/dev/null && \"${CMAKE_COMMAND}\" --build \"${console_tsan_dir}\" -j8 >/dev/null && TSAN_OPTIONS=halt_on_error=1 \"${console_tsan_dir}/test_console\"")
  set_tests_properties(console_thread_sanitizer PROPERTIES TIMEOUT 600)
endif()

# Windowed end-to-end tests: each script starts its own virtual X server
# (tools/xvfb-session), runs build/facetor in it and drives it with xdotool.
if(TARGET facetor)
  # The window message hook's decoding and the mouse records, without a server.
  add_executable(test_window_hooks
      ${CMAKE_SOURCE_DIR}/tests/e2e/window_hooks_test.cpp
      ${CMAKE_SOURCE_DIR}/platform/x11/window_hooks.cpp
      ${CMAKE_SOURCE_DIR}/display/gl/window_mouse.cpp)
  target_include_directories(test_window_hooks PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(test_window_hooks PRIVATE ${FACETOR_WARNINGS})
  target_link_libraries(test_window_hooks PRIVATE X11::X11 GTest::gtest GTest::gtest_main)
  gtest_discover_tests(test_window_hooks DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)

  # The lock-key states read from a server of the test's own.
  add_executable(test_lock_key_states
      ${CMAKE_SOURCE_DIR}/tests/e2e/lock_key_states_test.cpp
      ${CMAKE_SOURCE_DIR}/platform/x11/xkb_key_states.cpp
      ${CMAKE_SOURCE_DIR}/platform/key_states.cpp)
  target_include_directories(test_lock_key_states PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(test_lock_key_states PRIVATE ${FACETOR_WARNINGS})
  target_link_libraries(test_lock_key_states PRIVATE X11::X11 GTest::gtest GTest::gtest_main)
  add_test(NAME e2e.lock_key_states
           COMMAND ${CMAKE_SOURCE_DIR}/tools/xvfb-session $<TARGET_FILE:test_lock_key_states>)
  set_tests_properties(e2e.lock_key_states PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77 LABELS e2e)

  add_executable(send_close ${CMAKE_SOURCE_DIR}/tests/e2e/send_close.cpp)
  target_compile_options(send_close PRIVATE ${FACETOR_WARNINGS})
  target_link_libraries(send_close PRIVATE X11::X11)

  add_executable(cover_window ${CMAKE_SOURCE_DIR}/tests/e2e/cover_window.cpp)
  target_compile_options(cover_window PRIVATE ${FACETOR_WARNINGS})
  target_link_libraries(cover_window PRIVATE X11::X11)

  set(e2e_env
      "FACETOR_BIN=$<TARGET_FILE:facetor>"
      "E2E_SEND_CLOSE=$<TARGET_FILE:send_close>"
      "E2E_COVER_WINDOW=$<TARGET_FILE:cover_window>"
      "E2E_BATCH_BIN=$<TARGET_FILE:facetor-batch>"
      "E2E_DXFGEN=$<TARGET_FILE:dxfgen>"
      "FACETOR_AUTHOR=${FACETOR_AUTHOR}")
  if(TARGET render-screen)
    list(APPEND e2e_env "E2E_RENDER_SCREEN=$<TARGET_FILE:render-screen>")
  endif()

  file(GLOB e2e_scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.e2e.sh)
  foreach(script ${e2e_scripts})
    get_filename_component(name ${script} NAME)
    string(REPLACE ".e2e.sh" "" name ${name})
    add_test(NAME e2e.${name}
             COMMAND ${CMAKE_SOURCE_DIR}/tools/xvfb-session sh ${script})
    set_tests_properties(e2e.${name} PROPERTIES
        ENVIRONMENT "${e2e_env}"
        TIMEOUT 120
        SKIP_RETURN_CODE 77
        LABELS e2e)
  endforeach()
endif()

# The start-up stop under AddressSanitizer: the windowed program built once
# more in a tree of its own (skipped inside a sanitized build), then stopped
# at several moments of its start-up.
if(TARGET facetor AND FACETOR_SANITIZE STREQUAL "")
  set(e2e_asan_dir ${CMAKE_BINARY_DIR}/e2e-asan)
  add_test(NAME e2e.startup_stop_asan
    COMMAND sh -c "\"${CMAKE_COMMAND}\" -S \"${CMAKE_SOURCE_DIR}\" -B \"${e2e_asan_dir}\" -DFACETOR_SANITIZE=address -DFACETOR_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && \"${CMAKE_COMMAND}\" --build \"${e2e_asan_dir}\" -j8 --target facetor >/dev/null && FACETOR_BIN=\"${e2e_asan_dir}/facetor\" \"${CMAKE_SOURCE_DIR}/tools/xvfb-session\" sh \"${CMAKE_SOURCE_DIR}/tests/e2e/startup_stop.asan.sh\"")
  set_tests_properties(e2e.startup_stop_asan PROPERTIES
      ENVIRONMENT "${e2e_env}"
      TIMEOUT 900
      SKIP_RETURN_CODE 77
      LABELS e2e)
endif()

# Windowed end-to-end tests: each script starts its own virtual X server
# (tools/xvfb-session), runs build/facetor in it and drives it with xdotool.
# The plain tree runs them all; the address tree the two in-process
# programs and the start-up stop; the thread tree none (tests/tsan has its
# window run).
if(TARGET facetor AND NOT FACETOR_TEST_TREE STREQUAL "thread")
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

  if(FACETOR_TEST_TREE STREQUAL "plain")
    file(GLOB e2e_scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.e2e.sh)
    set(e2e_timeout 120)
  else()
    # The start-up stop: a stop during start-up ends cleanly every time,
    # with no report of freed or doubly freed memory.
    set(e2e_scripts ${CMAKE_SOURCE_DIR}/tests/e2e/startup_stop.asan.sh)
    set(e2e_timeout 600)
  endif()
  foreach(script ${e2e_scripts})
    get_filename_component(name ${script} NAME)
    # convert.e2e.sh is e2e.convert; startup_stop.asan.sh e2e.startup_stop_asan.
    string(REGEX REPLACE "(\\.e2e)?\\.sh$" "" name ${name})
    string(REPLACE "." "_" name ${name})
    add_test(NAME e2e.${name}
             COMMAND ${CMAKE_SOURCE_DIR}/tools/xvfb-session sh ${script})
    set_tests_properties(e2e.${name} PROPERTIES
        ENVIRONMENT "${e2e_env}"
        TIMEOUT ${e2e_timeout}
        SKIP_RETURN_CODE 77
        LABELS e2e)
  endforeach()
endif()

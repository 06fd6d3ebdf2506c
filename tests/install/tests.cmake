# The installation (doc/install.cmake) into a scratch folder (plain tree).
if(FACETOR_TEST_TREE STREQUAL "plain")
  add_test(NAME install.layout
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR}/tests/data/any_layout ${FACETOR_BUILD_DISPLAY})
  set_tests_properties(install.layout PROPERTIES TIMEOUT 120)
endif()

# What the tests of every folder share: the DXF fixture writer as a program,
# and the test of what the writer writes.
include(${CMAKE_CURRENT_LIST_DIR}/dxfgen.cmake)

add_executable(test_support ${CMAKE_CURRENT_LIST_DIR}/dxf_fixture_test.cpp)
target_include_directories(test_support PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(test_support PRIVATE ${FACETOR_WARNINGS})
target_link_libraries(test_support PRIVATE GTest::gtest GTest::gtest_main)
gtest_discover_tests(test_support DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The DXF fixture writer as a program (build/dxfgen), for the shell scripts,
# the CMake rules of the tests and the benchmarks. Included by the tests and
# by the benchmarks; whichever comes first defines it.
if(NOT TARGET dxfgen)
  add_executable(dxfgen ${CMAKE_SOURCE_DIR}/tests/support/dxfgen.cpp)
  target_include_directories(dxfgen PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(dxfgen PRIVATE ${FACETOR_WARNINGS})
  set_target_properties(dxfgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

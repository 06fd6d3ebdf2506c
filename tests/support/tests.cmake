# What the tests of every folder share: the DXF fixture writer as a program.
include(${CMAKE_CURRENT_LIST_DIR}/dxfgen.cmake)

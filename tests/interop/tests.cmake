# Interoperability with the field's own tools: DXF files written by ezdxf at
# test time and small hand-written ones, converted by facetor-batch's group
# reader (and by any_layout_convert, the same conversion with the options the
# command line does not offer yet), the faces compared with what ezdxf reads,
# and the OBJ files loaded by `assimp info`. The Debian python3 carries
# python3-ezdxf. Run in the plain and the address tree.
if(FACETOR_TEST_TREE STREQUAL "thread")
  return()
endif()
find_program(FACETOR_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT FACETOR_SYSTEM_PYTHON)
  find_program(FACETOR_SYSTEM_PYTHON NAMES python3)
endif()
add_executable(any_layout_convert ${CMAKE_SOURCE_DIR}/tests/interop/any_layout_convert.cpp)
target_compile_options(any_layout_convert PRIVATE ${FACETOR_WARNINGS})
target_link_libraries(any_layout_convert PRIVATE facetor_converter)
set(interop_cases
    flags-before-reversed-corners r10-colour-before-corners quad-with-equal-corners
    mesh-with-invisible-edges fixed-layout r12-with-handles r12-without-handles
    r12-colour-after-layer r2000 r2018-extended-data r12-extended-data-triangles
    polyface-mesh polyface-mesh-in-placed-block nested-blocks not-converted y-up
    unreadable-files command-line)
foreach(version r12 r2000 r2010 r2018)
  list(APPEND interop_cases quads-${version} polyface-in-blocks-${version} polygon-meshes-${version}
       colours-${version})
  if(NOT version STREQUAL "r12")
    list(APPEND interop_cases mesh-ngons-${version})
  endif()
endforeach()
foreach(case ${interop_cases})
  add_test(NAME interop.${case}
           COMMAND ${FACETOR_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/interop_test.py
                   $<TARGET_FILE:facetor-batch> $<TARGET_FILE:any_layout_convert>
                   ${CMAKE_SOURCE_DIR}/tests/data/any_layout ${case})
  set_tests_properties(interop.${case} PROPERTIES LABELS interop TIMEOUT 300)
endforeach()

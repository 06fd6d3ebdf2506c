# Interoperability with the field's own tools: DXF files written by ezdxf at
# test time and small hand-written ones, converted by facetor-batch with both
# readers, the faces compared with what ezdxf reads, and the OBJ files loaded
# by `assimp info`. The Debian python3 carries python3-ezdxf.
find_program(FACETOR_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT FACETOR_SYSTEM_PYTHON)
  find_program(FACETOR_SYSTEM_PYTHON NAMES python3)
endif()
set(interop_cases
    flags-before-reversed-corners r10-colour-before-corners quad-with-equal-corners
    mesh-with-invisible-edges fixed-layout r12-with-handles r12-without-handles
    r12-colour-after-layer r2000 r2018-extended-data r12-extended-data-triangles
    polyface-mesh polyface-mesh-in-placed-block nested-blocks unreadable-files command-line)
foreach(case ${interop_cases})
  add_test(NAME interop.${case}
           COMMAND ${FACETOR_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/interop_test.py
                   $<TARGET_FILE:facetor-batch> ${CMAKE_SOURCE_DIR}/tests/data/any_layout ${case})
  set_tests_properties(interop.${case} PROPERTIES LABELS interop TIMEOUT 300)
endforeach()

# The batch program with the allocation and thread-creation fault seams of
# tests/app/faults/, for the out-of-memory tests of test_app.
if(TARGET test_app)
  add_executable(facetor-batch-faults ${CMAKE_SOURCE_DIR}/app/main_batch.cpp
                 ${CMAKE_SOURCE_DIR}/tests/app/faults/batch_faults.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/allocation_faults.cpp)
  target_compile_options(facetor-batch-faults PRIVATE ${FACETOR_WARNINGS})
  target_compile_definitions(facetor-batch-faults PRIVATE FACETOR_VERSION="${FACETOR_VERSION}")
  # pthread_create is exported, so that the C++ library's calls reach the seam.
  target_link_options(facetor-batch-faults PRIVATE -Wl,--export-dynamic-symbol=pthread_create)
  target_link_libraries(facetor-batch-faults PRIVATE facetor_app ${CMAKE_DL_LIBS})
  add_dependencies(test_app facetor-batch-faults)
endif()

# The opt-in sweep of every single.
option(FACETOR_EXHAUSTIVE "Also check the text form of every single value (minutes)" OFF)
if(FACETOR_EXHAUSTIVE)
  target_compile_definitions(test_runtime PRIVATE FACETOR_EXHAUSTIVE)
endif()

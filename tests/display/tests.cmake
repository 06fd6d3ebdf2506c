# The display tests run the screen renderer tool as a process.
if(TARGET test_display AND TARGET render-screen)
  add_dependencies(test_display render-screen)
endif()

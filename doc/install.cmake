# Installation, the way a Linux tool is installed: both programs in bin/, a
# man page for each in share/man/man1/, and a desktop entry for the window
# program in share/applications/. `cmake --install BUILD [--prefix DIR]`, or
# `make install` (PREFIX=DIR, DESTDIR=DIR as usual).
include(GNUInstallDirs)
install(TARGETS facetor-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/facetor-batch.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(FACETOR_BUILD_DISPLAY)
  install(TARGETS facetor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/facetor.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/facetor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

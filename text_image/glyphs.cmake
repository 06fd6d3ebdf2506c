# The built-in glyph tables: generated at build time from the console fonts
# (Debian package console-data) into ${CMAKE_BINARY_DIR}/generated.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(FACETOR_CONSOLE_FONTS /usr/share/consolefonts CACHE PATH "Folder of the PSF console fonts")
set(glyph_fonts
    ${FACETOR_CONSOLE_FONTS}/default8x16.psf.gz
    ${FACETOR_CONSOLE_FONTS}/cp865-8x8.psf.gz
    ${FACETOR_CONSOLE_FONTS}/cp850-8x8.psf.gz)
foreach(font ${glyph_fonts})
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "${font} is missing: install the Debian package console-data")
  endif()
endforeach()
set(glyph_header ${CMAKE_BINARY_DIR}/generated/text_image/glyph_data.h)
add_custom_command(
  OUTPUT ${glyph_header}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/text_image
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/glyph_tables.py ${glyph_fonts} ${glyph_header}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/glyph_tables.py ${glyph_fonts}
  COMMENT "Generating the glyph tables"
  VERBATIM)
add_custom_target(facetor_glyph_data DEPENDS ${glyph_header})
add_dependencies(facetor_text_image facetor_glyph_data)
target_sources(facetor_text_image PRIVATE ${glyph_header})

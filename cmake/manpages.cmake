# Manual pages of the programs, made from their --help and --version by
# help2man at build time (so they never lag behind the programs), with the
# sections help cannot give from resources/man/<program>.h2m.
# Packages are made from the normal build only: a sanitizer build makes none.
if(CMAKE_CXX_FLAGS MATCHES "sanitize")
  return()
endif()
find_program(TARN_HELP2MAN help2man)
if(NOT TARN_HELP2MAN)
  message(WARNING "help2man not found: the programs get no manual pages (./setup.sh installs it)")
  return()
endif()

# tarn_man_page(<target> <component> <one-line description>)
function(tarn_man_page target component description)
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
  set(include ${PROJECT_SOURCE_DIR}/resources/man/${target}.h2m)
  # Offscreen, so that a Qt program answers without a display; a sanitizer
  # build's leak report at exit is no business of the manual page.
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            ${TARN_HELP2MAN} --no-info --section=1 --name=${description} --include=${include}
            --output=${page} $<TARGET_FILE:${target}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${target} ${include}
    COMMENT "Manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

tarn_man_page(tarncam tools "drive ORVEL ZAD USB 2.0 cameras from the command line")
tarn_man_page(camsim tools "simulate ORVEL ZAD USB 2.0 cameras for programs and tests")
if(TARGET tarnapp)
  tarn_man_page(tarnapp app "camera application for ORVEL ZAD USB 2.0 cameras")
endif()

# Run by CPack once the packages are built, before they are copied out:
# mends each -dbgsym .ddeb.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.ddeb$")
    execute_process(COMMAND ${CPACK_TARN_SOURCE_DIR}/resources/debian/mend-debug-package.sh ${package}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

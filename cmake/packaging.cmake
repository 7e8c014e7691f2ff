# Debian packages, one per install component: `cpack -G DEB` in the build
# folder gives the .deb files (installed with `apt install ./*.deb`) and a
# -dbgsym .ddeb with the debug information of each package that has programs
# or libraries.
#   component  package          holds
#   lib        libtarnapi1      the shared library, the udev rule
#   dev        libtarnapi-dev   header, link name, pkg-config file, CMake package
#   python     python3-tarnapi  the ctypes module
#   tools      tarn-tools       tarncam, camsim
#   app        tarnapp          the application and its desktop files
#   gst        gstreamer1.0-tarn the GStreamer plug-in (when GStreamer's
#                               development files were found)
# A new package is one more component: its install rules, a line in
# tarn_deb_component below, its entry in TARN_DEB_COMPONENTS and its row in
# tests/tools/package_contents.sh.
set(TARN_DEB_COMPONENTS lib dev python tools app)
if(TARN_HAVE_GST)
  list(APPEND TARN_DEB_COMPONENTS gst)
endif()

# The packages carry resources/debian/changelog, whose latest entry names
# the version: a new project version needs an entry there.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/changelog)
file(STRINGS ${PROJECT_SOURCE_DIR}/resources/debian/changelog tarn_changelog_top LIMIT_COUNT 1)
if(NOT tarn_changelog_top MATCHES "^tarn \\(${PROJECT_VERSION}\\)")
  message(WARNING "resources/debian/changelog has no entry for ${PROJECT_VERSION} yet: the packages' changelog "
                  "lags and tools_debian_package fails until one is added")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarn project")
# The address every package names as its maintainer (a reserved domain until
# the project has one of its own).
set(TARN_MAINTAINER "Tarn maintainers <maintainers@tarn.example.org>" CACHE STRING
    "Maintainer of the Debian packages, as Name <address>")
set(CPACK_PACKAGE_CONTACT "${TARN_MAINTAINER}")
# Empty, so that no common line goes before each package's own synopsis.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${TARN_DEB_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Programs and the library stripped; their debug information by build id in
# <package>-dbgsym.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# Library dependencies from what each package's files link; the project's own
# library is found in the build tree and named explicitly below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/camapi)

set(tarn_lib "libtarnapi1 (>= ${PROJECT_VERSION})")

# tarn_deb_component(<component> <package> <section> <summary> <description>
#                    [DEPENDS ...] [RECOMMENDS ...])
# Names the component's package, describes it and gives it the documents
# each Debian package carries.
function(tarn_deb_component component package section summary description)
  cmake_parse_arguments(PARSE_ARGV 5 arg "" "" "DEPENDS;RECOMMENDS")
  string(TOUPPER ${component} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${package} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
  list(JOIN arg_DEPENDS ", " depends)
  list(JOIN arg_RECOMMENDS ", " recommends)
  set(CPACK_DEBIAN_${c}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_RECOMMENDS "${recommends}" PARENT_SCOPE)

  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${package})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright DESTINATION ${doc} COMPONENT ${component})
  # gzip -9n: no name or time stamp, so the same sources give the same file.
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${doc}\")
    execute_process(COMMAND gzip -9nc \"${PROJECT_SOURCE_DIR}/resources/debian/changelog\"
      OUTPUT_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${doc}/changelog.gz\"
      COMMAND_ERROR_IS_FATAL ANY)" COMPONENT ${component})
endfunction()

tarn_deb_component(lib libtarnapi1 libs
  "SDK library of the ORVEL ZAD USB 2.0 colour camera"
  "libtarnapi opens the camera on USB, reads and converts its frames, and\nshows or hands them to the program. The udev rule gives the logged-in\nuser the camera.")
tarn_deb_component(dev libtarnapi-dev libdevel
  "SDK of the ORVEL ZAD USB 2.0 colour camera - development files"
  "The C header qn_usb2.h, the link name, the pkg-config file (tarnapi)\nand the CMake package (find_package(tarnapi), target tarn::tarnapi)."
  DEPENDS "libtarnapi1 (= ${PROJECT_VERSION})")
tarn_deb_component(python python3-tarnapi python
  "SDK of the ORVEL ZAD USB 2.0 colour camera - Python 3 module"
  "The tarnapi module reaches libtarnapi through ctypes; grab_rgb answers\nNumPy arrays."
  DEPENDS python3 python3-numpy "${tarn_lib}")
tarn_deb_component(tools tarn-tools utils
  "ORVEL ZAD USB 2.0 colour camera - command-line tools"
  "tarncam lists cameras and grabs, records, watches and measures from the\ncommand line; camsim serves simulated cameras for programs and tests."
  DEPENDS "${tarn_lib}")
# The platform plug-in draws the windows; the CJK font shows the Chinese texts.
tarn_deb_component(app tarnapp graphics
  "ORVEL ZAD USB 2.0 colour camera - desktop application"
  "tarnapp shows the camera's live video, captures stills and AVI\nrecordings, and edits pictures. It speaks English and Chinese."
  DEPENDS "${tarn_lib}" qt6-qpa-plugins "fonts-noto-cjk | fonts-wqy-microhei"
  RECOMMENDS qt6-translations-l10n qt6-image-formats-plugins)

if(TARN_HAVE_GST)
  tarn_deb_component(gst gstreamer1.0-tarn video
    "GStreamer plug-in of the ORVEL ZAD USB 2.0 colour camera"
    "The tarnsrc source gives the camera's live pictures (BGR, GRAY8 or the\nraw Bayer mosaic) to any GStreamer pipeline."
    DEPENDS "${tarn_lib}")
endif()

# A shlibs file, so that programs built against the library depend on it; the
# dynamic linker's cache renewed by dpkg's ldconfig trigger rather than by the
# scripts, which only make udev take the rule at once.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/resources/debian/libtarnapi1/postinst
    ${PROJECT_SOURCE_DIR}/resources/debian/libtarnapi1/postrm
    ${PROJECT_SOURCE_DIR}/resources/debian/libtarnapi1/triggers)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/resources/debian/python3-tarnapi/postinst
    ${PROJECT_SOURCE_DIR}/resources/debian/python3-tarnapi/prerm)
# CPack's debug packages list build-tree paths in their md5sums and carry no
# documents: they are mended once built.
set(CPACK_TARN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debug_packages.cmake)
include(CPack)

# One Debian package with everything: `cpack -G DEB` in the build folder
# gives tarn_<version>_<arch>.deb, installed with `apt install ./tarn_*.deb`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarn project")
set(CPACK_PACKAGE_CONTACT "Tarn maintainers <tarn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ORVEL ZAD USB 2.0 camera: SDK (libtarnapi), desktop application, tools")
set(CPACK_PACKAGE_DESCRIPTION
    "libtarnapi.so with its C header, pkg-config file and CMake package; tarnapp, the desktop application; "
    "tarncam, the command-line program; camsim, the camera simulator; the Python module; the udev rule that "
    "gives the logged-in user the camera.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/tarn")
# The libraries the programs link, by their Debian 12 packages; the platform
# plug-in draws the windows, the CJK font shows the Chinese texts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.36), libstdc++6 (>= 12), libgcc-s1, libusb-1.0-0 (>= 2:1.0.26), \
libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6printsupport6 (>= 6.4), \
qt6-qpa-plugins (>= 6.4), libmagick++-6.q16-8, libmagickcore-6.q16-6, libjpeg62-turbo, libpng16-16, zlib1g, libavformat59, libavcodec59, libavutil57, \
fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, python3, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The Debian package: `cpack --config <build>/CPackConfig.cmake` in a built tree makes
# quillo_<version>_<arch>.deb from the install rules (the application, its helpers, the desktop
# file and the icon), installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillo)
set(CPACK_PACKAGE_VENDOR Quillo)
set(CPACK_PACKAGE_CONTACT "Quillo developers <support@quillo.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Writing assistant in the system tray")
set(CPACK_PACKAGE_DESCRIPTION
  "Quillo fixes the text selected in any application with a prompt of your choice, and types what you dictate while you hold a key. It lives in the system tray of an X11 desktop.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUILLO_WEBSITE_URL})
# Libraries the executables link come from dpkg-shlibdeps (dpkg-dev); what they load at run time
# is declared here: the web engine's own process, which the editor helper starts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin")
# Without these it still runs, with less: no stored sign-in (Secret Service), no reading other
# applications' text (accessibility bus), no Qt platform plugins beyond xcb (Wayland windows).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, at-spi2-core, qt6-qpa-plugins, qt6-wayland")
# Only what the install rules name: nothing of the build tree's tests or tools.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)

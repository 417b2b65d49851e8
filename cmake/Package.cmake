# The Debian package, built by CPack (scripts/package): build/kxpz_<version>_<arch>.deb with
# its shared-library dependencies computed by dpkg-shlibdeps. It holds what the install rules
# install, under /usr, with the programs stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kxpz)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The kxpz-demo developers")
set(CPACK_PACKAGE_CONTACT ${KXPZ_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test terminal for Lumoro KX/PZ card reader/writer units")
set(CPACK_PACKAGE_DESCRIPTION
"kxpz-demo talks to a Lumoro KX or PZ series card reader/writer unit on a
serial port or through a network serial server (raw TCP or RFC 2217). It
frames the unit's commands, sends them again on NAK, acknowledges the data
frames that the unit sends on its own, and shows every byte of the exchange.

The package holds the window (kxpz-demo), a simulated unit on a
pseudo-terminal for trying it without hardware (kxpz-sim) and, where built,
the same exchange without a window, scripted, for test benches (kxpz-run).")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KXPZ_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KXPZ_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# `cpack -G DEB` in the build directory: a Debian package of what
# `cmake --install` puts in place, under /usr, with the board's user made
# by the maintainer scripts in packaging/debian/. The libraries the
# programs link (libssh and the rest) become the package's dependencies.
set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "quillon sysop <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "application form door for PC-Express boards, with a telnet board")
set(CPACK_PACKAGE_DESCRIPTION "quillon is an application-form BBS door: a caller fills in the
board's membership form and the sysop reads his answers. It runs under
a board of today (DOOR32.SYS, DOOR.SYS, DORINFO) or its own small telnet
board, quillon-board, which comes with a systemd unit (not enabled).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# adduser makes the board's user; man-db shows the pages.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "man-db")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The programs without their debug information (the build keeps it).
set(CPACK_STRIP_FILES ON)
include(CPack)

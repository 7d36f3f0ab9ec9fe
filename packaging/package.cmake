# The Debian package: `cpack -G DEB` in the build directory. Everything installs under
# /usr, the files for /etc and /var where a Debian system keeps them (see
# packaging/CMakeLists.txt). Library dependencies come from dpkg-shlibdeps; the
# maintainer scripts create the lineblox user and enable the service.
set(CPACK_PACKAGE_NAME lineblox)
set(CPACK_PACKAGE_VENDOR "Lineblox")
set(CPACK_PACKAGE_CONTACT "Lineblox maintainers <lineblox@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multiplayer falling-block game server")
set(CPACK_PACKAGE_DESCRIPTION
  "Lineblox is a single-threaded server for a multiplayer falling-block game.
Game clients connect on TCP port 31457, chat in channels, play games whose
field updates and special blocks the server relays, and score on a winlist.
The package runs the server as the systemd service lineblox.service and ships
lineblox-query, an operator's query tool, the terminal client lineblox and the
page that lets people play in a browser on the server's web port.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_GENERATOR TGZ)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# adduser creates the user where systemd-sysusers is missing.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser | systemd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
  ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
  ${CMAKE_CURRENT_LIST_DIR}/debian/postrm
  ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)

# The Debian package: cpack -G DEB in the build folder makes
# lockbridge_<version>_amd64.deb, everything in /opt/lockbridge plus the
# systemd unit. Client.db is not in it: a file shipped in the package would
# be replaced on every upgrade, so postinst makes one only when it is missing.
set(LOCKBRIDGE_PACKAGE_VERSION "${PROJECT_VERSION}")

# What only a package installs: the unit and the account scripts. Excluded
# from a plain cmake --install, which must not touch /lib/systemd.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lockbridge.service
        DESTINATION /lib/systemd/system
        COMPONENT Service EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lockbridge)
set(CPACK_PACKAGE_VERSION ${LOCKBRIDGE_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "lockbridge maintainers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Door lock interface between a hotel PMS and an IC card encoder")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/lockbridge)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs link (Qt, SQLite, libsodium, pugixml) are
# found by dpkg-shlibdeps; useradd comes from passwd.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst
    ${CMAKE_CURRENT_LIST_DIR}/prerm
    ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The programs (the default component) and the unit; never the ClientDb
# step of a plain install.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};lockbridge;Unspecified;/"
    "${CMAKE_BINARY_DIR};lockbridge;Service;/")
include(CPack)

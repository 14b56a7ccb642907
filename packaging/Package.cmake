# The Debian packages: cpack -G DEB in the build folder makes two.
#  - lockbridge_<version>_amd64.deb: lockbridged (the server without any
#    toolkit), its tools, the stand-in encoder library, the systemd unit;
#    no Qt library anywhere in its dependencies.
#  - lockbridge-desk_<version>_amd64.deb: the window program and issuertest,
#    for a desk with a screen; depends on lockbridge and Qt.
# The programs go to /usr/lib/lockbridge, root's and read-only to the
# service; Folders.ini beside them sends the settings to /etc/lockbridge,
# the state to /var/lib/lockbridge and the logs to /var/log/lockbridge.
# Client.db is not in it: postinst makes one only when it is missing.
# The version is the build's; dpkg orders 1.0.0.0 after the 1.0.0 of the
# single package it replaces.
set(LOCKBRIDGE_PACKAGE_VERSION "${PROJECT_VERSION}")
set(LOCKBRIDGE_PACKAGE_DIR /usr/lib/lockbridge)

# What only a package installs: excluded from a plain cmake --install, which
# must keep everything beside the programs and never touch /etc or /lib.
# lockbridge-fias.service is installed but never enabled by the package.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lockbridge.service
              ${CMAKE_CURRENT_LIST_DIR}/lockbridge-fias.service
        DESTINATION /lib/systemd/system
        COMPONENT service EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/Folders.ini
        DESTINATION .
        COMPONENT service EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/Option.ini
        DESTINATION /etc/lockbridge
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
        COMPONENT service EXCLUDE_FROM_ALL)

# The tools an operator types, on the PATH; each link resolves to the
# program folder, where the program finds its neighbours.
set(link_dir ${CMAKE_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${link_dir}/service ${link_dir}/desk)
foreach(tool lockctl lockbridge-records lockbridge-init-store encoder-sim)
  file(CREATE_LINK ${LOCKBRIDGE_PACKAGE_DIR}/${tool} ${link_dir}/service/${tool}
       SYMBOLIC)
endforeach()
foreach(tool lockbridge issuertest)
  file(CREATE_LINK ${LOCKBRIDGE_PACKAGE_DIR}/${tool} ${link_dir}/desk/${tool}
       SYMBOLIC)
endforeach()
install(DIRECTORY ${link_dir}/service/ DESTINATION /usr/bin
        COMPONENT service EXCLUDE_FROM_ALL)
install(DIRECTORY ${link_dir}/desk/ DESTINATION /usr/bin
        COMPONENT desk EXCLUDE_FROM_ALL)

# lockbridge-wine: the Windows encoder host for a vendor's Windows DLL, the
# stand-in as a Windows DLL, and the unit drop-in that relaxes what Wine
# cannot live with; the service package itself stays free of Wine.
if(LOCKBRIDGE_WINDOWS_BUILDS)
  install(FILES ${CMAKE_BINARY_DIR}/lockbridge-encoder-host.exe
                ${CMAKE_BINARY_DIR}/lockbridge-encoder-host-i686.exe
                ${CMAKE_BINARY_DIR}/ICDLL.dll ${CMAKE_BINARY_DIR}/ICDLL-i686.dll
          DESTINATION .
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
          COMPONENT wine EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lockbridge-wine.conf
          DESTINATION /lib/systemd/system/lockbridge.service.d
          RENAME wine.conf
          COMPONENT wine EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lockbridge)
set(CPACK_PACKAGE_VERSION ${LOCKBRIDGE_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "lockbridge maintainers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Door lock interface between a hotel PMS and an IC card encoder")
set(CPACK_PACKAGING_INSTALL_PREFIX ${LOCKBRIDGE_PACKAGE_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The libraries each package's programs link are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
# Never the ClientDb step of a plain install.
set(CPACK_COMPONENTS_ALL service desk)
if(LOCKBRIDGE_WINDOWS_BUILDS)
  list(APPEND CPACK_COMPONENTS_ALL wine)
endif()

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME lockbridge)
set(CPACK_DEBIAN_SERVICE_FILE_NAME DEB-DEFAULT)
set(CPACK_COMPONENT_SERVICE_DESCRIPTION
    "Door lock interface between a hotel PMS and an IC card encoder (service)")
# useradd comes from passwd, runuser from util-linux.
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "passwd, util-linux")
# sqlite3 takes a consistent backup of Client.db while the service runs.
set(CPACK_DEBIAN_SERVICE_PACKAGE_RECOMMENDS "sqlite3")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/conffiles
    ${CMAKE_CURRENT_LIST_DIR}/postinst
    ${CMAKE_CURRENT_LIST_DIR}/prerm
    ${CMAKE_CURRENT_LIST_DIR}/postrm)

set(CPACK_DEBIAN_DESK_PACKAGE_NAME lockbridge-desk)
set(CPACK_DEBIAN_DESK_FILE_NAME DEB-DEFAULT)
set(CPACK_COMPONENT_DESK_DESCRIPTION
    "Door lock interface between a hotel PMS and an IC card encoder (desk windows)")
set(CPACK_DEBIAN_DESK_PACKAGE_DEPENDS
    "lockbridge (= ${LOCKBRIDGE_PACKAGE_VERSION})")
# The package that installed the window program before the split.
set(CPACK_DEBIAN_DESK_PACKAGE_BREAKS "lockbridge (<< ${LOCKBRIDGE_PACKAGE_VERSION})")
set(CPACK_DEBIAN_WINE_PACKAGE_NAME lockbridge-wine)
set(CPACK_DEBIAN_WINE_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_WINE_PACKAGE_ARCHITECTURE all)
set(CPACK_COMPONENT_WINE_DESCRIPTION
    "Door lock interface between a hotel PMS and an IC card encoder (Windows encoder libraries under Wine)")
set(CPACK_DEBIAN_WINE_PACKAGE_DEPENDS
    "lockbridge (= ${LOCKBRIDGE_PACKAGE_VERSION}), wine64")
set(CPACK_DEBIAN_WINE_PACKAGE_SUGGESTS "wine32")
include(CPack)

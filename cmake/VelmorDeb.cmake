# The Debian package, made by CPack from the install rules:
#   scripts/package.sh     (configures for /usr and the system's udev directory)
set(VELMOR_PACKAGE_MAINTAINER "Velmor tools maintainers <maintainers@velmor-tools.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(_velmor_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/velmor-tools)
# Debian wants a copyright file and a changelog with every package; gzip -n
# keeps the package reproducible.
string(TIMESTAMP VELMOR_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/changelog.in
               ${CMAKE_BINARY_DIR}/deb/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/deb/changelog.gz
  COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/deb/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/deb/changelog
  VERBATIM)
add_custom_target(velmor_deb_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/deb/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/deb/copyright ${CMAKE_BINARY_DIR}/deb/changelog.gz
        DESTINATION ${_velmor_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmor-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Harlune)
set(CPACK_PACKAGE_CONTACT "${VELMOR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware tools for the Velmor USB receiver and its gamepads")
set(CPACK_PACKAGE_DESCRIPTION
    "update writes a firmware image to the Velmor game-controller receiver held in
its update mode, over USB HID reports; update-cli does the same from a
terminal. Tarnwick checks a gamepad firmware image and copies it onto gamepads
whose boot loader shows up as a removable disk. A udev rule lets the user at
the seat reach the receiver without root.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/deb/postinst ${PROJECT_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The udev rule may be installed to an absolute directory.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)

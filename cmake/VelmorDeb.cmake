# The Debian package, made by CPack from the install rules:
#   scripts/package.sh     (configures for /usr and the system's udev directory)
# The Maintainer field names whoever builds and hands out the package; no
# address is made up for them. The default is what Debian's own tools use
# (DEBFULLNAME and DEBEMAIL), else the builder's git identity; set
# -DVELMOR_PACKAGE_MAINTAINER="Name <address>" to name someone else.
if(VELMOR_PACKAGE_MAINTAINER STREQUAL "Velmor tools maintainers <maintainers@velmor-tools.example>")
  unset(VELMOR_PACKAGE_MAINTAINER CACHE) # the made-up default of older builds
endif()
if(NOT VELMOR_PACKAGE_MAINTAINER)
  set(_velmor_name "$ENV{DEBFULLNAME}")
  set(_velmor_mail "$ENV{DEBEMAIL}")
  find_program(VELMOR_GIT git)
  if(VELMOR_GIT AND (NOT _velmor_name OR NOT _velmor_mail))
    execute_process(COMMAND ${VELMOR_GIT} -C ${PROJECT_SOURCE_DIR} config user.name
                    OUTPUT_VARIABLE _velmor_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${VELMOR_GIT} -C ${PROJECT_SOURCE_DIR} config user.email
                    OUTPUT_VARIABLE _velmor_mail OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(_velmor_name AND _velmor_mail)
    set(VELMOR_PACKAGE_MAINTAINER "${_velmor_name} <${_velmor_mail}>" CACHE STRING
        "Maintainer field of the Debian package: Name <address> of whoever hands it out")
  else()
    message(STATUS "No maintainer for the Debian package: set DEBFULLNAME and DEBEMAIL, "
                   "or -DVELMOR_PACKAGE_MAINTAINER=\"Name <address>\"")
  endif()
endif()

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
    "velmor-update writes a firmware image to the Velmor game-controller receiver
held in its update mode, over USB HID reports; velmor-update-cli does the same
from a terminal. Tarnwick checks a gamepad firmware image and copies it onto
gamepads whose boot loader shows up as a removable disk. A udev rule lets the
user at the seat reach the receiver without root.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The update window in Japanese and Chinese draws their scripts with whatever
# font holds them; most systems have none without this.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/deb/postinst ${PROJECT_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The udev rule may be installed to an absolute directory.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)

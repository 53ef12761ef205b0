# The Windows bundle: cpack -G ZIP in a MinGW build makes
# velmor-tools-<version>-win32.zip (win64 for the 64-bit build) with
# update.exe, update-cli.exe, make-firmware-image.exe and tarnwick-console.exe.
# Only for Windows builds; the Linux packages are configured elsewhere.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_velmor_win win64)
else()
  set(_velmor_win win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME velmor-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME velmor-tools-${PROJECT_VERSION}-${_velmor_win})
set(CPACK_PACKAGE_VENDOR "Velmor")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Firmware update tools for the Velmor receiver and gamepads")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON) # the build keeps debug info; the bundle does not need it
include(CPack)

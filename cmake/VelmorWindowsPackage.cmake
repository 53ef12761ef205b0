# The Windows bundles, made by cpack in a MinGW build:
#   cpack -G ZIP   velmor-tools-<version>-win32.zip (win64 for the 64-bit build)
#   cpack -G NSIS  velmor-tools-<version>-win32.exe, an installer with Start-menu
#                  entries and an uninstaller
# Both hold the programs, a README and the licence notices of the
# runtimes linked into every program.
# Only for Windows builds; the Linux packages are configured elsewhere.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_velmor_win win64)
  # NSIS's stub is 32-bit unless told otherwise; a 64-bit installer also runs
  # where no 32-bit code can.
  set(_velmor_nsis_target amd64-unicode)
  set(_velmor_program_files "$PROGRAMFILES64")
else()
  set(_velmor_win win32)
  set(_velmor_nsis_target x86-unicode)
  set(_velmor_program_files "$PROGRAMFILES")
endif()

# --- what the bundles carry besides the programs
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)
# The notices come from the Debian packages of the toolchain that linked the
# programs: the MinGW-w64 runtime with winpthreads, and GCC's libgcc and
# libstdc++ under the GCC runtime library exception.
set(_velmor_notices
  "mingw-w64-runtime.txt=/usr/share/doc/mingw-w64-common/copyright"
  "gcc-runtime.txt=/usr/share/doc/gcc-mingw-w64-base/copyright")
foreach(_notice IN LISTS _velmor_notices)
  string(REPLACE "=" ";" _notice "${_notice}")
  list(GET _notice 0 _name)
  list(GET _notice 1 _from)
  if(NOT EXISTS ${_from})
    message(FATAL_ERROR "${_from} is missing: the Windows bundles need its licence texts "
      "(scripts/install-windows-deps.sh installs the package)")
  endif()
  install(FILES ${_from} DESTINATION licences RENAME ${_name})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/NOTICES.txt DESTINATION licences)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME velmor-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME velmor-tools-${PROJECT_VERSION}-${_velmor_win})
set(CPACK_PACKAGE_VENDOR "Velmor")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Firmware update tools for the Velmor receiver and gamepads")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON) # the build keeps debug info; the bundle does not need it

# --- the installer
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Velmor tools")
set(CPACK_NSIS_PACKAGE_NAME "Velmor tools")
set(CPACK_NSIS_DISPLAY_NAME "Velmor tools")
set(CPACK_NSIS_INSTALL_ROOT "${_velmor_program_files}")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# Start-menu entries: the update window, Tarnwick's window, and a console that shows each console
# program's help (double-clicked, a console program only flashes a window).
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .) # the programs sit at the top, as in the ZIP
set(CPACK_PACKAGE_EXECUTABLES "update;Velmor Update;Tarnwick;Tarnwick")
set(CPACK_NSIS_MENU_LINKS "README.txt;Read me")
set(_velmor_consoles
  "Tarnwick (console)|tarnwick-console"
  "Velmor Update (console)|update-cli")
set(CPACK_NSIS_CREATE_ICONS_EXTRA "")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "")
foreach(_console IN LISTS _velmor_consoles)
  string(REPLACE "|" ";" _console "${_console}")
  list(GET _console 0 _title)
  list(GET _console 1 _exe)
  string(APPEND CPACK_NSIS_CREATE_ICONS_EXTRA
    "  CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\${_title}.lnk' '$SYSDIR\\\\cmd.exe' '/k $\\\\\\\"$INSTDIR\\\\${_exe}.exe$\\\\\\\" --help' '$INSTDIR\\\\${_exe}.exe'\n")
  string(APPEND CPACK_NSIS_DELETE_ICONS_EXTRA
    "  Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\${_title}.lnk'\n")
endforeach()
# CPack's own script, with the installer's target first (makensis takes it only
# before anything else), after the script's first line: that one starts with
# the byte order mark that tells makensis the script is UTF-8.
file(READ ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in _velmor_nsis_template)
string(FIND "${_velmor_nsis_template}" "\n" _velmor_eol)
math(EXPR _velmor_eol "${_velmor_eol} + 1")
string(SUBSTRING "${_velmor_nsis_template}" 0 ${_velmor_eol} _velmor_first)
string(SUBSTRING "${_velmor_nsis_template}" ${_velmor_eol} -1 _velmor_rest)
file(WRITE ${CMAKE_BINARY_DIR}/nsis-template/NSIS.template.in
  "${_velmor_first}Target ${_velmor_nsis_target}\n${_velmor_rest}")
list(PREPEND CPACK_MODULE_PATH ${CMAKE_BINARY_DIR}/nsis-template)
include(CPack)

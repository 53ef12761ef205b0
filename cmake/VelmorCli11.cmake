# CLI11 (Debian: libcli11-dev), the option parser of every program, as the
# target velmor_cli11. It is header-only: every build, native or cross, takes
# the build machine's headers from a copy in the build tree, so that all of
# them parse with the same version and a cross compiler never gets the build
# machine's /usr/include on its search path.
find_path(VELMOR_CLI11_INCLUDE_DIR CLI/CLI.hpp
          PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VELMOR_CLI11_INCLUDE_DIR)
  message(FATAL_ERROR "CLI11 (CLI/CLI.hpp) not found, and every program needs it "
                      "(Debian: apt-get install libcli11-dev)")
endif()
set(_velmor_cli11_copy ${CMAKE_BINARY_DIR}/third-party/cli11)
file(COPY ${VELMOR_CLI11_INCLUDE_DIR}/CLI DESTINATION ${_velmor_cli11_copy})
add_library(velmor_cli11 INTERFACE)
target_include_directories(velmor_cli11 SYSTEM INTERFACE ${_velmor_cli11_copy})

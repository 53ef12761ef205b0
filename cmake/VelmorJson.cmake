# nlohmann-json (Debian: nlohmann-json3-dev) as the target velmor_json. It is
# header-only, so a cross build takes the build machine's headers; they are
# copied into the build tree because adding /usr/include to a cross
# compiler's search path would bring in the build machine's C library.
add_library(velmor_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  find_path(VELMOR_JSON_INCLUDE_DIR nlohmann/json.hpp
            PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VELMOR_JSON_INCLUDE_DIR)
    message(FATAL_ERROR "nlohmann/json.hpp not found (Debian: apt-get install nlohmann-json3-dev)")
  endif()
  set(_velmor_json_copy ${CMAKE_BINARY_DIR}/third-party/include)
  file(COPY ${VELMOR_JSON_INCLUDE_DIR}/nlohmann DESTINATION ${_velmor_json_copy})
  target_include_directories(velmor_json SYSTEM INTERFACE ${_velmor_json_copy})
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  target_link_libraries(velmor_json INTERFACE nlohmann_json::nlohmann_json)
endif()

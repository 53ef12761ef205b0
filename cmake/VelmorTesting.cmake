# velmor_add_test(NAME <name> LABEL <area> SOURCES <files...>
#                 [LIBS <targets...>] [ENV <VAR=value...>] [QT] [TIMEOUT <s>])
#
# One test program = one CTest test, labelled with its area
# (common, hid, engine, sim, linux, gui, copier; packaging tests add their own).
# QT: link Qt6::Test and run offscreen; such tests also carry the label "qt"
# (ThreadSanitizer runs leave them out: Qt itself is not instrumented).
#
# A GoogleTest program in which a test was skipped exits 77: CTest lists it as
# skipped (scripts/check-test-run.sh then fails on any skip its list does not expect).
#
# In a cross build each test case is its own CTest test, listed when the tests
# run (through the emulator, e.g. Wine), so that building needs no emulator.
set(VELMOR_SKIP_EXIT_CODE 77)
function(velmor_gtest_main_library)
  if(NOT TARGET velmor_gtest_main)
    add_library(velmor_gtest_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/GTestMain.cpp)
    target_link_libraries(velmor_gtest_main PUBLIC GTest::gtest)
    target_compile_definitions(velmor_gtest_main PRIVATE
      VELMOR_SKIP_EXIT_CODE=${VELMOR_SKIP_EXIT_CODE})
  endif()
endfunction()

function(velmor_add_test)
  cmake_parse_arguments(T "QT" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_NAME OR NOT T_LABEL OR NOT T_SOURCES)
    message(FATAL_ERROR "velmor_add_test needs NAME, LABEL and SOURCES")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
    list(APPEND T_ENV QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/xdg-runtime)
    file(CHMOD ${CMAKE_BINARY_DIR}/xdg-runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  else()
    velmor_gtest_main_library()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gmock velmor_gtest_main ${T_LIBS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(T_LABELS ${T_LABEL})
  if(T_QT)
    list(APPEND T_LABELS qt)
  endif()
  if(CMAKE_CROSSCOMPILING AND NOT T_QT)
    include(GoogleTest)
    set(_props LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
    if(NOT T_QT)
      list(APPEND _props SKIP_RETURN_CODE ${VELMOR_SKIP_EXIT_CODE})
    endif()
    if(T_ENV)
      list(APPEND _props ENVIRONMENT "${T_ENV}")
    endif()
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      TEST_PREFIX "${T_NAME}." PROPERTIES ${_props})
    return()
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  if(NOT T_QT)
    set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE ${VELMOR_SKIP_EXIT_CODE})
  endif()
  if(T_ENV)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()

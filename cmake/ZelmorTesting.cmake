include(GoogleTest)

# zelmor_add_gtest(<name> LABEL <label> SOURCES ... [LIBS ...] [FIXTURES ...] [ENV ...])
# One GoogleTest program; each TEST becomes its own CTest entry, discovered when tests run
# (not at build time, so building never needs a display, a keyring or the panel).
function(zelmor_add_gtest name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS;FIXTURES;ENV" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zelmor_test_main GTest::gtest GTest::gmock ${ARG_LIBS})
  set(props LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(ARG_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  set(env "QT_QPA_PLATFORM=offscreen" "ZELMOR_BUILD_DIR=${CMAKE_BINARY_DIR}" ${ARG_ENV})
  list(APPEND props ENVIRONMENT "${env}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

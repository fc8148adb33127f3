include(GoogleTest)

# The tests run with a private HOME; the worker that setup built is found where it was built.
if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(worker_cache "$ENV{XDG_CACHE_HOME}")
else()
  set(worker_cache "$ENV{HOME}/.cache")
endif()
set(ZELMOR_MEDIASOUP_WORKER_BIN "${worker_cache}/zelmor/mediasoup-worker-3.19.3/mediasoup-worker"
  CACHE FILEPATH "The mediasoup worker testing/panel/setup.sh builds")

# How many simulated panels the "panel" fixture starts: tests that need one run at the same time
# up to that many, each on a panel of its own. Half the cores (two at least, three at most): the
# panel tests mostly wait on real time, but share one keyring and one sound server, and a sign-out
# or a join has limits of its own that a machine loaded past its cores overruns.
cmake_host_system_information(RESULT zelmor_cores QUERY NUMBER_OF_LOGICAL_CORES)
math(EXPR zelmor_default_panels "${zelmor_cores} / 2")
if(zelmor_default_panels LESS 2)
  set(zelmor_default_panels 2)
elseif(zelmor_default_panels GREATER 3)
  set(zelmor_default_panels 3)
endif()
set(ZELMOR_TEST_PANELS ${zelmor_default_panels} CACHE STRING "Simulated panels the tests share out (one per test at a time)")
# The CTest resource "panels" (ids p0, p1, …, one slot each); scripts/run-ctest hands this file to
# ctest, which names a test's panel in CTEST_RESOURCE_GROUP_0_PANELS.
set(panel_slots "")
math(EXPR last_panel "${ZELMOR_TEST_PANELS} - 1")
foreach(i RANGE ${last_panel})
  if(panel_slots)
    string(APPEND panel_slots ", ")
  endif()
  string(APPEND panel_slots "{\"id\": \"p${i}\", \"slots\": 1}")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/test-resources.json
  "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"panels\": [${panel_slots}]}]}\n")

# zelmor_add_gtest(<name> LABEL <label> SOURCES ... [LIBS ...] [FIXTURES ...] [ENV ...] [RESOURCE_LOCK ...])
# One GoogleTest program; each TEST becomes its own CTest entry, discovered when tests run
# (not at build time, so building never needs a display, a keyring or the panel).
function(zelmor_add_gtest name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;ADVERSARY_SEED" "SOURCES;LIBS;FIXTURES;ENV;RESOURCE_LOCK" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  zelmor_autogen_tracks_sources(${name})
  target_link_libraries(${name} PRIVATE zelmor_test_main GTest::gtest GTest::gmock ${ARG_LIBS})
  # A precompiled header pays for itself only over several sources.
  set(cpp_sources ${ARG_SOURCES})
  list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH cpp_sources cpp_count)
  if(cpp_count GREATER 3 AND app IN_LIST ARG_LIBS)
    zelmor_precompile_headers(${name} APP TESTS)
  elseif(cpp_count GREATER 3)
    zelmor_precompile_headers(${name} TESTS)
  endif()
  set(props LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  # A fixture's server keeps state (scenarios, request log) that tests set and reset, so tests
  # that share it take turns instead of running in parallel; of the panels, each takes its own.
  set(locks ${ARG_RESOURCE_LOCK})
  set(groups "")
  foreach(fixture IN LISTS ARG_FIXTURES)
    if(fixture STREQUAL "panel")
      set(groups "panels:1")
    else()
      list(APPEND locks ${fixture})
    endif()
  endforeach()
  if(ARG_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  set(env "QT_QPA_PLATFORM=offscreen" "ZELMOR_BUILD_DIR=${CMAKE_BINARY_DIR}" ${ARG_ENV})
  # For zelmor_suite_properties, whose ENVIRONMENT replaces the whole list.
  set_property(GLOBAL PROPERTY ${name}_ENVIRONMENT "${env}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  # ADVERSARY_SEED: every test runs once more ("adversarial/…") against the panel's adversarial
  # mode with that seed (late, reordered and repeated answers).
  set(lists ${name}_TESTS)
  if(ARG_ADVERSARY_SEED)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX adversarial/
      TEST_LIST ${name}_adversarial_TESTS
      PROPERTIES ${props})
    list(APPEND lists ${name}_adversarial_TESTS)
  endif()
  # gtest_discover_tests flattens list-valued properties, which would leave ENVIRONMENT with
  # its first entry only; the environment is set on the discovered tests afterwards instead.
  set(env_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  # Locks are set the same way (a test may hold several); tests that play or record on the
  # shared sound server ("…OnDevice") take the audio lock.
  file(WRITE ${env_script} "")
  foreach(list IN LISTS lists)
    set(list_env ${env})
    if(list MATCHES "_adversarial_TESTS$")
      list(APPEND list_env "ZELMOR_PANEL_ADVERSARY_SEED=${ARG_ADVERSARY_SEED}")
    endif()
    file(APPEND ${env_script}
      "if(${list})\n  set_tests_properties(\${${list}} PROPERTIES ENVIRONMENT [==[${list_env}]==])\n"
      "  if(NOT \"${locks}\" STREQUAL \"\")\n    set_tests_properties(\${${list}} PROPERTIES RESOURCE_LOCK [==[${locks}]==])\n  endif()\n"
      "  if(NOT \"${groups}\" STREQUAL \"\")\n    set_tests_properties(\${${list}} PROPERTIES RESOURCE_GROUPS [==[${groups}]==])\n  endif()\n"
      "  foreach(test IN LISTS ${list})\n    if(test MATCHES \"OnDevice\\\\.\")\n"
      "      set_tests_properties(\${test} PROPERTIES RESOURCE_LOCK [==[${locks};zelmor_audio]==])\n    endif()\n  endforeach()\n"
      "endif()\n")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_script})
endfunction()

# Properties of the tests of one suite (`Suite.` and `Prefix/Suite.` names) of a program added
# with zelmor_add_gtest, set once they are discovered:
#   zelmor_suite_properties(program Suite LABELS "a;b" TIMEOUT 900 RESOURCE_LOCK name ENVIRONMENT "K=V")
# ENVIRONMENT is added to the program's own.
function(zelmor_suite_properties name suite)
  cmake_parse_arguments(ARG "" "TIMEOUT;RESOURCE_LOCK" "LABELS;ENVIRONMENT" ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_${suite}_properties.cmake)
  set(body "  foreach(test IN LISTS ${name}_TESTS)\n    if(test MATCHES \"^([^.]*/)?${suite}\\\\.\")\n")
  if(ARG_LABELS)
    string(APPEND body "      set_tests_properties(\${test} PROPERTIES LABELS [==[${ARG_LABELS}]==])\n")
  endif()
  if(ARG_TIMEOUT)
    string(APPEND body "      set_tests_properties(\${test} PROPERTIES TIMEOUT ${ARG_TIMEOUT})\n")
  endif()
  if(ARG_RESOURCE_LOCK)
    string(APPEND body "      set_tests_properties(\${test} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})\n")
  endif()
  if(ARG_ENVIRONMENT)
    get_property(env GLOBAL PROPERTY ${name}_ENVIRONMENT)
    list(APPEND env ${ARG_ENVIRONMENT})
    string(APPEND body "      set_tests_properties(\${test} PROPERTIES ENVIRONMENT [==[${env}]==])\n")
  endif()
  file(WRITE ${script} "if(${name}_TESTS)\n${body}    endif()\n  endforeach()\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# Moc sources of a target whose source list comes from a glob: CMake's autogen step misses a
# header that a re-glob added (its stamp depends only on the headers it already knew). When the
# source list changes, drop the stamp so autogen scans again.
function(zelmor_autogen_tracks_sources target)
  get_target_property(sources ${target} SOURCES)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(previous "")
  if(EXISTS ${list_file})
    file(READ ${list_file} previous)
  endif()
  if(NOT previous STREQUAL "${sources}")
    file(WRITE ${list_file} "${sources}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# Sanitized builds (-DZELMOR_SANITIZE=ON, what scripts/test and CI build): AddressSanitizer with
# LeakSanitizer, and UndefinedBehaviorSanitizer. This file and the two it names are the one place
# for their settings:
#   cmake/sanitizer_options.cpp  the runtime options, built into every program of the build, so a
#                                test run by ctest, by hand or in a debugger behaves the same;
#   .ci/lsan.supp                the leak suppressions: third-party libraries only, each explained.
# Any report fails the program that made it: undefined behaviour stops at once instead of
# printing and carrying on, and a leak or memory error ends the program with an error.
option(ZELMOR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ZELMOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Debug information: "full" (-g) or "lines" (-g1: the function, file and line of every frame,
# without variables). The sanitizers' reports need no more than lines, and a sanitized build with
# them compiles and links markedly faster, so that is its default; a debugger wants full.
if(ZELMOR_SANITIZE)
  set(zelmor_debug_info_default lines)
else()
  set(zelmor_debug_info_default full)
endif()
set(ZELMOR_DEBUG_INFO ${zelmor_debug_info_default} CACHE STRING "Debug information in Debug builds: full or lines")
set_property(CACHE ZELMOR_DEBUG_INFO PROPERTY STRINGS full lines)
if(ZELMOR_DEBUG_INFO STREQUAL "lines")
  add_compile_options($<$<CONFIG:Debug>:-g1>)
elseif(NOT ZELMOR_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "ZELMOR_DEBUG_INFO must be full or lines, not \"${ZELMOR_DEBUG_INFO}\"")
endif()

# Adds the runtime options to every program defined under `dir` (call once, after all targets).
function(zelmor_sanitize_programs dir)
  if(NOT ZELMOR_SANITIZE)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_options.cpp)
      set_property(SOURCE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_options.cpp TARGET_DIRECTORY ${target} APPEND PROPERTY
        COMPILE_DEFINITIONS "ZELMOR_LSAN_SUPPRESSIONS=\"${PROJECT_SOURCE_DIR}/.ci/lsan.supp\"")
    endif()
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    zelmor_sanitize_programs(${child})
  endforeach()
endfunction()

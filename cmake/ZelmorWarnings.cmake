# Our own code builds clean with -Wall -Wextra; third-party headers come in as system headers
# (Qt, QCoro and GoogleTest are imported targets), so their warnings do not count.
# ZELMOR_WERROR turns every warning into an error (for CI).
option(ZELMOR_WERROR "Treat compiler warnings as errors" OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra)
  if(ZELMOR_WERROR)
    add_compile_options(-Werror)
  endif()
endif()

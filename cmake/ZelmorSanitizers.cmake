# CI builds everything with AddressSanitizer (and LeakSanitizer) and UndefinedBehaviorSanitizer.
# Any report fails the program that made it: undefined behaviour stops at once instead of
# printing and carrying on.
option(ZELMOR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ZELMOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

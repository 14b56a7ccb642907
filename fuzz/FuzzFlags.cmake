# With LOCKBRIDGE_FUZZ every library is compiled for libFuzzer: coverage
# feedback plus AddressSanitizer and UndefinedBehaviorSanitizer, which stop
# at the first report so that libFuzzer keeps the input. Needs clang++:
#   CXX=clang++ cmake -S . -B build-fuzz -DLOCKBRIDGE_FUZZ=ON
option(LOCKBRIDGE_FUZZ "Build the libFuzzer programs of fuzz/ (clang++ only)" OFF)
if(LOCKBRIDGE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LOCKBRIDGE_FUZZ needs clang++ (CXX=clang++), "
                        "not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzzing tree: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer over
# the engine libraries the targets read input with; no views, no app.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QUILLO_FUZZ needs clang (configure with CXX=clang++ CC=clang)")
endif()

set(quillo_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1)
add_compile_options(-fsanitize=fuzzer-no-link ${quillo_fuzz_flags})
add_link_options(${quillo_fuzz_flags})

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network)
qt_standard_project_setup()

foreach(dir core matrix matrix/crypto)
  add_subdirectory(${dir})
endforeach()

enable_testing()
add_subdirectory(tests/fuzz)

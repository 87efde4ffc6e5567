# Shared compile settings and the two helpers every target of the project goes through.

function(examora_apply_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Woverloaded-virtual
                                           -Wconversion -Wno-sign-conversion)
  if(EXAMORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # AddressSanitizer and UndefinedBehaviorSanitizer; with EXAMORA_FUZZ (clang) every library also
  # carries libFuzzer's coverage, so that one build serves the sanitized tests and the fuzz
  # targets (which alone link libFuzzer's main).
  if(EXAMORA_SANITIZE OR EXAMORA_FUZZ)
    set(sanitizers address,undefined)
    if(EXAMORA_FUZZ)
      set(sanitizers fuzzer-no-link,${sanitizers})
    endif()
    target_compile_options(${target} PRIVATE -fsanitize=${sanitizers} -fno-sanitize-recover=all
                                             -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  # The ThreadSanitizer build of the threaded cores (./dev tsan).
  if(EXAMORA_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()

# examora_add_library(NAME SOURCES ... LIBS ...)
function(examora_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  examora_apply_settings(${name})
endfunction()

# examora_add_test(NAME LABEL label SOURCES ... LIBS ...)
# One GoogleTest binary, its cases discovered when CTest runs and tagged with the label.
function(examora_add_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  examora_apply_settings(${name})
  # Each case's name starts with its binary's ("unit_app.SingleInstanceTest.…"), so that
  # `ctest -R '^unit_app[._]'` runs one binary's cases (what `./dev check` does).
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}."
                       PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 300)
endfunction()

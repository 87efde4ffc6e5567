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

# examora_add_test(NAME LABEL label SOURCES ... LIBS ... [LOADS part...])
# One GoogleTest binary, its cases discovered when CTest runs and tagged with the label. LOADS
# names what the binary loads or starts at run time (see examora_test_loads).
function(examora_add_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS;LOADS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  examora_apply_settings(${name})
  # Each case's name starts with its binary's ("unit_app.SingleInstanceTest.…"), so that
  # `ctest -R '^unit_app[._]'` runs one binary's cases (what `./dev check` does).
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}."
                       PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 300)
  if(ARG_LOADS)
    examora_test_loads(${name} ${ARG_LOADS})
  endif()
endfunction()

# examora_test_loads(TEST part...)
# What a test binary loads or starts at run time rather than links: libnim.so, the audio module,
# the local service, the client, the skin folder, the installer. They are built before it, and
# build/tests/run-time-parts.txt lists them with their files ("binary file..." a line), so that
# `./dev check` runs the binary's tests when one of them changed although the binary itself was
# not relinked. A custom target names its output with the property EXAMORA_OUTPUT.
function(examora_test_loads test)
  add_dependencies(${test} ${ARGN})
  set(line "${test}")
  foreach(part IN LISTS ARGN)
    get_target_property(output ${part} EXAMORA_OUTPUT)
    if(NOT output)
      set(output "$<TARGET_FILE:${part}>")
    endif()
    string(APPEND line " ${output}")
  endforeach()
  set_property(GLOBAL APPEND_STRING PROPERTY EXAMORA_RUN_TIME_PARTS "${line}\n")
endfunction()

# Writes the list examora_test_loads gathered; called once every test is declared.
function(examora_write_run_time_parts file)
  get_property(lines GLOBAL PROPERTY EXAMORA_RUN_TIME_PARTS)
  file(GENERATE OUTPUT "${file}" CONTENT "${lines}")
endfunction()

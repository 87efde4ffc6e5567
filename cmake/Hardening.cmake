# Debian's hardening for everything the project builds: the flags dpkg-buildflags gives with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all (stack protector, FORTIFY, format checks, RELRO and
# BIND_NOW), with the stack clash and control-flow protection that newer dpkg versions add to them,
# and position-independent executables. Only the hardening flags are taken: the optimisation and
# debug levels stay the build type's, and the path maps (which name the checkout) stay out, so that
# another clone of the tree shares the compiler cache.
#
# The sanitized builds keep all but FORTIFY: AddressSanitizer and ThreadSanitizer check the memory
# and string functions themselves, and FORTIFY's checked variants would hide calls from them.
option(EXAMORA_HARDENING "Compile and link with Debian's hardening flags" ON)
if(NOT EXAMORA_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

set(_hardening_compile)
set(_hardening_link)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  foreach(_kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${_kind}
                    OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${_kind} failed")
    endif()
    separate_arguments(_flags UNIX_COMMAND "${_flags}")
    foreach(_flag IN LISTS _flags)
      if(_flag MATCHES "^-Wl,")
        list(APPEND _hardening_link "${_flag}")
      elseif(_flag MATCHES "^-(D_FORTIFY_SOURCE|fstack-protector|fstack-clash-protection|fcf-protection|mbranch-protection|Wformat|Werror=format-security)")
        list(APPEND _hardening_compile "${_flag}")
      endif()
    endforeach()
  endforeach()
else()
  # Not a Debian machine: what dpkg-buildflags gives on Debian 12.
  set(_hardening_compile -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
  set(_hardening_link -Wl,-z,relro -Wl,-z,now)
endif()

foreach(_flag -fstack-clash-protection -fcf-protection)
  if(NOT _flag IN_LIST _hardening_compile)
    string(MAKE_C_IDENTIFIER "EXAMORA_HAS${_flag}" _has)
    check_cxx_compiler_flag(${_flag} ${_has})
    if(${_has})
      list(APPEND _hardening_compile ${_flag})
    endif()
  endif()
endforeach()

if(EXAMORA_SANITIZE OR EXAMORA_TSAN OR EXAMORA_FUZZ)
  list(FILTER _hardening_compile EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
endif()
list(REMOVE_DUPLICATES _hardening_compile)
list(REMOVE_DUPLICATES _hardening_link)

check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(${_hardening_compile})
add_link_options(${_hardening_link})
set(EXAMORA_HARDENING_FLAGS ${_hardening_compile} ${_hardening_link})
message(STATUS "Hardening: ${EXAMORA_HARDENING_FLAGS}")

# Release builds: the distribution's hardening flags (stack protector, fortified
# libc calls, format checks, full RELRO, bind-now) as dpkg-buildflags gives
# them, a position-independent executable, and the debug symbols kept in a
# separate file beside each executable (`<name>.debug`, linked by
# .gnu_debuglink) while the executable itself is stripped.
set(plyxReleaseLike OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$" AND NOT PLYX_SANITIZE)
  set(plyxReleaseLike ON)
endif()
option(PLYX_HARDENING "The distribution's hardening flags and PIE" ${plyxReleaseLike})
option(PLYX_SPLIT_DEBUG "Strip executables, keeping their symbols in <name>.debug" ${plyxReleaseLike})

if(PLYX_HARDENING)
  # Only the hardening part of the flags: optimisation and debug levels stay the build type's.
  set(plyxHardeningPattern "^(-fstack-protector.*|-fstack-clash-protection|-fcf-protection.*|-D_FORTIFY_SOURCE=.*|-Wformat|-Werror=format-security|-Wl,-z,.*)$")
  find_program(PLYX_DPKG_BUILDFLAGS dpkg-buildflags)
  set(plyxCompileFlags "")
  set(plyxLinkFlags "")
  if(PLYX_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${PLYX_DPKG_BUILDFLAGS} --get ${kind}
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE flagsResult)
      if(NOT flagsResult EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags INCLUDE REGEX "${plyxHardeningPattern}")
      if(kind STREQUAL "LDFLAGS")
        list(APPEND plyxLinkFlags ${flags})
      else()
        list(APPEND plyxCompileFlags ${flags})
      endif()
    endforeach()
  else()
    # Debian 12's values, where dpkg-dev is not installed.
    set(plyxCompileFlags -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
    set(plyxLinkFlags -Wl,-z,relro -Wl,-z,now)
  endif()
  list(REMOVE_DUPLICATES plyxCompileFlags)
  add_compile_options(${plyxCompileFlags})
  add_link_options(${plyxLinkFlags})
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  message(STATUS "Hardening: ${plyxCompileFlags} ${plyxLinkFlags} -pie")
endif()

# Strips `target` after each link, keeping its symbols in $<TARGET_FILE>.debug.
function(plyx_split_debug target)
  if(NOT PLYX_SPLIT_DEBUG)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_STRIP} --strip-unneeded --remove-section=.comment --remove-section=.note $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

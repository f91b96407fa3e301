# Debian's hardening flags, as dpkg-buildflags gives them with every hardening
# feature on: _FORTIFY_SOURCE, the stack protector, format-string checks, and
# full RELRO with immediate binding (bindnow). Optimisation and debug flags
# stay the build type's; prefix maps are left out, so that objects do not
# depend on the folder they are built in. Only for Linux programs built on
# the system they run on: where dpkg-buildflags is missing, or for a cross
# build (Windows), nothing changes.
option(TURNSTILE_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT TURNSTILE_HARDENING OR NOT DPKG_BUILDFLAGS OR CMAKE_CROSSCOMPILING
   OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

function(hardening_flags kind out)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
        message(WARNING "dpkg-buildflags --get ${kind} failed; building without its flags")
        set(text "")
    endif()
    separate_arguments(flags UNIX_COMMAND "${text}")
    list(FILTER flags EXCLUDE REGEX "^-(g|O|ffile-prefix-map|fdebug-prefix-map)")
    set(${out} ${flags} PARENT_SCOPE)
endfunction()

hardening_flags(CPPFLAGS cpp_flags)
hardening_flags(CXXFLAGS cxx_flags)
hardening_flags(LDFLAGS ld_flags)
# _FORTIFY_SOURCE needs an optimised build; a Debug build would only warn.
foreach(flag IN LISTS cpp_flags)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
        add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
    else()
        add_compile_options(${flag})
    endif()
endforeach()
add_compile_options(${cxx_flags})
add_link_options(${ld_flags})
message(STATUS "Hardening flags: ${cpp_flags} ${cxx_flags} ${ld_flags}")

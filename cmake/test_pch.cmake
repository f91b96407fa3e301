# Precompiled headers for the test and benchmark programs.
#
# About ninety small programs include the same Qt headers (QtTest alone costs
# some seven seconds of compiler time per file); compiling them once per kind of
# program and reusing that everywhere halves the build. A "kind" is the set of
# Qt modules whose macros change what QtTest's header holds (QT_GUI_LIB,
# QT_WIDGETS_LIB, QT_NETWORK_LIB): a header compiled under one set is not valid
# under another. One small donor program per kind compiles the header; every
# other program of that kind reuses it. A program with a flag of its own that
# the compiler finds incompatible still builds: the compiler then reads the
# header as text and warns (-Winvalid-pch).
#
#   turnstile_precompile_tests(DIR...)   every Qt program defined under DIRs
#
# Off with -DTURNSTILE_TEST_PCH=OFF (or for a compiler cache that cannot take
# precompiled headers).
option(TURNSTILE_TEST_PCH "Share precompiled Qt headers among test and benchmark programs" ON)

set(_turnstile_pch_headers
    <QtTest/QtTest>
    <QtCore/QByteArray>
    <QtCore/QCoreApplication>
    <QtCore/QDir>
    <QtCore/QFile>
    <QtCore/QObject>
    <QtCore/QProcess>
    <QtCore/QString>
    <QtCore/QTemporaryDir>
    <QtCore/QTimer>
    <algorithm>
    <functional>
    <memory>
    <string>
    <vector>)

# The Qt modules a target reaches through its own and its libraries' links.
function(_turnstile_qt_modules target out)
    set(seen "")
    set(modules "")
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue item)
        if(item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${item})
        if(item MATCHES "^Qt6::(.+)$")
            list(APPEND modules ${CMAKE_MATCH_1})
            continue()
        endif()
        if(NOT TARGET ${item})
            continue()
        endif()
        get_target_property(imported ${item} IMPORTED)
        if(imported)
            continue()
        endif()
        get_target_property(type ${item} TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${item} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            # $<LINK_ONLY:x> and similar wrappers name a target too.
            string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
            list(APPEND queue ${link})
        endforeach()
    endwhile()
    list(REMOVE_DUPLICATES modules)
    set(${out} ${modules} PARENT_SCOPE)
endfunction()

function(_turnstile_targets_under dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        _turnstile_targets_under(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(turnstile_precompile_tests)
    if(NOT TURNSTILE_TEST_PCH)
        return()
    endif()
    # QtTest names each program's own folders in two macros that its header
    # tests, so no header compiled for one folder would serve another. They
    # serve only QFINDTESTDATA, which no test uses: every program gets the
    # project's folders instead.
    set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS
        QT_TESTLIB_LIB
        "QT_TESTCASE_BUILDDIR=\"${PROJECT_BINARY_DIR}\""
        "QT_TESTCASE_SOURCEDIR=\"${PROJECT_SOURCE_DIR}\"")
    set(targets "")
    foreach(dir IN LISTS ARGN)
        _turnstile_targets_under(${dir} found)
        list(APPEND targets ${found})
    endforeach()
    set(donor_source ${PROJECT_BINARY_DIR}/generated/pch_donor.cpp)
    file(WRITE ${donor_source}.in "int main() { return 0; }\n")
    configure_file(${donor_source}.in ${donor_source} COPYONLY)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        get_target_property(own ${target} PRECOMPILE_HEADERS)
        get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        if(own OR reused)
            continue()
        endif()
        _turnstile_qt_modules(${target} modules)
        if(NOT "Test" IN_LIST modules)
            continue()
        endif()
        # The modules whose macros QtTest's header tests, in a fixed order.
        set(kind Test)
        foreach(module Gui Widgets Network)
            if(module IN_LIST modules)
                list(APPEND kind ${module})
            endif()
        endforeach()
        string(JOIN "_" kind_name ${kind})
        set(donor pch_donor_${kind_name})
        if(NOT TARGET ${donor})
            add_executable(${donor} EXCLUDE_FROM_ALL ${donor_source})
            list(TRANSFORM kind PREPEND "Qt6::" OUTPUT_VARIABLE libraries)
            target_link_libraries(${donor} PRIVATE ${libraries})
            set_target_properties(${donor} PROPERTIES AUTOMOC OFF)
            target_precompile_headers(${donor} PRIVATE ${_turnstile_pch_headers})
        endif()
        target_precompile_headers(${target} REUSE_FROM ${donor})
    endforeach()
endfunction()

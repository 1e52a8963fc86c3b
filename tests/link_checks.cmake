# Checks of what libraries link, read from their link interfaces.
#
# In the project: zph_forbid_links(NAME TARGETS targets... FORBID regex
# [ALLOW regex]) adds the CTest test NAME, which fails when a library that one
# of the targets links, directly or through the libraries it links, matches
# FORBID (and not ALLOW). The libraries are gathered at configure time into
# link-checks/NAME.cmake in the build tree; the test runs this file as a
# script on it, so a failure names each target and the library it should not
# link.

if(CMAKE_SCRIPT_MODE_FILE)
    include("${INPUT}")
    set(failures)
    foreach(target IN LISTS targets)
        foreach(library IN LISTS links_${target})
            if(library MATCHES "${forbid}" AND NOT (allow AND library MATCHES "${allow}"))
                list(APPEND failures "${target} links ${library}")
            endif()
        endforeach()
        list(LENGTH links_${target} count)
        message(STATUS "${target}: ${count} libraries checked")
    endforeach()
    if(failures)
        list(JOIN failures "\n  " text)
        message(FATAL_ERROR "Forbidden libraries (${forbid}):\n  ${text}")
    endif()
    return()
endif()

# Every library TARGET links, directly or through the libraries it links (a
# static library's private ones included, since they are linked with it), by
# the names the project links them with. The dependencies of imported targets
# are followed where those targets are visible (find_package is scoped to its
# folder), which our own targets always are.
function(zph_link_closure target out)
    set(pending ${target})
    set(seen)
    while(pending)
        list(POP_FRONT pending current)
        if(NOT TARGET "${current}")
            continue()
        endif()
        get_target_property(aliased ${current} ALIASED_TARGET)
        if(aliased)
            set(current ${aliased})
        endif()
        set(deps)
        get_target_property(imported ${current} IMPORTED)
        get_target_property(type ${current} TYPE)
        if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND deps ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND deps ${interface})
        endif()
        foreach(dep IN LISTS deps)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
            if(dep STREQUAL "" OR dep MATCHES "^::@")
                continue()
            endif()
            if(NOT dep IN_LIST seen)
                list(APPEND seen "${dep}")
                list(APPEND pending "${dep}")
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(zph_forbid_links name)
    cmake_parse_arguments(ARG "" "FORBID;ALLOW" "TARGETS" ${ARGN})
    set(file ${PROJECT_BINARY_DIR}/link-checks/${name}.cmake)
    set(text "set(targets [==[${ARG_TARGETS}]==])\nset(forbid [==[${ARG_FORBID}]==])\nset(allow [==[${ARG_ALLOW}]==])\n")
    foreach(target IN LISTS ARG_TARGETS)
        if(NOT TARGET ${target})
            message(FATAL_ERROR "zph_forbid_links(${name}): no target ${target}")
        endif()
        zph_link_closure(${target} links)
        string(APPEND text "set(links_${target} [==[${links}]==])\n")
    endforeach()
    file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
endfunction()

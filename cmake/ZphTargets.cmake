# How the project builds its own targets; included by the main project and
# by the fuzzers' project, which builds the core on its own.

# Warnings are errors in our own targets.
function(zph_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# The optimisation flag the build type's own flags end with (the last -O of
# CMAKE_CXX_FLAGS and CMAKE_CXX_FLAGS_<TYPE>: Release -O3, RelWithDebInfo
# -O2), or "" when they have none (Debug).
function(zph_configuration_level out)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
    string(REGEX MATCHALL "(^| )-O[^ ]*" levels " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${type}}")
    set(level "")
    if(levels)
        list(GET levels -1 level)
        string(STRIP "${level}" level)
    endif()
    set(${out} "${level}" PARENT_SCOPE)
endfunction()

# The machine's hot paths build at the build type's own optimisation: a plain
# Debug build leaves them at -O0 so that they can be stepped in a debugger.
# The sanitizer builds (Debug with ZPH_SANITIZE) have no optimisation of
# their own and get -O2 for the hot paths, so that their long runs take no
# longer. zph_hot_path_level gives the level they get; the targets are
# listed in the global property ZPH_HOT_PATH_TARGETS (the test suite checks
# the compile lines of both).
function(zph_hot_path_level out)
    zph_configuration_level(level)
    if(ZPH_SANITIZE AND level STREQUAL "")
        set(level -O2)
    endif()
    set(${out} "${level}" PARENT_SCOPE)
endfunction()

function(zph_hot_path target)
    set_property(GLOBAL APPEND PROPERTY ZPH_HOT_PATH_TARGETS ${target})
    zph_configuration_level(own)
    zph_hot_path_level(level)
    if(NOT level STREQUAL own)
        target_compile_options(${target} PRIVATE ${level})
    endif()
endfunction()

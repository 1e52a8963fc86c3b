# How the project builds its own targets; included by the main project and
# by the fuzzers' project, which builds the core on its own.

# Warnings are errors in our own targets.
function(zph_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# The machine's hot paths are optimised in every build type but a plain
# Debug build, which stays -O0 -g so that they can be stepped in a debugger.
# The sanitizer builds (Debug with ZPH_SANITIZE) keep them optimised: their
# long runs take no longer.
function(zph_hot_path target)
    if(ZPH_SANITIZE)
        target_compile_options(${target} PRIVATE -O2)
    else()
        target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O2>)
    endif()
endfunction()

# Script modules stored in the program.
#
# Every module is compiled at build time by the luajit of the installed
# library into an object file holding the data symbol luaJIT_BC_<name with
# dots as underscores>, which the engine's require finds through the
# program's dynamic symbol table. The objects are linked into each program as
# object files (an archive would drop them: nothing refers to them), and the
# program exports exactly the module symbols and the host functions that
# scripts call by name, from a generated --dynamic-list.
#
#   zph_lua_modules(TARGET MODULES name=path ... [EXPORTS symbol ...])
#       TARGET: a new interface library carrying the module objects; paths
#       are relative to the project root (or absolute).
#   zph_lua_manifest(TARGET FILE manifest)
#       The same from a manifest file, the one list of the program's modules:
#       "module NAME PATH" and "export SYMBOL" lines, '#' comments;
#       @ZPH_LUA_RE@ stands for the installed re.lua. Also generates
#       <TARGET>_manifest.h (the module names, for the tests).
#   zph_lua_link(TARGET PROGRAM)
#       Links the module objects and the export list into PROGRAM.

find_package(PkgConfig REQUIRED)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit>=2.1)
find_program(ZPH_LUAJIT luajit REQUIRED)
# Bytecode belongs to the engine that wrote it: the compiler must be the
# library's own version.
execute_process(COMMAND ${ZPH_LUAJIT} -v OUTPUT_VARIABLE zph_luajit_banner OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT zph_luajit_banner MATCHES "^LuaJIT ${LUAJIT_VERSION}")
    message(FATAL_ERROR "${ZPH_LUAJIT} is '${zph_luajit_banner}', the library is LuaJIT ${LUAJIT_VERSION}")
endif()
# LPeg for Lua 5.1, linked from its static library by path: its pkg-config
# file would pull in a second Lua (liblua5.1). Its lua_* references resolve
# against LuaJIT, so it goes before it on the link line.
find_library(ZPH_LPEG_STATIC NAMES liblua5.1-lpeg.a REQUIRED)
find_file(ZPH_LUA_RE re.lua PATHS /usr/share/lua/5.1 NO_DEFAULT_PATH REQUIRED)

if(NOT TARGET zph_luajit)
    add_library(zph_luajit INTERFACE)
    target_link_libraries(zph_luajit INTERFACE ${ZPH_LPEG_STATIC} PkgConfig::LUAJIT)
endif()

function(zph_lua_modules target)
    cmake_parse_arguments(ARG "" "" "MODULES;EXPORTS" ${ARGN})
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
    set(objects)
    set(symbols)
    set(names)
    foreach(entry IN LISTS ARG_MODULES)
        if(NOT entry MATCHES "^([A-Za-z0-9_.]+)=(.+)$")
            message(FATAL_ERROR "zph_lua_modules: bad entry '${entry}' (name=path)")
        endif()
        set(name ${CMAKE_MATCH_1})
        set(path ${CMAKE_MATCH_2})
        if(name IN_LIST names)
            message(FATAL_ERROR "zph_lua_modules: module ${name} listed twice")
        endif()
        list(APPEND names ${name})
        if(IS_ABSOLUTE "${path}")
            set(source ${path})
        else()
            set(source ${PROJECT_SOURCE_DIR}/${path})
        endif()
        string(REPLACE "." "_" symbol "${name}")
        set(object ${dir}/${name}.o)
        # Run from the project root with the relative path, so that error
        # messages name src/... and no build path.
        add_custom_command(OUTPUT ${object}
            COMMAND ${ZPH_LUAJIT} -b -g -n ${name} ${path} ${object}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            DEPENDS ${source} ${ZPH_LUAJIT}
            COMMENT "Compiling script module ${name}"
            VERBATIM)
        list(APPEND objects ${object})
        list(APPEND symbols "luaJIT_BC_${symbol}")
    endforeach()
    list(APPEND symbols ${ARG_EXPORTS})
    list(LENGTH names count)

    set(list_text "{\n")
    foreach(symbol IN LISTS symbols)
        string(APPEND list_text "    ${symbol};\n")
    endforeach()
    string(APPEND list_text "};\n")
    file(GENERATE OUTPUT ${dir}/exports.list CONTENT "${list_text}")

    set_source_files_properties(${objects} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    add_custom_target(${target}_bytecode DEPENDS ${objects})
    add_library(${target} INTERFACE)
    target_sources(${target} INTERFACE ${objects})
    target_link_libraries(${target} INTERFACE zph_luajit)
    add_dependencies(${target} ${target}_bytecode)
    set_target_properties(${target} PROPERTIES
        ZPH_LUA_EXPORTS ${dir}/exports.list
        ZPH_LUA_MODULE_NAMES "${names}"
        ZPH_LUA_MODULE_COUNT ${count})
endfunction()

function(zph_lua_manifest target)
    cmake_parse_arguments(ARG "" "FILE" "" ${ARGN})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_FILE})
    file(STRINGS ${ARG_FILE} lines)
    set(modules)
    set(exports)
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line STREQUAL "" OR line MATCHES "^#")
            continue()
        endif()
        string(CONFIGURE "${line}" line @ONLY)
        if(line MATCHES "^module[ \t]+([^ \t]+)[ \t]+([^ \t]+)$")
            list(APPEND modules "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
        elseif(line MATCHES "^export[ \t]+([A-Za-z_][A-Za-z0-9_]*)$")
            list(APPEND exports ${CMAKE_MATCH_1})
        else()
            message(FATAL_ERROR "${ARG_FILE}: cannot read '${line}'")
        endif()
    endforeach()
    zph_lua_modules(${target} MODULES ${modules} EXPORTS ${exports})

    get_target_property(names ${target} ZPH_LUA_MODULE_NAMES)
    set(header "// Generated from ${ARG_FILE}: the script modules stored in the program.\n")
    string(APPEND header "#pragma once\n\ninline constexpr const char *k${target}Names[] = {\n")
    foreach(name IN LISTS names)
        string(APPEND header "    \"${name}\",\n")
    endforeach()
    string(APPEND header "};\n")
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}/${target}_manifest.h CONTENT "${header}")
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_BINARY_DIR}/${target})
endfunction()

function(zph_lua_link modules program)
    get_target_property(exports ${modules} ZPH_LUA_EXPORTS)
    target_link_libraries(${program} PRIVATE ${modules})
    target_link_options(${program} PRIVATE "LINKER:--dynamic-list=${exports}")
    set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS ${exports})
endfunction()

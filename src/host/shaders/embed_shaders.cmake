# cmake -DOUTPUT=file.cpp -DSOURCES="a.glsl,b.glsl" -P embed_shaders.cmake
# Writes each GLSL file as a constant string named like the file.
string(REPLACE "," ";" SOURCES "${SOURCES}")
set(text "// Generated from resources/shaders by embed_shaders.cmake.\n#include \"host/shaders/zphShaders.h\"\n")
foreach(source IN LISTS SOURCES)
    get_filename_component(name "${source}" NAME_WE)
    file(READ "${source}" body)
    string(APPEND text "\nconst char *const ${name} = R\"zphglsl(${body})zphglsl\";\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")

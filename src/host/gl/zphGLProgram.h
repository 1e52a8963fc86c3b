// A GLSL program over a vertex and a fragment text that compiles and links
// itself at its first use, binds its attributes to locations 0, 1, ... in the
// order given, and caches its uniform locations (-1 included, for a name the
// texts do not declare, which GL then ignores).
//
//   auto p = zphGLProgram::newWithVertexShader(vs, fs, {"pos", "tc"});
//   p->use();                       // may throw "Compile Shader Exception" or
//                                   // "Link Program Exception" (zphException)
//   p->uniformFloat(0.5f, "noise");
//
// All calls are made with the caller's GL context current (on the thread
// that owns it); nothing here locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class zphMatrix;

class zphGLProgram {
public:
    // A new, uncompiled program; the texts are not copied.
    static std::unique_ptr<zphGLProgram> newWithVertexShader(const char *vertexShader,
                                                             const char *fragmentShader,
                                                             std::vector<std::string> attributes);
    ~zphGLProgram() = default;

    // Compiles and links first if needed, then makes the program current.
    void use();

    void uniformFloat(float value, const char *named);
    void uniformVec2X(float x, float y, const char *named);
    void uniformMatrix(const zphMatrix &matrix, const char *named);
    void uniformTextureUnit(int unit, const char *named);

    uint32_t compileShader(const char *text, uint32_t type);
    void compile();
    // Deletes the program and both shaders (the context must be current).
    void destroy();

    const char *vertexShader() const { return vertexShader_; }
    const char *fragmentShader() const { return fragmentShader_; }
    const std::vector<std::string> &attributeNames() const { return attributeNames_; }
    const std::map<std::string, int> &attributes() const { return attributes_; }
    const std::map<std::string, int> &uniformsNames() const { return uniformsNames_; }
    bool compiled() const { return compiled_; }
    uint32_t pid() const { return pid_; }
    uint32_t vid() const { return vid_; }
    uint32_t fid() const { return fid_; }

private:
    zphGLProgram() = default;
    int location(const char *named);

    const char *vertexShader_ = nullptr;
    const char *fragmentShader_ = nullptr;
    std::vector<std::string> attributeNames_;
    std::map<std::string, int> attributes_;
    std::map<std::string, int> uniformsNames_;
    bool compiled_ = false;
    uint32_t pid_ = 0, vid_ = 0, fid_ = 0;
};

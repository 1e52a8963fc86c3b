#include "zphGLProgram.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <vector>

#include "platform/zphException.h"
#include "zphMatrix.h"

namespace {

QOpenGLFunctions *gl() { return QOpenGLContext::currentContext()->functions(); }

}  // namespace

std::unique_ptr<zphGLProgram> zphGLProgram::newWithVertexShader(const char *vertexShader,
                                                                const char *fragmentShader,
                                                                std::vector<std::string> attributes) {
    std::unique_ptr<zphGLProgram> program(new zphGLProgram());
    program->vertexShader_ = vertexShader;
    program->fragmentShader_ = fragmentShader;
    program->attributeNames_ = std::move(attributes);
    return program;
}

uint32_t zphGLProgram::compileShader(const char *text, uint32_t type) {
    QOpenGLFunctions *f = gl();
    const GLuint shader = f->glCreateShader(type);
    f->glShaderSource(shader, 1, &text, nullptr);
    f->glCompileShader(shader);
    GLint status = 0;
    f->glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        char log[1024] = {};
        f->glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        f->glDeleteShader(shader);
        throw zphException("Compile Shader Exception",
                           std::string("Error compiling shader:\n") + log + "\n\nSource:\n" + text);
    }
    return shader;
}

void zphGLProgram::compile() {
    QOpenGLFunctions *f = gl();
    vid_ = compileShader(vertexShader_, GL_VERTEX_SHADER);
    try {
        fid_ = compileShader(fragmentShader_, GL_FRAGMENT_SHADER);
    } catch (...) {
        f->glDeleteShader(vid_);
        vid_ = 0;
        throw;
    }
    pid_ = f->glCreateProgram();
    f->glAttachShader(pid_, vid_);
    f->glAttachShader(pid_, fid_);
    attributes_.clear();
    for (size_t i = 0; i < attributeNames_.size(); ++i) {
        f->glBindAttribLocation(pid_, GLuint(i), attributeNames_[i].c_str());
        attributes_[attributeNames_[i]] = int(i);
    }
    f->glLinkProgram(pid_);
    GLint status = 0;
    f->glGetProgramiv(pid_, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        GLint length = 0;
        f->glGetProgramiv(pid_, GL_INFO_LOG_LENGTH, &length);
        std::vector<char> log(size_t(std::max(length, 1)) + 1, '\0');
        f->glGetProgramInfoLog(pid_, GLsizei(log.size()), nullptr, log.data());
        destroy();
        throw zphException("Link Program Exception", std::string("Error linking program:\n") + log.data());
    }
    compiled_ = true;
}

void zphGLProgram::use() {
    if (!compiled_) compile();
    gl()->glUseProgram(pid_);
}

void zphGLProgram::destroy() {
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (context) {
        QOpenGLFunctions *f = context->functions();
        if (pid_) f->glDeleteProgram(pid_);
        if (vid_) f->glDeleteShader(vid_);
        if (fid_) f->glDeleteShader(fid_);
    }
    pid_ = vid_ = fid_ = 0;
    compiled_ = false;
    uniformsNames_.clear();
}

int zphGLProgram::location(const char *named) {
    const auto found = uniformsNames_.find(named);
    if (found != uniformsNames_.end()) return found->second;
    const int at = gl()->glGetUniformLocation(pid_, named);
    uniformsNames_.emplace(named, at);
    return at;
}

void zphGLProgram::uniformFloat(float value, const char *named) { gl()->glUniform1f(location(named), value); }

void zphGLProgram::uniformVec2X(float x, float y, const char *named) {
    gl()->glUniform2f(location(named), x, y);
}

void zphGLProgram::uniformMatrix(const zphMatrix &matrix, const char *named) {
    gl()->glUniformMatrix4fv(location(named), 1, GL_FALSE, matrix.ptr());
}

void zphGLProgram::uniformTextureUnit(int unit, const char *named) {
    gl()->glUniform1i(location(named), unit);
}

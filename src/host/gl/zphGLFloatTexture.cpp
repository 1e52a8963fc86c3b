#include "zphGLFloatTexture.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace {

// ARB_texture_float's luminance format; the red-channel float format serves
// where the extension is missing (the shader reads .x either way).
constexpr GLint kLuminance32F = 0x8818;
constexpr GLint kR32F = 0x822E;
constexpr GLenum kRed = 0x1903;

}  // namespace

std::unique_ptr<zphGLFloatTexture> zphGLFloatTexture::initWithWidth(int width, int height) {
    std::unique_ptr<zphGLFloatTexture> texture(new zphGLFloatTexture());
    texture->width_ = width;
    texture->height_ = height;
    texture->create();
    return texture;
}

void zphGLFloatTexture::define(const void *floats) {
    QOpenGLContext *context = QOpenGLContext::currentContext();
    QOpenGLFunctions *f = context->functions();
    f->glBindTexture(GL_TEXTURE_2D, tid_);
    if (context->hasExtension("GL_ARB_texture_float"))
        f->glTexImage2D(GL_TEXTURE_2D, 0, kLuminance32F, width_, height_, 0, GL_LUMINANCE, GL_FLOAT, floats);
    else
        f->glTexImage2D(GL_TEXTURE_2D, 0, kR32F, width_, height_, 0, kRed, GL_FLOAT, floats);
}

void zphGLFloatTexture::create() {
    GLuint id = 0;
    QOpenGLContext::currentContext()->functions()->glGenTextures(1, &id);
    tid_ = id;
    define(nullptr);
    nearest();
}

void zphGLFloatTexture::update(const void *floats) {
    define(floats);
    QOpenGLContext::currentContext()->functions()->glBindTexture(GL_TEXTURE_2D, 0);
}

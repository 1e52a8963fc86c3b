/*
 * Wraps one GL texture name, from its creation to its deletion. The functions come from the Qt
 * context current at each call, so a context must be current before any GL work here. The filter,
 * wrap and upload calls bind the texture and then bind 0, while use() leaves it bound for drawing.
 */
#include "zphGLTexture.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace {

QOpenGLFunctions *gl() { return QOpenGLContext::currentContext()->functions(); }

}  // namespace

std::unique_ptr<zphGLTexture> zphGLTexture::initWithWidth(int width, int height) {
    std::unique_ptr<zphGLTexture> texture(new zphGLTexture());
    texture->width_ = width;
    texture->height_ = height;
    // Storage is allocated from width_ and height_, so both are set first.
    texture->create();
    return texture;
}

void zphGLTexture::create() {
    QOpenGLFunctions *f = gl();
    GLuint id = 0;
    f->glGenTextures(1, &id);
    tid_ = id;
    f->glBindTexture(GL_TEXTURE_2D, tid_);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // With only level 0 defined, GL's default mipmapped minification would leave the texture
    // incomplete. This call also unbinds it.
    nearest();
}

void zphGLTexture::update(const void *pixels) {
    QOpenGLFunctions *f = gl();
    f->glBindTexture(GL_TEXTURE_2D, tid_);
    // Reads width * height * 4 bytes: 256 x 192 takes 196608.
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    f->glBindTexture(GL_TEXTURE_2D, 0);
}

void zphGLTexture::filter(int mode) {
    QOpenGLFunctions *f = gl();
    f->glBindTexture(GL_TEXTURE_2D, tid_);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mode);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mode);
    f->glBindTexture(GL_TEXTURE_2D, 0);
}

void zphGLTexture::nearest() { filter(GL_NEAREST); }

void zphGLTexture::linear() { filter(GL_LINEAR); }

void zphGLTexture::repeat() {
    QOpenGLFunctions *f = gl();
    f->glBindTexture(GL_TEXTURE_2D, tid_);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    f->glBindTexture(GL_TEXTURE_2D, 0);
}

void zphGLTexture::use(int unit) {
    QOpenGLFunctions *f = gl();
    f->glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    f->glBindTexture(GL_TEXTURE_2D, tid_);
}

void zphGLTexture::destroy() {
    if (tid_ && QOpenGLContext::currentContext()) {
        GLuint id = tid_;
        gl()->glDeleteTextures(1, &id);
    }
    // Zero makes a repeated destroy() do nothing.
    tid_ = 0;
}

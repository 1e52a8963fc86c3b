#include "zphGLDraw.h"

#include <QOpenGLFunctions>

void zphDrawQuad(QOpenGLFunctions *f, const float positions[8], const float *texCoords) {
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
    f->glEnableVertexAttribArray(0);
    if (texCoords) {
        f->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
        f->glEnableVertexAttribArray(1);
    }
    f->glDrawArrays(GL_QUADS, 0, 4);
    f->glDisableVertexAttribArray(0);
    if (texCoords) f->glDisableVertexAttribArray(1);
}

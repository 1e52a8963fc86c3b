#include "zphMatrix.h"

zphMatrix::zphMatrix() : _data{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

zphMatrix zphMatrix::orthoLeft(float l, float r, float t, float b, float n, float f) {
    zphMatrix m;
    m._data[0] = 2.0f / (r - l);
    m._data[3] = -(l + r) / (r - l);
    m._data[5] = 2.0f / (t - b);
    m._data[7] = -(t + b) / (t - b);
    m._data[10] = 2.0f / (f - n);
    m._data[11] = -(n + f) / (f - n);
    return m;
}

zphMatrix zphMatrix::orthoFromRect(const zphRect &rect) {
    return orthoLeft(0.0f, float(rect.width), float(rect.height), 0.0f, -1000.0f, 1000.0f);
}

std::array<float, 4> zphMatrix::apply(float x, float y, float z) const {
    // GL reads the 16 floats column-major: column j is _data[4j .. 4j+3], and
    // pos * M takes the dot product of pos with each column.
    const float v[4] = {x, y, z, 1.0f};
    std::array<float, 4> out{};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) out[size_t(j)] += v[i] * _data[size_t(4 * j + i)];
    return out;
}

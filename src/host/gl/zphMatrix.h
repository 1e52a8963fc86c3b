// A 4 x 4 float matrix, row-major, for the orthographic projection of the
// picture views. The shaders take it untransposed and multiply a position as
// a row vector by it (pos * pm), which with GL's column-major reading is the
// row-major matrix applied to the position.
#pragma once

#include <array>
#include <cstddef>

struct zphRect {
    double x = 0, y = 0, width = 0, height = 0;
};

class zphMatrix {
public:
    // The identity.
    zphMatrix();

    // The identity with element 0 = 2/(r-l), 3 = -(l+r)/(r-l), 5 = 2/(t-b),
    // 7 = -(t+b)/(t-b), 10 = 2/(f-n), 11 = -(n+f)/(f-n).
    static zphMatrix orthoLeft(float left, float right, float top, float bottom, float near, float far);
    // orthoLeft with left 0, right the width, top the height, bottom 0, near
    // -1000 and far 1000; the rectangle's origin is ignored.
    static zphMatrix orthoFromRect(const zphRect &rect);

    float *ptr() { return _data.data(); }
    const float *ptr() const { return _data.data(); }
    float operator[](int i) const { return _data[size_t(i)]; }

    // The matrix applied to (x, y, z, 1), as the vertex shader does; for tests.
    std::array<float, 4> apply(float x, float y, float z = 0.0f) const;

private:
    std::array<float, 16> _data;
};

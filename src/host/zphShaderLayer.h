// The animated plasma behind the launcher: an OpenGL widget that draws the
// plasma shader over its whole area at every display refresh while it is
// shown. zphShaderView hosts one for interface files.
//
//   auto *plasma = zphShaderLayer::shaderLayer(parent);
//   plasma->setGeometry(parent->rect());
//
// The program is made on the first draw and the projection follows the
// widget's size. A program that does not compile leaves the layer black
// (the error is printed once). GUI thread only.
#pragma once

#include <memory>

#include "zphGLLayer.h"

class zphGLProgram;

class zphShaderLayer : public zphGLLayer {
    Q_OBJECT

public:
    explicit zphShaderLayer(QWidget *parent = nullptr);
    ~zphShaderLayer() override;

    static zphShaderLayer *shaderLayer(QWidget *parent = nullptr);

    bool isInit() const { return init; }

protected:
    void setupGL() override;
    void freeGL() override;
    void paintGL() override;

private:
    bool init = false;
    double startT = 0;
    std::unique_ptr<zphGLProgram> program;
};

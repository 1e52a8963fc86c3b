// The live picture of a running machine in the machines library: an OpenGL
// widget that shows, at every display refresh, the frame the machine
// window's display took last (the triple buffer's `selected` frame, read
// without consuming anything), or moving white noise while the machine is
// off or there is none. Rounded corners are drawn in the colour of what is
// behind the layer; the opacity blends the picture into that colour.
//
//   snow = zphSnowLayer::snowLayer(button);   // corner radius 20
//   snow->setCornerRadius(8);
//   snow->setCornerColor(background);
//   snow->setMachine(machine);
//
// Threads: GUI thread only. The machine is reached through its protocol and
// its triple buffer alone: the layer never takes the machine's monitor and
// never waits, for a frame or for a lock. The copy of the frame is made under
// the triple buffer's monitor and the drawing under the application-wide
// monitor, each taken only if free at once; when either is busy the layer
// keeps the picture it has and tries again at the next refresh.
#pragma once

#include <QColor>

#include <atomic>
#include <cstdint>
#include <memory>

#include "zphGLLayer.h"

class zphGLProgram;
class zphGLTexture;
class zphMachineProtocol;

class zphSnowLayer : public zphGLLayer {
    Q_OBJECT

public:
    explicit zphSnowLayer(QWidget *parent = nullptr);
    ~zphSnowLayer() override;

    // A new layer with corner radius 20.
    static zphSnowLayer *snowLayer(QWidget *parent = nullptr);

    std::shared_ptr<zphMachineProtocol> machine() const { return machine_.load(); }
    void setMachine(std::shared_ptr<zphMachineProtocol> machine) { machine_.store(std::move(machine)); }

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    void setCornerColor(const QColor &color);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);

    // Counters: frames copied into the texture, and refreshes that kept the
    // last picture because a lock was busy.
    uint64_t uploads() const { return uploads_; }
    uint64_t deferred() const { return deferred_; }

protected:
    void setupGL() override;
    void freeGL() override;
    void paintGL() override;

private:
    // The texture and the two programs.
    void initialize();
    // Copies the running machine's selected frame into the texture.
    void updateFrame();
    void drawCorners(int pw, int ph);

    std::atomic<std::shared_ptr<zphMachineProtocol>> machine_;
    std::unique_ptr<zphGLTexture> texture;
    std::unique_ptr<zphGLProgram> mainProgram, whiteNoise;
    bool failed = false;
    double cornerRadius_ = 0;
    QColor cornerColor_ = QColor(0, 0, 0, 0);
    double opacity_ = 1.0;
    uint64_t uploads_ = 0, deferred_ = 0;
};

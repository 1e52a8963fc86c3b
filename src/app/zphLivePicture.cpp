#include "zphLivePicture.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "zphMachineProtocol.h"
#include "zphTripleBuffer.h"

zphLivePicture::zphLivePicture(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer.setInterval(40);
    connect(&timer, &QTimer::timeout, this, [this] { refresh(); });
    timer.start();
}

void zphLivePicture::setMachine(std::shared_ptr<zphMachineProtocol> machine) {
    machine_ = std::move(machine);
    refresh();
}

void zphLivePicture::refresh() {
    if (!isVisible()) return;
    QElapsedTimer clock;
    clock.start();
    const auto buffer = machine_ && machine_->running() ? machine_->tripleBuffer() : nullptr;
    if (buffer) {
        if (picture.width() != int(buffer->width()) || picture.height() != int(buffer->height()))
            picture = QImage(int(buffer->width()), int(buffer->height()), QImage::Format_RGBA8888);
        std::lock_guard<std::recursive_mutex> lock(buffer->monitor);
        std::memcpy(picture.bits(), buffer->selected(), size_t(picture.sizeInBytes()));
    } else {
        // Noise at a quarter of the size, scaled up when drawn.
        if (picture.width() != 96) picture = QImage(96, 72, QImage::Format_RGBA8888);
        for (int y = 0; y < picture.height(); ++y) {
            auto *row = reinterpret_cast<uint32_t *>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                noiseSeed = noiseSeed * 1103515245u + 12345u;
                const uint32_t v = (noiseSeed >> 16) & 0xFF;
                row[x] = 0xFF000000u | v << 16 | v << 8 | v;
            }
        }
    }
    repaint();
    longestMs = std::max(longestMs, clock.nsecsElapsed() / 1e6);
}

void zphLivePicture::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    painter.fillRect(rect(), Qt::black);
    if (!picture.isNull()) painter.drawImage(QRectF(rect()), picture);
    ++draws_;
}

void zphLivePicture::mousePressEvent(QMouseEvent *event) { event->ignore(); }

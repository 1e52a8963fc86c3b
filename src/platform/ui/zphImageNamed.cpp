#include "zphImageNamed.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QSvgRenderer>
#include <QThreadPool>

#include <future>

#include "misc/zphResourceDirectory.h"

namespace {

// An SVG picture drawn at twice its size, or a PNG picture, as an image
// (which any thread may draw); null when there is none.
QImage drawPicture(const QString &name) {
    const QString folder = QString::fromStdString(zphResourceDirectory()) + "/images/";
    if (QFile::exists(folder + name + ".svg")) {
        QSvgRenderer renderer(folder + name + ".svg");
        const QSize size = renderer.defaultSize();
        if (!renderer.isValid() || size.isEmpty()) return {};
        QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        image.setDevicePixelRatio(2.0);
        return image;
    }
    if (QFile::exists(folder + name + ".png")) return QImage(folder + name + ".png");
    return {};
}

QMutex lock;
QHash<QString, QPixmap> cache;                       // main thread's pixmaps
QHash<QString, std::shared_future<QImage>> drawing;  // prefetched, not yet taken

}  // namespace

QPixmap zphImageNamed(const QString &name) {
    QMutexLocker guard(&lock);
    if (auto it = cache.find(name); it != cache.end()) return *it;
    std::shared_future<QImage> pending = drawing.take(name);
    guard.unlock();
    // Pixmaps are made on the main thread only.
    const QImage image = pending.valid() ? pending.get() : drawPicture(name);
    const QPixmap picture = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    guard.relock();
    cache.insert(name, picture);
    return picture;
}

void zphPrefetchImages(const QStringList &names) {
    QMutexLocker guard(&lock);
    for (const QString &name : names) {
        if (cache.contains(name) || drawing.contains(name)) continue;
        auto task = std::make_shared<std::packaged_task<QImage()>>([name] { return drawPicture(name); });
        drawing.insert(name, task->get_future().share());
        QThreadPool::globalInstance()->start([task] { (*task)(); });
    }
}

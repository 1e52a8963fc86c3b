#include "zphImageNamed.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QSvgRenderer>

#include "misc/zphResourceDirectory.h"

QPixmap zphImageNamed(const QString &name) {
    static QMutex lock;
    static QHash<QString, QPixmap> cache;
    QMutexLocker guard(&lock);
    if (auto it = cache.find(name); it != cache.end()) return *it;
    const QString folder = QString::fromStdString(zphResourceDirectory()) + "/images/";
    QPixmap picture;
    if (QFile::exists(folder + name + ".svg")) {
        QSvgRenderer renderer(folder + name + ".svg");
        const QSize size = renderer.defaultSize();
        if (renderer.isValid() && !size.isEmpty()) {
            QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter);
            painter.end();
            image.setDevicePixelRatio(2.0);
            picture = QPixmap::fromImage(image);
        }
    } else if (QFile::exists(folder + name + ".png")) {
        picture.load(folder + name + ".png");
    }
    cache.insert(name, picture);
    return picture;
}

// The application's named pictures ("osdPause", "DiskIcon"): an SVG or PNG
// file of that name in the resource directory's images/ folder, loaded once
// and kept. SVG pictures are drawn at twice their own size, so that they
// stay sharp when scaled; the pixmap's device-independent size is the
// picture's own size in points. A missing picture is a null pixmap.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

QPixmap zphImageNamed(const QString &name);

// Starts drawing these pictures on worker threads, so that a window about
// to be built finds them ready: zphImageNamed then takes each one, waiting
// for it if its drawing has not finished. Names already drawn or under way
// are left alone.
void zphPrefetchImages(const QStringList &names);

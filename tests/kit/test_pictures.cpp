// The program's own pictures: every name the catalogue, the new-machine
// sheet and the launcher ask for loads at its size, the twenty models'
// pictures all differ, and a sheet of them goes to the screenshots folder.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <filesystem>
#include <set>

#include "platform/ui/zphImageNamed.h"

namespace {

struct Named {
    const char *name;
    QSizeF size;
};

const Named kCatalogue[] = {
    {"speccy 16k", {240, 150}},          {"speccy 48k", {240, 150}},
    {"speccy +", {240, 150}},            {"speccy 16k i2", {240, 150}},
    {"speccy 48k i2", {240, 150}},       {"speccy 128k", {240, 150}},
    {"speccy 128k spa", {240, 150}},     {"speccy +2", {240, 150}},
    {"speccy +2 spa", {240, 150}},       {"speccy +2 fr", {240, 150}},
    {"speccy +2A v4.0", {240, 150}},     {"speccy +2A v4.0 spa", {240, 150}},
    {"speccy +2E", {240, 150}},          {"speccy +2A v4.1", {240, 150}},
    {"speccy +2A v4.1 spa", {240, 150}}, {"speccy +3 v4.0", {240, 150}},
    {"speccy +3 v4.0 spa", {240, 150}},  {"speccy +3 v4.1", {240, 150}},
    {"speccy +3 v4.1 spa", {240, 150}},  {"speccy +3E", {240, 150}},
};

const Named kOthers[] = {
    {"staticSpectrum48k", {480, 300}},  {"staticSpectrum+", {480, 300}},
    {"staticSpectrum128k", {480, 300}}, {"staticSpectrum128kSpa", {480, 300}},
    {"staticSpectrum+2", {480, 300}},   {"staticSpectrum+2A", {480, 300}},
    {"staticSpectrum+3", {480, 300}},   {"machines", {48, 48}},
    {"mainLogo", {553, 532}},           {"zephyrine", {256, 256}},
    {"zephyrineTitle", {240, 40}},      {"zephyrineTitle2", {240, 40}},
    {"libraryDecoration", {720, 90}},
};

}  // namespace

TEST(Pictures, EveryNamedPictureLoadsAtItsSizeAndTheModelsDiffer) {
    std::set<size_t> distinct;
    for (const Named &n : kCatalogue) {
        SCOPED_TRACE(n.name);
        const QPixmap p = zphImageNamed(n.name);
        ASSERT_FALSE(p.isNull());
        EXPECT_EQ(p.deviceIndependentSize(), n.size);
        const QImage image = p.toImage();
        distinct.insert(qHashBits(image.constBits(), size_t(image.sizeInBytes())));
    }
    EXPECT_EQ(distinct.size(), std::size(kCatalogue)) << "each model's picture is its own";
    for (const Named &n : kOthers) {
        SCOPED_TRACE(n.name);
        const QPixmap p = zphImageNamed(n.name);
        ASSERT_FALSE(p.isNull());
        EXPECT_EQ(p.deviceIndependentSize(), n.size);
    }

    // A sheet of them for the eye.
    QImage sheet(1040, 1360, QImage::Format_RGB32);
    sheet.fill(QColor(0x4a, 0x4f, 0x58));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::white);
    int i = 0;
    for (const Named &n : kCatalogue) {
        const QRectF cell(10 + (i % 4) * 258, 10 + (i / 4) * 172, 240, 150);
        painter.drawPixmap(cell, zphImageNamed(n.name), QRectF());
        painter.drawText(cell.bottomLeft() + QPointF(0, 14), n.name);
        ++i;
    }
    painter.drawPixmap(QRectF(10, 880, 276, 266), zphImageNamed("mainLogo"), QRectF());
    painter.drawPixmap(QRectF(300, 880, 480, 300), zphImageNamed("staticSpectrum+3"), QRectF());
    painter.drawPixmap(QRectF(800, 880, 128, 128), zphImageNamed("zephyrine"), QRectF());
    painter.drawPixmap(QRectF(800, 1020, 48, 48), zphImageNamed("machines"), QRectF());
    painter.drawPixmap(QRectF(10, 1200, 240, 40), zphImageNamed("zephyrineTitle"), QRectF());
    painter.drawPixmap(QRectF(270, 1200, 720, 90), zphImageNamed("libraryDecoration"), QRectF());
    painter.end();
    std::filesystem::create_directories(ZPH_SCREENSHOT_DIR);
    EXPECT_TRUE(sheet.save(QString(ZPH_SCREENSHOT_DIR) + "/pictures.png"));
}

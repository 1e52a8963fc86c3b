// The widgets over the picture, as its view draws them into its native
// window: their fades and the fades of their children, their stacking, and
// every change of what lies over the picture reaching the screen without a
// new frame of the machine: a widget moved into the picture, shown, raised
// over it or added, an overlay moved or hidden, the view moved to another
// window. The machine makes no frames of its own here, so nothing but the
// change draws the picture again.
#include <gtest/gtest.h>

#include <QGraphicsColorizeEffect>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "booted_machine.h"
#include "host/zphMainView.h"
#include "patience.h"

namespace {

using zphtest::waitFor;

// A widget painted in one colour.
class Box : public QWidget {
public:
    Box(QWidget *parent, QColor colour, QRect place) : QWidget(parent), colour(colour) {
        setGeometry(place);
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }

private:
    QColor colour;
};

QGraphicsOpacityEffect *fade(QWidget *widget, double opacity) {
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(opacity);
    widget->setGraphicsEffect(effect);
    return effect;
}

// `top` over `under` at opacity `alpha` (premultiplied over the picture).
QRgb over(QRgb under, QColor top, double alpha) {
    const auto mix = [alpha](int a, int b) { return int(std::lround(a * alpha + b * (1.0 - alpha))); };
    return qRgb(mix(top.red(), qRed(under)), mix(top.green(), qGreen(under)), mix(top.blue(), qBlue(under)));
}

int apart(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// A booted 48K in a window of 900 x 600: a content widget of 768 x 576 at
// its top left holds the view, which fills it; the right strip is outside
// the picture. The machine makes no frame after the booted one.
struct Overlays : ::testing::Test {
    void SetUp() override {
        ZPH_ASSERT_SET_UP(zphtest::bootShown48k(machine));
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        content = new QWidget(window.get());
        content->setGeometry(0, 0, 768, 576);
        view = new zphMainView(content);
        view->setGeometry(content->rect());
        view->setMachine(machine);
        QObject::connect(view, &zphMainView::frameSwapped, view, [this] { ++swaps; });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), zphtest::kPatience));
        view->run(true);
        ASSERT_TRUE(waitFor([&] { return view->uploads() >= 1; })) << "the booted frame is drawn";
        // The picture alone, as the screen shows it.
        ASSERT_TRUE(waitFor([&] { return swaps > 0; }));
        bare = onScreen(window.get());
    }


    // The window as the X server holds it.
    static QImage onScreen(QWidget *w) {
        return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Waits until the screen shows `colour` at `spot` of the window.
    bool screenShows(QWidget *w, QPoint spot, QRgb colour) {
        return waitFor([&] { return apart(onScreen(w).pixel(spot), colour) <= 2; });
    }
    QRgb screenAt(QWidget *w, QPoint spot) { return onScreen(w).pixel(spot); }
    // The picture as a draw made for the purpose shows it.
    QRgb drawnAt(QPoint spot) { return view->grabFramebuffer().convertToFormat(QImage::Format_RGB32).pixel(spot); }

    std::shared_ptr<zphMachineProtocol> machine;
    std::unique_ptr<QWidget> window;
    QWidget *content = nullptr;
    zphMainView *view = nullptr;
    QImage bare;
    int swaps = 0;
};

// A fade on the overlay, on a child of it, or on both multiply, as Qt's own
// painting of the window has them; a faded-out overlay is not drawn.
TEST_F(Overlays, FadesOfOverlaysAndOfTheirChildrenAreDrawnAtTheirOpacity) {
    struct Case {
        const char *name;
        double holder, child;  // opacities; < 0: no effect
    };
    const Case cases[] = {
        {"plain", -1, -1},          {"faded holder", 0.5, -1},   {"faded child", -1, 0.5},
        {"holder at full opacity", 1, -1}, {"child at full opacity", 0.5, 1},
        {"both faded", 0.5, 0.5},   {"holder faded out", 0, -1}, {"child faded out", 0.5, 0},
        {"child of child faded", 0.4, 0.75},
    };
    const QColor red(255, 0, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A holder that paints nothing, a red box in it.
        auto holder = std::make_unique<QWidget>(content);
        holder->setGeometry(100, 100, 200, 100);
        QWidget *parent = holder.get();
        if (std::string(c.name) == "child of child faded") parent = new QWidget(holder.get());
        parent->setGeometry(parent == holder.get() ? parent->geometry() : QRect(0, 0, 200, 100));
        auto *box = new Box(parent, red, QRect(20, 20, 100, 50));
        if (c.holder >= 0) fade(holder.get(), c.holder);
        if (c.child >= 0) fade(box, c.child);
        parent->show();
        holder->show();
        const QPoint spot(100 + 20 + 50, 100 + 20 + 25);
        const double expected = (c.holder < 0 ? 1.0 : c.holder) * (c.child < 0 ? 1.0 : c.child);
        EXPECT_LE(apart(drawnAt(spot), over(bare.pixel(spot), red, expected)), 2)
            << "drawn " << std::hex << drawnAt(spot) << ", the picture " << bare.pixel(spot);
        // Beside the box the holder is transparent.
        const QPoint beside(100 + 160, 100 + 80);
        EXPECT_LE(apart(drawnAt(beside), bare.pixel(beside)), 2) << std::hex << drawnAt(beside);
    }
}

// Overlapping overlays are drawn bottom of the stack first: the one above
// covers the one below, and a widget above the view's parent covers both.
TEST_F(Overlays, OverlaysAreDrawnInTheirStackingOrder) {
    new Box(content, QColor(0, 0, 255), QRect(100, 100, 200, 200));
    new Box(content, QColor(255, 0, 0), QRect(150, 150, 200, 200));
    new Box(window.get(), QColor(0, 255, 0), QRect(200, 200, 200, 200));
    EXPECT_EQ(drawnAt({120, 120}), qRgb(0, 0, 255));
    EXPECT_EQ(drawnAt({170, 170}), qRgb(255, 0, 0));
    EXPECT_EQ(drawnAt({250, 250}), qRgb(0, 255, 0));
}

// Every change of what lies over the picture is drawn at once, without a
// frame of the machine to draw it: the screen shows it.
TEST_F(Overlays, ChangesOverThePictureReachTheScreenWithoutANewFrame) {
    const QRgb red = qRgb(255, 0, 0);
    struct Case {
        const char *name;
        // Makes the widget (a red box) before the change; its place then.
        std::function<QWidget *(Overlays &)> make;
        std::function<void(QWidget *)> change;
        QPoint red, picture;  // where the screen then shows red, and the bare picture
    };
    const Case cases[] = {
        {"moved into the picture",
         [](Overlays &t) { return new Box(t.window.get(), QColor(255, 0, 0), QRect(800, 100, 80, 80)); },
         [](QWidget *w) { w->move(100, 100); }, {140, 140}, {}},
        {"shown over the picture",
         [](Overlays &t) {
             auto *box = new Box(t.content, QColor(255, 0, 0), QRect(100, 100, 80, 80));
             box->hide();
             return box;
         },
         [](QWidget *w) { w->show(); }, {140, 140}, {}},
        {"raised over the picture",
         [](Overlays &t) {
             auto *box = new Box(t.content, QColor(255, 0, 0), QRect(100, 100, 80, 80));
             box->stackUnder(t.view);
             return box;
         },
         [](QWidget *w) { w->raise(); }, {140, 140}, {}},
        {"added over the picture", [](Overlays &) -> QWidget * { return nullptr; }, {}, {140, 140}, {}},
        {"an overlay moved",
         [](Overlays &t) { return new Box(t.content, QColor(255, 0, 0), QRect(100, 100, 80, 80)); },
         [](QWidget *w) { w->move(300, 300); }, {340, 340}, {140, 140}},
        {"an overlay hidden",
         [](Overlays &t) { return new Box(t.content, QColor(255, 0, 0), QRect(100, 100, 80, 80)); },
         [](QWidget *w) { w->hide(); }, {}, {140, 140}},
        {"a child added to an overlay",
         [](Overlays &t) {
             auto *holder = new QWidget(t.content);
             holder->setGeometry(100, 100, 200, 200);
             holder->show();
             return holder;
         },
         [](QWidget *w) { new Box(w, QColor(255, 0, 0), QRect(0, 0, 80, 80)); }, {140, 140}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *widget = c.make(*this);
        // A draw looks for the overlays as they are before the change.
        QCoreApplication::processEvents();
        view->grabFramebuffer();
        if (!c.change) {
            widget = new Box(content, QColor(255, 0, 0), QRect(100, 100, 80, 80));
        } else {
            c.change(widget);
        }
        if (!c.red.isNull()) {
            EXPECT_TRUE(screenShows(window.get(), c.red, red)) << "no red where it now is";
        }
        if (!c.picture.isNull()) {
            EXPECT_TRUE(screenShows(window.get(), c.picture, bare.pixel(c.picture))) << "the picture not back";
        }
        delete widget;
        ASSERT_TRUE(screenShows(window.get(), {140, 140}, bare.pixel(140, 140)));
    }
}

// Any other effect is drawn as the window paints it; one that reaches
// outside its overlay (a drop shadow) is drawn within it, and a warning
// names the overlay, once.
TEST_F(Overlays, OtherEffectsAreDrawnAsTheWindowPaintsThemAndOneReachingOutIsClippedWithAWarning) {
    static std::string warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        warnings += m.toStdString() + "\n";
    });
    auto *holder = new QWidget(content);
    holder->setObjectName("tinted");
    holder->setGeometry(100, 100, 200, 100);
    new Box(holder, QColor(255, 0, 0), QRect(0, 0, 100, 100));
    auto *tint = new QGraphicsColorizeEffect(holder);
    tint->setColor(QColor(0, 0, 255));
    holder->setGraphicsEffect(tint);
    holder->show();
    // As Qt paints the holder (the box tinted) over the picture.
    const QRgb painted = holder->grab().toImage().pixel(50, 50);
    EXPECT_LE(apart(drawnAt({150, 150}), painted), 2) << std::hex << drawnAt({150, 150}) << " " << painted;
    EXPECT_EQ(warnings, "") << "drawn whole";

    holder->setGraphicsEffect(new QGraphicsDropShadowEffect(holder));
    EXPECT_TRUE(waitFor([&] { return warnings.find("\"tinted\"") != std::string::npos; })) << warnings;
    view->grabFramebuffer();
    holder->update();
    view->grabFramebuffer();
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings.find("tinted"), warnings.rfind("tinted")) << "warned once: " << warnings;
}

// The view moved into another window: the new window's resizes fit it, its
// widgets are drawn over the picture and the old window's are not.
TEST_F(Overlays, TheViewMovedToAnotherWindowIsFittedAndDrawnWithThatWindowsOverlays) {
    new Box(content, QColor(255, 0, 0), QRect(100, 100, 80, 80));
    ASSERT_TRUE(screenShows(window.get(), {140, 140}, qRgb(255, 0, 0)));

    QWidget other;
    other.resize(800, 400);
    new Box(&other, QColor(0, 255, 0), QRect(480, 200, 80, 80));
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, zphtest::kPatience));
    view->setParent(&other);
    view->lower();
    view->show();
    other.resize(800, 300);
    EXPECT_TRUE(waitFor([&] { return view->geometry() == zphMainView::fitRect(800, 300); }))
        << "fitted to the new parent: " << view->geometry().x() << "," << view->geometry().y() << " "
        << view->width() << "x" << view->height();
    EXPECT_TRUE(screenShows(&other, {520, 240}, qRgb(0, 255, 0))) << "the new window's widget over the picture";
    // Where the old window's red box lies over the view.
    const QRgb old = screenAt(&other, view->mapTo(&other, QPoint(140, 140)));
    EXPECT_LE(std::abs(qRed(old) - qGreen(old)), 2) << "the old window's widget drawn: " << std::hex << old;
    view->setParent(content);
}

}  // namespace

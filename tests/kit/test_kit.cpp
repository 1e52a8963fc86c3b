// The widget kit on the offscreen platform: the palette, the image, box and
// background views, the buttons and cells, the removable cell, the
// constraint layout; and a gallery picture of all of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMoveEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "kit/AutolayoutExtension.h"
#include "kit/zphAlphaButton.h"
#include "kit/zphBackgroundView.h"
#include "kit/zphBackgroundViewDelegate.h"
#include "kit/zphBackgroundViewDraw.h"
#include "kit/zphBox.h"
#include "kit/zphButton.h"
#include "platform/zphException.h"
#include "platform/ui/zphImageNamed.h"
#include "kit/zphImageView.h"
#include "kit/zphJumpingButton.h"
#include "kit/zphNSColors.h"
#include "kit/zphNavButtonCell.h"
#include "kit/zphOutlineView.h"
#include "kit/zphRemovableTableCellView.h"
#include "kit/zphRemovableTableCellViewProtocol.h"
#include "kit/zphRoundedButtonCell.h"
#include "kit/zphTableRow.h"
#include "kit/zphTexturedButton.h"
#include "patience.h"

namespace {

using zphtest::waitFor;

// The highest point a widget was moved to (its least y), seen in its own
// move events: every step of an animation, however few steps a loaded host
// lets it take, and the end of each phase of a sequence.
struct HighestPoint : QObject {
    explicit HighestPoint(QWidget *widget) : y(widget->y()) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Move) y = std::min(y, static_cast<QMoveEvent *>(event)->pos().y());
        return false;
    }
    int y;
};

QPixmap solid(int w, int h, QColor color) {
    QPixmap p(w, h);
    p.fill(color);
    return p;
}

void sendEnter(QWidget *w) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &enter);
}

void sendLeave(QWidget *w) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

}  // namespace

TEST(Palette, EveryNameHasItsCssValueAndTheAlphaForms) {
    struct Named {
        const char *name;
        QColor (*colour)();
    };
#define ZPH_ROW(name, r, g, b, a) {#name, &zphNSColors::name},
    const Named all[] = {ZPH_NSCOLORS(ZPH_ROW)};
#undef ZPH_ROW
    EXPECT_EQ(std::size(all), 141u);
    for (const Named &n : all) {
        SCOPED_TRACE(n.name);
        const QColor got = n.colour();
        if (QString(n.name) == "transparent") {
            EXPECT_EQ(got, QColor::fromRgbF(0, 0, 0, 0));
            continue;
        }
        const QColor css(QString(n.name).toLower());  // Qt's own table of the CSS names
        ASSERT_TRUE(css.isValid());
        EXPECT_EQ(got.toRgb().rgba(), css.rgba());
        EXPECT_EQ(got.alphaF(), 1.0f);
    }
    EXPECT_NEAR(zphNSColors::component(69), 0.270588, 1e-9);
    const QColor gold = zphNSColors::goldWithAlpha(0.25);
    EXPECT_EQ(QColor(gold.red(), gold.green(), gold.blue()), QColor(255, 215, 0));
    EXPECT_NEAR(gold.alphaF(), 0.25, 1e-3);
    EXPECT_EQ(zphNSColors::slateGray(), QColor(112, 128, 144));
    EXPECT_EQ(zphNSColors::lightSlateGray(), QColor(119, 136, 153));
    EXPECT_EQ(zphNSColors::aqua(), zphNSColors::cyan());
    EXPECT_EQ(zphNSColors::fuchsia(), zphNSColors::magenta());
}

TEST(ImageView, FitsThePictureKeepingItsProportions) {
    struct Case {
        QSizeF bounds, picture;
        QRectF expected;
    };
    const Case cases[] = {
        {{100, 100}, {200, 100}, {0, 25, 100, 50}},
        {{400, 100}, {200, 100}, {100, 0, 200, 100}},
        {{100, 100}, {50, 50}, {0, 0, 100, 100}},
        {{100, 100}, {0, 50}, {}},  // an empty picture draws nothing
    };
    for (const Case &c : cases) EXPECT_EQ(zphImageView::fitRect(c.bounds, c.picture), c.expected);

    zphImageView view;
    view.resize(100, 100);
    view.setImage(solid(200, 100, Qt::red));
    const QImage drawn = view.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(50, 50), QColor(Qt::red));
    EXPECT_NE(drawn.pixelColor(50, 10), QColor(Qt::red)) << "above the fitted picture";
}

TEST(ImageView, ClicksChooseTheClosureByClickCount) {
    zphImageView view;
    view.resize(50, 50);
    int clicks = 0, doubles = 0;
    view.onClick = [&](zphImageView *v) {
        EXPECT_EQ(v, &view);
        ++clicks;
    };
    // A double click: the first press, then the second (double-click) press.
    QTest::mouseClick(&view, Qt::LeftButton);
    QTest::mouseDClick(&view, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "the second press is not a click";
    EXPECT_EQ(doubles, 0) << "no double-click closure: nothing";
    view.onDoubleClick = [&](zphImageView *) { ++doubles; };
    QTest::mouseClick(&view, Qt::LeftButton);
    QTest::mouseDClick(&view, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(doubles, 1);
}

TEST(AlphaButton, HalfOpaqueUntilTheMouseEnters) {
    zphAlphaButton button;
    button.resize(40, 40);
    button.setImage(solid(40, 40, Qt::white));
    EXPECT_EQ(button.alpha(), 0.5);
    double followed = 0.5;
    QObject::connect(&button, &zphAlphaButton::alphaChanged, [&](double a) { followed = a; });
    sendEnter(&button);
    EXPECT_TRUE(waitFor([&] { return button.alpha() == 1.0; }));
    EXPECT_EQ(followed, 1.0) << "the fade is announced";
    sendLeave(&button);
    EXPECT_TRUE(waitFor([&] { return button.alpha() == 0.5; }));
    int clicks = 0, doubles = 0;
    button.onClick = [&](zphAlphaButton *) { ++clicks; };
    button.onDoubleClick = [&](zphAlphaButton *) { ++doubles; };
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseDClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(doubles, 1);
}

TEST(JumpingButton, JumpsUpAndBackWithOrWithoutAClosure) {
    QWidget parent;
    parent.resize(200, 200);
    auto *button = new zphJumpingButton(&parent);
    button->setGeometry(50, 100, 40, 40);
    parent.show();
    const HighestPoint highest(button);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->isJumping());
    EXPECT_TRUE(waitFor([&] { return !button->isJumping(); }));
    EXPECT_LE(highest.y, 90) << "it rose towards 80";
    EXPECT_GE(highest.y, 80);
    EXPECT_EQ(button->pos(), QPoint(50, 100)) << "and came back";
    int clicks = 0;
    button->onClick = [&](zphImageView *) { ++clicks; };
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);  // during the jump
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(waitFor([&] { return !button->isJumping(); }));
    EXPECT_EQ(button->pos(), QPoint(50, 100)) << "a click during a jump does not drift";
}

TEST(Button, ShowsItsOverPictureWhileTheMouseIsOverIt) {
    zphButton button;
    const QPixmap normal = solid(10, 10, Qt::blue), over = solid(10, 10, Qt::yellow);
    button.setImage(normal);
    sendEnter(&button);
    EXPECT_EQ(button.currentImage().cacheKey(), normal.cacheKey()) << "no over picture: the image";
    sendLeave(&button);
    button.setImageOver(over);
    sendEnter(&button);
    EXPECT_EQ(button.currentImage().cacheKey(), over.cacheKey());
    sendLeave(&button);
    EXPECT_EQ(button.currentImage().cacheKey(), normal.cacheKey());
    bool clicked = false;
    button.onClick = [&] { clicked = true; };
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(clicked);
}

TEST(TexturedButton, PicksOnOverOrPlainAndDrawsNothingForAMissingPicture) {
    zphTexturedButton button;
    button.resize(64, 48);
    button.setImageName("playB");
    EXPECT_EQ(button.currentImageName(), "playB");
    sendEnter(&button);
    EXPECT_EQ(button.currentImageName(), "playB") << "hover only with useHover";
    button.setUseHover(true);
    EXPECT_EQ(button.currentImageName(), "playB over");
    button.setCheckable(true);
    button.setChecked(true);
    EXPECT_EQ(button.currentImageName(), "playB on");
    button.setChecked(false);

    // "noSuchKey over" is missing: hovering draws nothing at all.
    button.setImageName("noSuchKey");
    QPixmap canvas(64, 48);
    canvas.fill(Qt::green);
    button.render(&canvas, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(canvas.toImage().pixelColor(32, 24), QColor(Qt::green));
    button.setImageName("playB");
    canvas.fill(Qt::green);
    button.render(&canvas, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_NE(canvas.toImage().pixelColor(32, 24), QColor(Qt::green)) << "the over picture exists";
}

TEST(RoundedButtonCell, StateOnShowsTheRedToOrangeLookAwayFromTheMouse) {
    zphRoundedButtonCell button;
    button.resize(120, 60);
    button.setCheckable(true);
    button.setChecked(true);
    EXPECT_FALSE(button.over());
    const auto look = button.currentLook();
    EXPECT_EQ(look.gradient.from, zphNSColors::red());
    EXPECT_EQ(look.color, zphNSColors::black());
    EXPECT_EQ(look.lineColor, zphNSColors::yellow());
    const QImage drawn = button.grab().toImage();
    // Angle 90: the first colour at the bottom, the second at the top.
    const QColor bottom = drawn.pixelColor(60, 52), top = drawn.pixelColor(60, 7);
    EXPECT_GT(bottom.red(), 230);
    EXPECT_LT(bottom.green(), 60) << "red at the bottom";
    EXPECT_GT(top.green(), 120) << "orange at the top";
    button.setChecked(false);
    EXPECT_EQ(button.currentLook().gradient.from, zphNSColors::black());
    sendEnter(&button);
    EXPECT_EQ(button.currentLook().color, zphNSColors::yellow());
}

TEST(NavButtonCell, ThreeSlicesWithTheMiddleStretched) {
    zphNavButtonCell button;
    button.setImageName("navBlue");
    QRectF r[3];
    button.slices(QSize(200, 32), r);
    EXPECT_EQ(r[0], QRectF(0, 0, 16, 32));
    EXPECT_EQ(r[1], QRectF(16, 0, 168, 32));
    EXPECT_EQ(r[2], QRectF(184, 0, 16, 32));
}

TEST(BoxAndBackgrounds, DrawTheirColoursAndPassTheirClicks) {
    zphBox box;
    box.resize(60, 40);
    EXPECT_EQ(box.cornerRadious(), 6);
    EXPECT_NEAR(box.backgroundColor().alphaF(), 0.15, 1e-3);
    box.setBackgroundColor(zphNSColors::blackWithAlpha(0.8));
    QPixmap canvas(60, 40);
    canvas.fill(Qt::white);
    box.render(&canvas);
    EXPECT_NEAR(canvas.toImage().pixelColor(30, 20).red(), 51, 3) << "80% black over white";

    zphBackgroundView background;
    background.resize(40, 100);
    background.setBackColor(zphNSColors::navy());
    QImage flat = background.grab().toImage();
    EXPECT_EQ(flat.pixelColor(20, 2), flat.pixelColor(20, 97));
    background.setBackColor2(zphNSColors::gold());
    QImage gradient = background.grab().toImage();
    EXPECT_GT(gradient.pixelColor(20, 2).red(), 240) << "backColor2 at the top";
    EXPECT_LT(gradient.pixelColor(20, 97).red(), 20) << "backColor at the bottom";

    struct Delegate : zphBackgroundViewDelegate {
        zphBackgroundView *seen = nullptr;
        void zphMouseDown(zphBackgroundView *v) override { seen = v; }
    };
    QTest::mouseClick(&background, Qt::LeftButton);  // no delegate: nothing
    auto delegate = std::make_shared<Delegate>();
    background.setMouseDelegate(delegate);
    QTest::mouseClick(&background, Qt::LeftButton);
    EXPECT_EQ(delegate->seen, &background);

    zphBackgroundViewDraw draw;
    int clicks = 0;
    QTest::mouseClick(&draw, Qt::LeftButton);
    draw.onClick = [&] { ++clicks; };
    QTest::mouseClick(&draw, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST(RemovableTableCell, DeletesThroughTheDelegateOnlyWhileItExists) {
    struct Delegate : zphRemovableTableCellViewProtocol {
        QVariant deleted;
        void onDelete(const QVariant &object) override { deleted = object; }
    };
    zphRemovableTableCellView cell;
    cell.setObject(QString("snapshot 3"));
    auto delegate = std::make_shared<Delegate>();
    cell.setDelegate(delegate);
    QTest::mouseClick(cell.deleteButton(), Qt::LeftButton);
    EXPECT_EQ(delegate->deleted.toString(), "snapshot 3");
    delegate.reset();
    cell.onDelete();  // gone: nothing, no crash
}

TEST(Autolayout, TheMachineWindowsFormatsPlaceTheirViews) {
    QWidget parent;
    parent.resize(1000, 700);
    auto *panel = new QWidget(&parent), *osd = new QWidget(&parent), *bar = new QWidget(&parent);
    AutolayoutExtension::addStringConstraints(&parent, {"|-0-[d]-0-|", "V:|-0-[d]-0-|"}, {{"d", panel}});
    AutolayoutExtension::addStringConstraints(&parent, {"V:|-32-[osd(64)]", "[osd(700)]"}, {{"osd", osd}});
    AutolayoutExtension::addCenterConstraint(&parent, osd, Qt::Horizontal, 1, 1);
    AutolayoutExtension::addStringConstraints(&parent, {"V:[osd(70)]-6-|", "[osd(706)]"}, {{"osd", bar}});
    AutolayoutExtension::addCenterConstraint(&parent, bar, Qt::Horizontal, 1, 1);
    parent.layout()->activate();
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 1000, 700));
    EXPECT_EQ(osd->geometry(), QRect(151, 32, 700, 64));
    EXPECT_EQ(bar->geometry(), QRect(148, 624, 706, 70));
    parent.resize(800, 600);
    parent.layout()->setGeometry(parent.rect());
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(bar->geometry(), QRect(48, 524, 706, 70));

    for (const char *bad : {"|-[d", "V:|-x-[d]", "[d][e]"}) {
        SCOPED_TRACE(bad);
        try {
            AutolayoutExtension::addStringConstraints(&parent, {bad}, {{"d", panel}});
            ADD_FAILURE() << "no exception";
        } catch (const zphException &e) {
            EXPECT_EQ(e.name(), "NSInvalidArgumentException");
        }
    }
}

TEST(Selection, TableRowsAndOutlineRowsAreGold) {
    QStandardItemModel model;
    for (const char *name : {"one", "two", "three"}) model.appendRow(new QStandardItem(name));
    zphOutlineView outline;
    outline.setModel(&model);
    outline.setHeaderHidden(true);
    outline.resize(200, 120);
    outline.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select);
    const QRect row = outline.visualRect(model.index(1, 0));
    const QImage drawn = outline.viewport()->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(190, row.center().y()), zphNSColors::gold());

    QTreeView table;
    table.setModel(&model);
    table.setHeaderHidden(true);
    table.setItemDelegate(new zphTableRow(&table));
    table.resize(200, 120);
    table.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select);
    const QImage rows = table.viewport()->grab().toImage();
    const QColor c = rows.pixelColor(150, table.visualRect(model.index(0, 0)).center().y());
    EXPECT_EQ(c.red(), 255);
    EXPECT_NEAR(c.green(), (215 + 255) / 2, 3) << "gold at half alpha over white";
}

// Every kind of button in its states, with the boxes, backgrounds and image
// views, in one picture of the build tree (kit_gallery.png, for looking).
// Each draws something over the sheet's background, each state of a button
// draws unlike its other states, each control-bar picture unlike the others,
// and the boxes and backgrounds are of their colours.
TEST(Gallery, EveryWidgetKindInItsStates) {
    QWidget sheet;
    sheet.resize(900, 560);
    auto *bg = new zphBackgroundView(&sheet);
    bg->setGeometry(sheet.rect());
    bg->setBackColor(zphNSColors::midnightBlue());
    bg->setBackColor2(zphNSColors::darkSlateGray());
    auto title = [&](const QString &text, int x, int y) {
        auto *label = new QLabel(text, &sheet);
        label->setStyleSheet("color: white; font: bold 13px 'DejaVu Sans';");
        label->move(x, y);
        label->adjustSize();
    };
    title("zphJumpingButton (control bar pictures)", 20, 10);
    const char *icons[] = {"osdPowerOn", "osdPowerOff", "osdPause",  "osdPlay",  "osdReset", "osdVideo",
                           "osdAudio",   "osdTape",     "osdDisk",   "osdPhoto", "osdWarp",  "osdGear",
                           "osdJoyEmu",  "osdJoyEmu On"};
    std::vector<QWidget *> pictures;  // one a control-bar picture
    int x = 20;
    for (const char *name : icons) {
        auto *b = new zphJumpingButton(&sheet);
        b->setImage(zphImageNamed(name));
        b->setGeometry(x, 34, 48, 48);
        pictures.push_back(b);
        x += 60;
    }
    title("zphAlphaButton: rest, hover", 20, 100);
    auto *alphaRest = new zphAlphaButton(&sheet);
    alphaRest->setImage(zphImageNamed("TapeIcon"));
    alphaRest->setGeometry(20, 124, 128, 80);
    auto *alphaOver = new zphAlphaButton(&sheet);
    alphaOver->setImage(zphImageNamed("DiskIcon"));
    alphaOver->setGeometry(170, 118, 92, 92);
    alphaOver->setAlpha(1.0);
    title("zphTexturedButton: normal, over, on", 300, 100);
    std::vector<QWidget *> textured, rounded, nav;  // each in its states, in a row
    for (int i = 0; i < 3; ++i) {
        auto *t = new zphTexturedButton(&sheet);
        t->setImageName("playB");
        t->setUseHover(true);
        t->setCheckable(true);
        t->setGeometry(300 + i * 80, 130, 64, 48);
        textured.push_back(t);
        if (i == 1) sendEnter(t);
        if (i == 2) t->setChecked(true);
    }
    title("zphButton: image, over", 580, 100);
    auto *plain = new zphButton(&sheet);
    plain->setImage(zphImageNamed("osdPlay"));
    plain->setImageOver(zphImageNamed("osdPause"));
    plain->setGeometry(580, 126, 56, 56);
    auto *hovered = new zphButton(&sheet);
    hovered->setImage(zphImageNamed("osdPlay"));
    hovered->setImageOver(zphImageNamed("osdPause"));
    hovered->setGeometry(650, 126, 56, 56);
    sendEnter(hovered);

    title("zphRoundedButtonCell: normal, over, on", 20, 226);
    for (int i = 0; i < 3; ++i) {
        auto *r = new zphRoundedButtonCell(&sheet);
        r->setText("Rounded");  // the same in each state: only the state tells them apart
        r->setCheckable(true);
        r->setGeometry(20 + i * 130, 252, 116, 40);
        rounded.push_back(r);
        if (i == 1) sendEnter(r);
        if (i == 2) r->setChecked(true);
    }
    title("zphNavButtonCell: normal, over", 440, 226);
    for (int i = 0; i < 2; ++i) {
        auto *n = new zphNavButtonCell(&sheet);
        n->setImageName("navBlue");
        n->setText("Machines");
        n->setGeometry(440 + i * 170, 256, 150, 32);
        nav.push_back(n);
        if (i == 1) sendEnter(n);
    }

    title("zphBox (defaults, console black 0.8)", 20, 310);
    auto *box = new zphBox(&sheet);
    box->setGeometry(20, 336, 180, 90);
    auto *console = new zphBox(&sheet);
    console->setBackgroundColor(zphNSColors::blackWithAlpha(0.8));
    console->setGeometry(220, 336, 180, 90);
    title("zphBackgroundView: flat, gradient, pattern", 440, 310);
    auto *flat = new zphBackgroundView(&sheet);
    flat->setBackColor(zphNSColors::cornflowerBlue());
    flat->setGeometry(440, 336, 130, 90);
    auto *gradient = new zphBackgroundView(&sheet);
    gradient->setBackColor(zphNSColors::darkRed());
    gradient->setBackColor2(zphNSColors::orange());
    gradient->setGeometry(590, 336, 130, 90);
    auto *pattern = new zphBackgroundView(&sheet);
    pattern->setBackgroundImage(zphImageNamed("checker"));
    pattern->setGeometry(740, 336, 130, 90);

    title("zphImageView (aspect fit), zphBackgroundViewDraw", 20, 444);
    auto *drawBg = new zphBackgroundViewDraw(&sheet);
    drawBg->setBackgroundColor(zphNSColors::black());
    drawBg->setGeometry(20, 468, 240, 80);
    auto *wide = new zphImageView(drawBg);
    wide->setImage(zphImageNamed("tape"));
    wide->setGeometry(0, 0, 240, 80);
    auto *tall = new zphImageView(&sheet);
    tall->setImage(zphImageNamed("DiskIcon"));
    tall->setGeometry(280, 468, 160, 80);
    auto *osdIcon = new zphImageView(&sheet);
    osdIcon->setImage(zphImageNamed("photo"));
    osdIcon->setGeometry(460, 468, 80, 80);

    const QImage picture = sheet.grab().toImage();
    const std::filesystem::path dir = ZPH_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    const auto path = dir / "kit_gallery.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path.string())));
    std::printf("saved %s\n", path.c_str());
    EXPECT_FALSE(zphImageNamed("osdPowerOn").isNull()) << "the pictures are found";

    // The sheet's background alone, where each widget stands.
    const QImage background = bg->grab().toImage().convertToFormat(picture.format());
    ASSERT_EQ(background.size(), picture.size());
    auto at = [](const QImage &image, const QWidget *w) { return image.copy(QRect(w->mapTo(w->window(), QPoint()), w->size())); };
    const QList<QWidget *> all = sheet.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (const QWidget *w : all) {
        if (w == bg || qobject_cast<const QLabel *>(w)) continue;
        EXPECT_NE(at(picture, w), at(background, w))
            << w->metaObject()->className() << " at " << w->x() << "," << w->y() << " draws nothing";
    }
    // States side by side over the same stretch of background (the gradient
    // runs from bottom to top), each unlike the others.
    auto allUnlike = [&](const std::vector<QWidget *> &row, const char *what) {
        for (size_t i = 0; i < row.size(); ++i)
            for (size_t j = i + 1; j < row.size(); ++j) {
                ASSERT_EQ(at(background, row[i]), at(background, row[j])) << what << ": not on one row";
                EXPECT_NE(at(picture, row[i]), at(picture, row[j])) << what << " " << i << " and " << j << " look alike";
            }
    };
    allUnlike(pictures, "control-bar pictures");
    allUnlike(textured, "zphTexturedButton states");
    allUnlike({plain, hovered}, "zphButton states");
    allUnlike(rounded, "zphRoundedButtonCell states");
    allUnlike(nav, "zphNavButtonCell states");
    // The boxes: the console's is the darker; the backgrounds' colours.
    auto lightness = [&](const QWidget *w) {
        const QImage part = at(picture, w);
        double sum = 0;
        for (int yy = 0; yy < part.height(); ++yy)
            for (int xx = 0; xx < part.width(); ++xx) sum += part.pixelColor(xx, yy).lightnessF();
        return sum / (part.width() * part.height());
    };
    EXPECT_LT(lightness(console), lightness(box)) << "black at 0.8 over the default box";
    const QImage flatPart = at(picture, flat);
    EXPECT_EQ(flatPart.pixelColor(flatPart.rect().center()), zphNSColors::cornflowerBlue());
    const QImage gradientPart = at(picture, gradient);
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
    };
    EXPECT_TRUE(near(gradientPart.pixelColor(65, gradientPart.height() - 1), zphNSColors::darkRed())) << "bottom";
    EXPECT_TRUE(near(gradientPart.pixelColor(65, 0), zphNSColors::orange())) << "top";
    const QImage patternPart = at(picture, pattern);
    std::set<QRgb> patternColours;
    for (int xx = 0; xx < patternPart.width(); ++xx) patternColours.insert(patternPart.pixel(xx, patternPart.height() / 2));
    EXPECT_GE(patternColours.size(), 2u) << "the checker's squares";
}

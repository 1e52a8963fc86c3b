#include "zphMainWindowController.h"

#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "ui_zphMainWindowController.h"
#include "kit/zphBackgroundView.h"
#include "platform/ui/zphImageNamed.h"
#include "zphLogoView.h"
#include "zphMachinesCollectionViewController.h"
#include "kit/zphNSColors.h"
#include "platform/ui/zphUiTime.h"

zphMainWindowController::zphMainWindowController() = default;

zphMainWindowController::~zphMainWindowController() {
    // The library (and its sheet) go before the window that holds them.
    machines_.reset();
    destroyWindow();
}

std::unique_ptr<QWidget> zphMainWindowController::loadWindow() {
    ui = std::make_unique<Ui::zphMainWindowController>();
    auto window = std::make_unique<QMainWindow>();
    ui->setupUi(window.get());
    return window;
}

void zphMainWindowController::windowDidLoad() {
    auto *window = static_cast<QMainWindow *>(this->window());
    ui->backgroundView->setBackColor(QColor(0x1b, 0x22, 0x2c));
    ui->backgroundView->setBackColor2(QColor(0x35, 0x45, 0x5a));

    // The toolbar's title picture, centred, light on dark.
    ui->toolbar->setStyleSheet("QToolBar { background: #1b222c; border: 0; padding: 2px; }"
                               "QToolButton { color: white; padding: 2px 8px; }");
    auto *left = new QWidget, *right = new QWidget;
    left->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    right->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    titleImage = new QLabel;
    titleImage->setObjectName("titleImage");
    const QPixmap title = zphImageNamed("zephyrineTitle");
    if (!title.isNull()) titleImage->setPixmap(title);
    else titleImage->setText("Zephyrine");
    ui->toolbar->addAction(ui->actionNewMachine);
    ui->toolbar->addAction(ui->actionOpen);
    ui->toolbar->addWidget(left);
    ui->toolbar->addWidget(titleImage);
    ui->toolbar->addWidget(right);

    // The library fills the navigation area; a curtain hides it until the
    // logo has gone (the live pictures are drawn by their own widgets, which
    // an opacity effect on the library would slow down).
    machines_ = std::make_unique<zphMachinesCollectionViewController>();
    auto *layout = new QVBoxLayout(ui->navigationView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(machines_->view());
    curtain_ = new QWidget(ui->navigationView);
    curtain_->setObjectName("curtain");
    curtain_->setAutoFillBackground(true);
    QPalette p = curtain_->palette();
    p.setColor(QPalette::Window, QColor(0x28, 0x33, 0x43));
    curtain_->setPalette(p);
    curtain_->setGeometry(ui->navigationView->rect());
    curtain_->raise();
    ui->navigationView->installEventFilter(this);

    connect(ui->actionNewMachine, &QAction::triggered, this, [this] { machines_->onAddItem(); });
    connect(ui->actionOpen, &QAction::triggered, this, [this] { machines_->openDocument(); });
    connect(ui->actionClearRecent, &QAction::triggered, this, [this] { machines_->onClearRecent(); });
    connect(ui->actionQuit, &QAction::triggered, this, [window] { zphSendAction("onQuit:", window, window); });
    connect(ui->actionMachines, &QAction::triggered, this, [this] { showWindow(); });
    connect(ui->actionAbout, &QAction::triggered, this, [window] { zphSendAction("onAbout:", window, window); });
    QTimer::singleShot(zphUiMs(0.5), this, [this] { initAnimation(); });
}

bool zphMainWindowController::eventFilter(QObject *watched, QEvent *event) {
    if (ui && watched == ui->navigationView && event->type() == QEvent::Resize && curtain_)
        curtain_->setGeometry(ui->navigationView->rect());
    if (logo && ui && watched == ui->backgroundView && event->type() == QEvent::Resize)
        logo->setGeometry(ui->backgroundView->rect());
    return zphWindowController::eventFilter(watched, event);
}

void zphMainWindowController::initAnimation() {
    if (logo || !ui) return;
    logo = new zphLogoView(ui->backgroundView);
    logo->setGeometry(ui->backgroundView->rect());
    ui->backgroundView->installEventFilter(this);
    logo->show();
    logo->raise();

    const int first = zphUiMs(4.5), second = zphUiMs(0.35);
    auto *opacity = new QPropertyAnimation(logo, "opacity");
    opacity->setDuration(first);
    opacity->setKeyValueAt(0, 0.0);
    opacity->setKeyValueAt(0.35 / 4.5, 1.0);
    opacity->setKeyValueAt(1, 1.0);
    auto *scale = new QPropertyAnimation(logo, "scale");
    scale->setDuration(first);
    scale->setKeyValueAt(0, 4.0);
    scale->setKeyValueAt(0.5 / 4.5, 1.0);
    scale->setKeyValueAt(1, 0.9);
    auto *grow = new QParallelAnimationGroup(this);
    grow->addAnimation(opacity);
    grow->addAnimation(scale);

    QPointer<zphMainWindowController> self(this);
    connect(grow, &QAbstractAnimation::finished, this, [self, grow, second] {
        grow->deleteLater();
        if (!self || !self->logo) return;
        auto *fade = new QPropertyAnimation(self->logo, "opacity");
        fade->setDuration(second);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        auto *shrink = new QPropertyAnimation(self->logo, "scale");
        shrink->setDuration(second);
        shrink->setStartValue(0.9);
        shrink->setEndValue(0.0);
        auto *curtain = new QVariantAnimation;
        curtain->setDuration(second);
        curtain->setStartValue(1.0);
        curtain->setEndValue(0.0);
        connect(curtain, &QVariantAnimation::valueChanged, self, [self](const QVariant &v) {
            if (!self) return;
            const double a = v.toDouble();
            QPalette p = self->curtain_->palette();
            QColor c = p.color(QPalette::Window);
            c.setAlphaF(float(a));
            p.setColor(QPalette::Window, c);
            self->curtain_->setPalette(p);
            self->ui->copyright->setStyleSheet(
                QString("color: rgba(255,255,255,%1); background: transparent; font: 11px 'Verdana'; padding: 6px;")
                    .arg(int(170 * a)));
        });
        auto *away = new QParallelAnimationGroup(self);
        away->addAnimation(fade);
        away->addAnimation(shrink);
        away->addAnimation(curtain);
        connect(away, &QAbstractAnimation::finished, self, [self, away] {
            away->deleteLater();
            if (!self) return;
            self->curtain_->hide();
            if (self->logo) self->logo->deleteLater();
            self->logo = nullptr;
        });
        away->start();
    });
    grow->start();
}

void zphMainWindowController::showWindow() {
    QWidget *w = window();
    if (QScreen *screen = w->screen()) {
        // The frame (the window manager's border and title included) within
        // the screen's free area: shrunk to it if larger, then moved in.
        const QRect area = screen->availableGeometry(), frame = w->frameGeometry(), inner = w->geometry();
        const QSize decoration = frame.size() - inner.size();
        const QSize size = inner.size().boundedTo(area.size() - decoration).expandedTo(w->minimumSize());
        if (size != inner.size()) w->resize(size);
        const QSize whole = size + decoration;
        const QPoint at(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - whole.width())),
                        std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - whole.height())));
        if (at != frame.topLeft()) w->move(at);
    }
    zphWindowController::showWindow();
}

bool zphMainWindowController::windowShouldClose() {
    // With machine windows open the launcher only goes away (their Machines
    // menu item brings it back); otherwise closing it quits.
    if (zphSendAction("hasMachineWindows:", window(), window())) return true;
    zphSendAction("onQuit:", window(), window());
    return false;
}

bool zphMainWindowController::respondsTo(const std::string &action) const {
    return action == "openDocument:" || action == "onClearRecent:";
}

void zphMainWindowController::perform(const std::string &action, QObject *) {
    if (action == "openDocument:") machines_->openDocument();
    else if (action == "onClearRecent:") machines_->onClearRecent();
}

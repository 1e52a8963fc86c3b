#include "zphMachineItemViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "ui_zphMachineItemViewController.h"
#include "ui_zphMachinesRunningViewController.h"
#include "kit/zphAlphaButton.h"
#include "zphArchitecture.h"
#include "kit/zphBackgroundView.h"
#include "platform/ui/zphImageNamed.h"
#include "kit/zphImageView.h"
#include "kit/zphNSColors.h"
#include "kit/zphSimpleCollectionView.h"
#include "host/zphSnowLayer.h"

zphMachineItemViewController::zphMachineItemViewController()
    : ui(std::make_unique<Ui::zphMachineItemViewController>()) {
    ui->setupUi(view());
    view()->setFixedSize(view()->size());
    label = ui->label;
    image = ui->image;
    titleField = ui->titleField;
    background = ui->background;
    titleField->hide();
    unmark();
    image->onDoubleClick = [this](zphImageView *) {
        if (auto *grid = zphSimpleCollectionView::enclosing(view())) grid->viewControllerOpen(this);
    };
    image->onClick = [this](zphImageView *) {
        if (auto *grid = zphSimpleCollectionView::enclosing(view())) grid->viewControllerSelected(this);
    };
    connect(titleField, &QLineEdit::editingFinished, this, [this] {
        if (titleField->isVisible()) textShouldEndEditing();
    });
}

zphMachineItemViewController::~zphMachineItemViewController() = default;

void zphMachineItemViewController::setMachineDocument(std::shared_ptr<zphArchitecture> document) {
    machineDocument_ = document;
    image->setImage(zphImageNamed(QString::fromStdString(document->image())));
    label->setText(QString::fromStdString(document->title()));
}

void zphMachineItemViewController::mark() {
    background->setBackColor(zphNSColors::cornflowerBlue());
    background->setStyleSheet("border-radius: 6px;");
    background->update();
}

void zphMachineItemViewController::unmark() {
    background->setBackColor(zphNSColors::transparent());
    background->update();
}

void zphMachineItemViewController::rename() {
    titleField->setText(label->text());
    titleField->show();
    titleField->selectAll();
    titleField->setFocus();
}

void zphMachineItemViewController::textShouldEndEditing() {
    titleField->hide();
    if (auto *grid = zphSimpleCollectionView::enclosing(view())) QTimer::singleShot(0, grid, [grid] { grid->setFocus(); });
    const auto doc = machineDocument_.lock();
    if (!doc) return;
    const QString text = titleField->text();
    label->setText(text);
    doc->properties()["title"] = text.toStdString();
    std::string error;
    const bool saved = doc->saveMain(&error);
    if (onRenamed) onRenamed(doc.get(), saved, error);
}

zphMachinesRunningViewController::zphMachinesRunningViewController()
    : ui(std::make_unique<Ui::zphMachinesRunningViewController>()) {
    ui->setupUi(view());
    view()->setFixedSize(view()->size());
    label = ui->label;
    auto *layout = new QVBoxLayout(ui->viewPlaceholder);
    layout->setContentsMargins(0, 0, 0, 0);
    snow = zphSnowLayer::snowLayer(ui->viewPlaceholder);
    snow->setCornerRadius(8);
    snow->setCornerColor(QColor(0x26, 0x30, 0x3e));
    snow->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(snow);
    // The picture follows the button's fade as the pointer comes and goes.
    snow->setOpacity(ui->viewPlaceholder->alpha());
    connect(ui->viewPlaceholder, &zphAlphaButton::alphaChanged, snow, [this](double a) { snow->setOpacity(a); });
    ui->viewPlaceholder->onClick = [this](zphAlphaButton *) {
        if (auto *grid = zphSimpleCollectionView::enclosing(view())) grid->viewControllerOpen(this);
    };
}

zphMachinesRunningViewController::~zphMachinesRunningViewController() = default;

void zphMachinesRunningViewController::setMachine(std::shared_ptr<zphMachineProtocol> machine) {
    snow->setMachine(std::move(machine));
}

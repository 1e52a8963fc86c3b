#include "zphLibraryGrid.h"

#include <QKeyEvent>

#include <algorithm>

zphLibraryGrid::zphLibraryGrid(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

zphLibraryGrid::Section *zphLibraryGrid::section(const std::string &name) {
    for (auto &s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

const std::vector<zphLibraryGrid::Item> &zphLibraryGrid::items(const std::string &name) const {
    static const std::vector<Item> none;
    for (const auto &s : sections)
        if (s.name == name) return s.items;
    return none;
}

void zphLibraryGrid::addSection(const std::string &name, QWidget *header) {
    Section *s = section(name);
    if (!s) {
        sections.push_back({name, nullptr, {}});
        s = &sections.back();
    } else if (s->header && s->header != header) {
        s->header->deleteLater();
    }
    s->header = header;
    header->setParent(this);
    layoutCollection();
}

void zphLibraryGrid::addItem(std::shared_ptr<zphLibraryItem> item, const std::string &name, const void *tag,
                             double index) {
    Section *s = section(name);
    if (!s || !item) return;
    QWidget *view = item->itemView();
    view->setParent(this);
    view->show();
    s->items.push_back({std::move(item), tag, index});
    std::stable_sort(s->items.begin(), s->items.end(), [](const Item &a, const Item &b) { return a.index < b.index; });
    layoutCollection();
}

void zphLibraryGrid::removeTag(const void *tag, const std::string &name) {
    Section *s = section(name);
    if (!s) return;
    for (auto it = s->items.begin(); it != s->items.end(); ++it) {
        if (it->tag != tag) continue;
        if (selected_ == it->controller.get()) selected_ = nullptr;
        it->controller->itemView()->hide();
        it->controller->itemView()->setParent(nullptr);
        s->items.erase(it);
        break;
    }
    layoutCollection();
}

void zphLibraryGrid::removeAllInSection(const std::string &name) {
    Section *s = section(name);
    if (!s) return;
    for (auto &item : s->items) {
        if (selected_ == item.controller.get()) selected_ = nullptr;
        item.controller->itemView()->hide();
        item.controller->itemView()->setParent(nullptr);
    }
    s->items.clear();
    layoutCollection();
}

bool zphLibraryGrid::find(zphLibraryItem *item, std::string *name, size_t *position, const void **tag) {
    for (const auto &s : sections)
        for (size_t i = 0; i < s.items.size(); ++i)
            if (s.items[i].controller.get() == item) {
                *name = s.name;
                *position = i;
                *tag = s.items[i].tag;
                return true;
            }
    return false;
}

void zphLibraryGrid::viewControllerOpen(zphLibraryItem *item) {
    std::string name;
    size_t position = 0;
    const void *tag = nullptr;
    if (delegate && find(item, &name, &position, &tag)) delegate->itemSelected(position, name, tag);
}

void zphLibraryGrid::viewControllerSelected(zphLibraryItem *item) {
    for (auto &s : sections)
        for (auto &i : s.items) i.controller->unmark();
    selected_ = item;
    setFocus();
    if (item) item->mark();
}

zphLibraryGrid *zphLibraryGrid::of(QWidget *view) {
    for (QWidget *w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *grid = qobject_cast<zphLibraryGrid *>(w)) return grid;
    return nullptr;
}

void zphLibraryGrid::keyPressEvent(QKeyEvent *event) {
    if (!selected_) return QWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        selected_->rename();
    } else if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        std::string name;
        size_t position = 0;
        const void *tag = nullptr;
        if (!find(selected_, &name, &position, &tag)) return;
        Section *s = section(name);
        auto keep = s->items[position].controller;  // alive until the delegate is done
        keep->itemView()->hide();
        keep->itemView()->setParent(nullptr);
        s->items.erase(s->items.begin() + long(position));
        selected_ = nullptr;
        if (delegate) delegate->itemRemoved(position, name, tag);
        layoutCollection();
    } else {
        QWidget::keyPressEvent(event);
    }
}

void zphLibraryGrid::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutCollection();
}

void zphLibraryGrid::layoutCollection() {
    const int width = this->width();
    int y = 0;
    for (auto &s : sections) {
        if (!s.header) continue;
        s.header->setVisible(!s.items.empty());
        if (s.items.empty()) continue;
        const int headerHeight = s.header->sizeHint().height();
        s.header->setGeometry(0, y, width, headerHeight);
        int row = y + headerHeight + int(vSpace), x = int(hSpace), bottom = 0;
        for (auto &item : s.items) {
            QWidget *view = item.controller->itemView();
            const QSize size = view->size().isEmpty() ? view->sizeHint() : view->size();
            if (x + size.width() + hSpace > width && x > hSpace) {
                x = int(hSpace);
                row = bottom;
                bottom = 0;
            }
            view->setGeometry(x, row, size.width(), size.height());
            x += size.width() + int(hSpace);
            bottom = std::max(bottom, row + size.height() + int(vSpace));
        }
        y = bottom;
    }
    setMinimumHeight(y);
}

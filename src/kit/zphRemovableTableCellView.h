// A table cell with a title and a delete button; the button tells the
// cell's delegate (held weakly) which item to delete.
#pragma once

#include <QLabel>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <memory>

class zphRemovableTableCellViewProtocol;

class zphRemovableTableCellView : public QWidget {
    Q_OBJECT

public:
    explicit zphRemovableTableCellView(QWidget *parent = nullptr);

    QVariant object() const { return object_; }
    void setObject(const QVariant &object) { object_ = object; }
    void setDelegate(const std::shared_ptr<zphRemovableTableCellViewProtocol> &d) { delegate_ = d; }
    QToolButton *deleteButton() const { return button; }

    // The delete button's action: the delegate, if it still exists, gets
    // onDelete with the cell's object.
    void onDelete();

private:
    QVariant object_;
    std::weak_ptr<zphRemovableTableCellViewProtocol> delegate_;
    QLabel *text;
    QToolButton *button;
};

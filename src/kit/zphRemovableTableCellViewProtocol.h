// Told when the delete button of a removable table cell is pressed, with
// the item the cell shows.
#pragma once

#include <QVariant>

class zphRemovableTableCellViewProtocol {
public:
    virtual ~zphRemovableTableCellViewProtocol() = default;
    virtual void onDelete(const QVariant &object) = 0;
};

// The owner of a zphSimpleCollectionView: told when an item is opened (a
// double click, or a click that opens) and when the user removes the
// selected item with Delete. `index` is the item's position in its section,
// `section` the section's name and `tag` what the owner attached to it.
#pragma once

#include <QString>

#include <cstdint>

class zphSimpleCollectionViewDelegateProtocol {
public:
    virtual ~zphSimpleCollectionViewDelegateProtocol() = default;
    virtual void itemSelected(uint64_t index, const QString &inSection, void *tag) = 0;
    virtual void itemRemoved(uint64_t index, const QString &inSection, void *tag) = 0;
};

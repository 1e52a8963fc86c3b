// What an item of a zphSimpleCollectionView does when the collection selects
// it, deselects it, or asks it to rename itself (Return on the selection).
// The item's view controller implements it beside zphViewController.
#pragma once

class zphSimpleCollectionViewItemProtocol {
public:
    virtual ~zphSimpleCollectionViewItemProtocol() = default;
    virtual void mark() = 0;
    virtual void unmark() = 0;
    virtual void rename() = 0;
};

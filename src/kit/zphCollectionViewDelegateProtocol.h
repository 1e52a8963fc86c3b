// The owner of a zphCollectionView. The grid asks nothing of it yet.
#pragma once

class zphCollectionViewDelegateProtocol {
public:
    virtual ~zphCollectionViewDelegateProtocol() = default;
};

// The new-disk sheet: 40 or 80 tracks and one of seven layouts, then the
// file; the image is made at once, formatted and handed to the delegate.
// The two 80-track layouts (tags 6 and 7) are offered only with 80 tracks:
// switching to 40 moves such a choice to the standard layout, and accepting
// refuses them on 40 tracks.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QButtonGroup;
class QRadioButton;
class zphDskDecoder;

class zphNewDiskWindowsController : public QDialog {
    Q_OBJECT

public:
    explicit zphNewDiskWindowsController(QWidget *parent = nullptr);

    std::function<void(std::shared_ptr<zphDskDecoder>)> onNewDisk;  // the delegate's newDisk:
    void onTypeSelected(QRadioButton *sender);
    void onOk();
    void onCancel();
    // Makes, formats and delivers the disk at path (the save panel's
    // confirmation); null when the file could not be made.
    std::shared_ptr<zphDskDecoder> makeDisk(const QString &path);

    QRadioButton *selector40 = nullptr, *selector80 = nullptr;
    QButtonGroup *formatGroup = nullptr;
};

// A key remapped on the key-mapping panel lands in the machine document's
// "keyboard" blob and comes back with the document.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "app/zphArchitecture.h"
#include "panels/zphZxSpectrum48kKeyboardConfigViewController.h"
#include "platform/zphDocument.h"
#include "shared_data.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphMachineSnapshot.h"
#include "spectrum/zphRomLoader.h"
#include "spectrum/zphSpectrumRecord.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Makes a document on disk over the real 48K ROM, remaps a host key by clicking the two keyboard
// pictures, checks the saved bytes, closes, then opens the same path and presses the key. Saving
// runs through a callback on the machine, so it must be set before OK is clicked. The first
// document and its panel sit in an inner scope that ends before the reopening, so the second half
// depends on what was saved.
void click(QWidget &w, QRectF key) { QTest::mouseClick(&w, Qt::LeftButton, {}, key.center().toPoint()); }

TEST(KeyMappingDocument, ARemapToCapsShiftOneSurvivesClosingAndReopening) {
    const auto roms = zphtest::sharedFile("roms/ZXSpectrum48k.rom");
    ZPH_REQUIRE_SHARED(roms);
    zphSetRomFolder(roms.parent_path().string());
    // The reopening below builds its document through this factory, which the static_cast there
    // relies on.
    zphDocumentController::shared().setFactory([] { return std::make_shared<zphArchitecture>(); });
    const zphtest::TempFolder dir("keydoc");
    const std::string path = dir / "keys.zphmachine";
    {
        auto doc = zphArchitecture::newArchitecture({0, 0, 1});
        ASSERT_TRUE(doc);
        std::string error;
        ASSERT_TRUE(doc->saveToURL(path, &error)) << error;
        // What the application does when the key table changes: save.
        std::weak_ptr<zphArchitecture> weak = doc;
        // The machine keeps this callback; a shared pointer captured here would hold the document
        // alive through its own machine.
        doc->machine()->setOnKeysChanged([weak] {
            if (auto d = weak.lock()) {
                EXPECT_TRUE(d->saveMain());
            }
        });
        zphZxSpectrum48kKeyboardConfigViewController panel(doc->machine());
        panel.view()->resize(1000, 760);
        panel.view()->show();
        zphMacKeyboardView *mac = panel.macKeyboard();
        zphZxSpectrum48kKeyboardView *spectrum = panel.machineKeyboard();
        click(*mac, mac->keyRect(zphMacCodeToPictureKey(0)));  // host key A
        click(*spectrum, spectrum->keyRect(30));               // CAPS SHIFT
        click(*spectrum, spectrum->keyRect(0));                // 1
        QTest::mouseClick(panel.keyClickedPopover()->findChild<QPushButton *>("ok"), Qt::LeftButton);
        EXPECT_EQ(mac->mark(zphMacCodeToPictureKey(0)), zphHostMark::remapped);
        const auto blob = zphBase64Decode(doc->properties()["keyboard"].get<std::string>());
        ASSERT_TRUE(blob);
        ASSERT_EQ(blob->size(), 8192u);
        // The entry for host code 0 has its pair count in byte 0, its row numbers from byte 4 and
        // its masks from byte 12: CAPS SHIFT is row 0 mask 1, the 1 key row 3 mask 1, in click
        // order.
        EXPECT_EQ((*blob)[0], 2) << "entry 0 holds two pairs";
        EXPECT_EQ((*blob)[4], 0);
        EXPECT_EQ((*blob)[5], 3);
        EXPECT_EQ((*blob)[12], 1);
        EXPECT_EQ((*blob)[13], 1);
        doc->close();
    }
    auto reopened = zphDocumentController::shared().openDocument(path);
    ASSERT_TRUE(reopened.document) << reopened.error;
    auto machine = static_cast<zphArchitecture *>(reopened.document.get())->machine();
    ASSERT_EQ(machine->keysForkey(0).number, 2);
    machine->keyDown(0);
    // A pressed key's bit reads 0, so bit 0 down turns 0x1F into 0x1E. Row 1 holds the Spectrum's
    // A, the former mapping, and must stay at 0x1F.
    EXPECT_EQ(machine->spectrum()->keyboard[0] & 0x1F, 0x1E) << "CAPS SHIFT";
    EXPECT_EQ(machine->spectrum()->keyboard[3] & 0x1F, 0x1E) << "1";
    EXPECT_EQ(machine->spectrum()->keyboard[1] & 0x1F, 0x1F);
    machine->keyUp(0);
    {  // a panel over the reopened machine shows A changed
        zphZxSpectrum48kKeyboardConfigViewController panel(machine);
        EXPECT_EQ(panel.macKeyboard()->mark(zphMacCodeToPictureKey(0)), zphHostMark::remapped);
        EXPECT_EQ(panel.macKeyboard()->mark(zphMacCodeToPictureKey(1)), zphHostMark::mapped);
    }
    reopened.document->close();
}

}  // namespace

#include "zphDebugViewController.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "debugger/zphMachineBinding.h"
#include "debugger/zphMessageBoxAlertSink.h"
#include "debugger/zphScriptHost.h"
#include "kit/zphBackgroundView.h"
#include "kit/zphBox.h"
#include "kit/zphNSColors.h"
#include "platform/ui/zphRunPanel.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphSpectrumRecord.h"

namespace {

// The system's green and red of set and clear flags and levels.
const QColor kSystemGreen(52, 199, 89), kSystemRed(255, 59, 48);

struct RegField {
    const char *name;
    const char *format;
};

// The 28 fields in refresh order.
constexpr std::array<RegField, 28> kRegFields = {{
    {"aRegister", "A:0x%.2X"},     {"bRegister", "B:0x%.2X"},     {"cRegister", "C:0x%.2X"},
    {"dRegister", "D:0x%.2X"},     {"eRegister", "E:0x%.2X"},     {"hRegister", "H:0x%.2X"},
    {"lRegister", "L:0x%.2X"},     {"rRegister", "R:0x%.2X"},     {"apRegister", "A':0x%.2X"},
    {"bpRegister", "B':0x%.2X"},   {"cpRegister", "C':0x%.2X"},   {"dpRegister", "D':0x%.2X"},
    {"epRegister", "E':0x%.2X"},   {"hpRegister", "H':0x%.2X"},   {"lpRegister", "L':0x%.2X"},
    {"iRegister", "I :0x%.2X"},    {"afRegister", "AF:0x%.4X"},   {"bcRegister", "BC:0x%.4X"},
    {"deRegister", "DE:0x%.4X"},   {"hlRegister", "HL:0x%.4X"},   {"ixRegister", "IX:0x%.4X"},
    {"pcRegister", "PC:0x%.4X"},   {"afpRegister", "AF':0x%.4X"}, {"bcpRegister", "BC':0x%.4X"},
    {"depRegister", "DE':0x%.4X"}, {"hlpRegister", "HL':0x%.4X"}, {"iyRegister", "IY :0x%.4X"},
    {"spRegister", "SP :0x%.4X"},
}};

// The fields' fixed-pitch font, its size, and the disassembly's rows: as
// many as its height holds at the row height the panel counts with.
constexpr double kFieldPoints = 9;
constexpr int kDisassemblyRowHeight = 17, kDisassemblyRows = 6, kDisassemblyColumns = 48;

// The labels of F's bits 7 to 0, each but the first after a space: bit 5 is
// the undocumented flag called 5, bit 3 the one called 3, as every Z80
// reference names them.
constexpr const char *kFlagLabels[8] = {"S", " Z", " 5", " H", " 3", " P/V", " N", " C"};

// The row of flag labels as it shows: "S Z 5 H 3 P/V N C".
QString flagRow() {
    QString row;
    for (const char *label : kFlagLabels) row += label;
    return row;
}

// The width a line of text takes as a label draws it: its advance or its
// ink, whichever is wider, with the tabs expanded.
int textWidth(const QFontMetrics &metrics, const QString &text) {
    return std::max(metrics.horizontalAdvance(text),
                    metrics.boundingRect(QRect(), Qt::TextExpandTabs, text).width()) + 1;
}

QFont fieldFont(double points) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(points);
    return font;
}

void setTextColour(QLabel *label, const QColor &colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

// What one refresh reads, all inside the machine's monitor.
struct Snapshot {
    std::array<unsigned, 28> regs{};
    uint16_t sp = 0;
    std::array<uint16_t, 10> stack{};
    uint8_t f = 0;
    uint32_t border = 0;
    bool mic = false, ear = false, level = false;
    int32_t tstates = 0;
    std::vector<std::array<std::string, 3>> rows;
};

}  // namespace

zphDebugViewController::zphDebugViewController(std::shared_ptr<zphAlertSink> sink, QObject *parent)
    : zphTransitionViewController("zphDebugViewController", parent) {
    build();
    if (!sink) sink = std::make_shared<zphMessageBoxAlertSink>(view());
    host_ = std::make_shared<zphScriptHost>(std::move(sink));
    host_->run("dis=require('code.disassembler')");
    host_->run("dispatcher=require('zph.dispatcher')");
    // Commands need not write more rows than the console keeps.
    host_->run("dispatcher.shownLines=" + std::to_string(zphConsoleView::kScrollbackLines));
    consoleView->setCommandDelegate(this);
}

zphDebugViewController::~zphDebugViewController() {
    if (auto machine = machine_.lock()) machine->setOnBreakPoint(nullptr);
    if (consoleView) consoleView->setCommandDelegate(nullptr);
}

void zphDebugViewController::build() {
    // Laid out to fit the machine window at its smallest (a picture area
    // of about 720 x 516): the picture, the registers and the stack along
    // the top; the disassembly with the flags, levels and T-states under
    // them; the console takes the rest. Every field is as wide as the
    // longest text it can show, measured in its fixed-pitch font.
    QWidget *root = view();
    root->setObjectName("zphDebugViewController");
    auto *outer = new QVBoxLayout(root);
    outer->setContentsMargins(0, 0, 0, 0);
    backgroundView = new zphBackgroundView(root);
    backgroundView->setObjectName("backgroundView");
    backgroundView->setBackColor(QColor(28, 30, 36));
    outer->addWidget(backgroundView);
    auto *layout = new QVBoxLayout(backgroundView);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    const QFont font = fieldFont(kFieldPoints);
    const QFontMetrics metrics(font);
    auto fixedLabel = [&](const char *name) {
        auto *label = new QLabel(backgroundView);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        setTextColour(label, zphNSColors::white());
        return label;
    };

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    layout->addLayout(top, 0);
    auto *holder = new QWidget(backgroundView);
    holder->setObjectName("placeHolder");
    // Two thirds of the picture with its border, in its proportions.
    holder->setFixedSize(256, 192);
    setPlaceHolder(holder);
    top->addWidget(holder, 0, Qt::AlignTop);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(0);
    top->addLayout(grid, 0);
    // Columns: the 8-bit registers, their alternates and I, the pairs, the
    // alternate pairs with IY and SP.
    const int columnOf[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3};
    int rowIn[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < kRegFields.size(); ++i) {
        QLabel *label = fixedLabel(kRegFields[i].name);
        const bool pair = std::strstr(kRegFields[i].format, "%.4X") != nullptr;
        label->setMinimumWidth(textWidth(metrics, QString::asprintf(kRegFields[i].format, pair ? 0xFFFFu : 0xFFu)));
        grid->addWidget(label, rowIn[columnOf[i]]++, columnOf[i], Qt::AlignLeft | Qt::AlignTop);
        regs_[kRegFields[i].name] = label;
    }
    grid->setRowStretch(8, 1);

    stackView = fixedLabel("stackView");
    stackView->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    stackView->setMinimumSize(textWidth(metrics, "0xFFFE\t0xFFFF") + 8, 10 * metrics.lineSpacing());
    top->addWidget(stackView, 0, Qt::AlignTop);
    top->addStretch(1);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(12);
    layout->addLayout(middle, 0);
    disassemblyView = new QTextEdit(backgroundView);
    disassemblyView->setObjectName("disassemblyView");
    disassemblyView->setReadOnly(true);
    disassemblyView->setFrameStyle(QFrame::NoFrame);
    disassemblyView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    disassemblyView->setLineWrapMode(QTextEdit::NoWrap);
    disassemblyView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    disassemblyView->setFont(font);
    disassemblyView->document()->setDocumentMargin(0);
    // A row: the address, four bytes and the longest instruction text
    // (an indexed store with its value, "ld (ix+7fh),ffh  #(255)").
    disassemblyView->setFixedWidth(textWidth(metrics, QString(kDisassemblyColumns, '0')));
    disassemblyView->setFixedHeight(kDisassemblyRows * kDisassemblyRowHeight);
    QPalette dp = disassemblyView->palette();
    dp.setColor(QPalette::Base, Qt::transparent);
    disassemblyView->setPalette(dp);
    middle->addWidget(disassemblyView, 0);

    auto *side = new QVBoxLayout;
    side->setSpacing(4);
    middle->addLayout(side, 0);
    flags = new QLabel(backgroundView);
    flags->setObjectName("flags");
    flags->setTextFormat(Qt::RichText);
    flags->setFont(font);
    flags->setStyleSheet("background: transparent");
    flags->setMinimumWidth(textWidth(metrics, flagRow()));
    side->addWidget(flags);

    auto *levels = new QHBoxLayout;
    levels->setSpacing(4);
    side->addLayout(levels);
    auto swatch = [&](const char *name, const char *caption) {
        auto *text = new QLabel(caption, backgroundView);
        text->setFont(font);
        setTextColour(text, zphNSColors::white());
        levels->addWidget(text);
        auto *view = new zphBackgroundView(backgroundView);
        view->setObjectName(name);
        view->setFixedSize(14, 14);
        levels->addWidget(view);
        levels->addSpacing(4);
        return view;
    };
    borderView = swatch("borderView", "Border");
    earView = swatch("earView", "EAR");
    micView = swatch("micView", "MIC");
    micIn = swatch("micIn", "Tape");
    levels->addStretch(1);
    TstatesView = fixedLabel("TstatesView");
    TstatesView->setMinimumWidth(textWidth(metrics, "T-States: -0000000"));
    side->addWidget(TstatesView);
    side->addStretch(1);
    middle->addStretch(1);

    consoleBox = new zphBox(backgroundView);
    consoleBox->setObjectName("consoleBox");
    consoleBox->setBackgroundColor(zphNSColors::blackWithAlpha(0.8));
    consoleBox->setCornerRadious(8);
    layout->addWidget(consoleBox, 1);
    auto *boxLayout = new QVBoxLayout(consoleBox);
    boxLayout->setContentsMargins(6, 6, 6, 6);
    consoleView = new zphConsoleView(consoleBox);
    consoleView->setObjectName("consoleView");
    boxLayout->addWidget(consoleView);
}

void zphDebugViewController::setMachine(std::shared_ptr<zphMachineProtocol> machine) {
    if (auto old = machine_.lock()) old->setOnBreakPoint(nullptr);
    machine_ = machine;
    if (!machine) return;
    // Told through the window's main queue; without one, from the thread of
    // the frame, so the news is handed over to the panel's thread.
    QPointer<zphDebugViewController> self(this);
    machine->setOnBreakPoint([self](uint16_t pc) {
        if (zphDebugViewController *panel = self.data())
            QMetaObject::invokeMethod(
                panel, [self, pc] { if (self) self->breakPointHit(pc); }, Qt::AutoConnection);
    });
    zphLuaInit(*host_, *machine);
    host_->reportErrors();
    _z80 *cpu = machine->cpuRecord();
    memory_ = {cpu ? cpu->get : nullptr, cpu};
    dispatcher_ = std::make_shared<zphCommandDispatcher>(machine);
    QPointer<zphConsoleView> console = consoleView;
    dispatcher_->setConsole([console](const zphCommandOutput &out) {
        if (console) console->appendString(out);
    });
    QPointer<QWidget> panel = view();
    dispatcher_->setFileChooser([panel](const std::vector<std::string> &types, auto done) {
        QStringList extensions;
        for (const std::string &t : types) extensions << QString::fromStdString(t);
        zphRunPanel(zphMakePanel(false, true), panel, extensions, [done](const QStringList &files) {
            const std::string path = files.isEmpty() ? std::string() : files.first().toStdString();
            done(files.isEmpty() ? nullptr : &path);
        });
    });
}

std::optional<zphCommandOutput> zphDebugViewController::doCmd(const std::string &line) {
    std::optional<zphCommandOutput> out;
    if (dispatcher_) out = dispatcher_->doCmd(line, host_);
    else out = zphCommandOutput{};
    update();
    return out;
}

QAbstractAnimation *zphDebugViewController::animateIn() {
    consoleView->setFocus(Qt::OtherFocusReason);
    return nullptr;
}

void zphDebugViewController::breakPointHit(uint16_t pc) {
    update();
    const QColor orange = zphNSColors::orange();
    consoleView->appendNotice(
        {{QString::asprintf("Breakpoint at 0x%.4x\n", unsigned(pc)).toStdString(), orange.redF(), orange.greenF(),
          orange.blueF()}});
}

bool zphDebugViewController::updateRegField(QLabel *field, unsigned value, const char *format) {
    const QString text = QString::asprintf(format, value);
    if (field->text() == text) {
        setTextColour(field, zphNSColors::white());
        return false;
    }
    field->setText(text);
    setTextColour(field, zphNSColors::coral());
    return true;
}

void zphDebugViewController::update() {
    const std::shared_ptr<zphMachineProtocol> machine = machine_.lock();
    if (!machine || !machine->spectrum() || !machine->cpuRecord()) return;
    if (view()->layout()) view()->layout()->activate();
    const int rows = disassemblyView ? disassemblyView->height() / 17 : 0;

    Snapshot s;
    lua_State *L = host_->state();
    host_->underMonitor(machine->monitor, [&] {
        const _z80 *cpu = machine->cpuRecord();
        const _spectrum *speccy = machine->spectrum();
        const auto hi = [](uint16_t v) { return unsigned(v >> 8); };
        const auto lo = [](uint16_t v) { return unsigned(v & 0xFF); };
        s.regs = {hi(cpu->af),  hi(cpu->bc),  lo(cpu->bc),  hi(cpu->de),  lo(cpu->de),  hi(cpu->hl),  lo(cpu->hl),
                  lo(cpu->ir),  hi(cpu->afp), hi(cpu->bcp), lo(cpu->bcp), hi(cpu->dep), lo(cpu->dep), hi(cpu->hlp),
                  lo(cpu->hlp), hi(cpu->ir),  cpu->af,      cpu->bc,      cpu->de,      cpu->hl,      cpu->ix,
                  cpu->pc,      cpu->afp,     cpu->bcp,     cpu->dep,     cpu->hlp,     cpu->iy,      cpu->sp};
        s.sp = cpu->sp;
        _z80 *reader = machine->cpuRecord();
        for (int i = 0; i < 10; ++i) {
            const uint16_t a = uint16_t(s.sp + 2 * i);
            s.stack[i] = uint16_t(reader->get(reader, a) | reader->get(reader, uint16_t(a + 1)) << 8);
        }
        s.f = uint8_t(cpu->af & 0xFF);
        s.border = speccy->border;
        s.mic = speccy->mic != 0;
        s.ear = speccy->ear != 0;
        s.level = speccy->level != 0;
        s.tstates = speccy->so;
        // dis.disassemble(memory record, pc, rows): rows of three strings.
        lua_getglobal(L, "dis");
        if (!lua_istable(L, -1)) return;
        lua_getfield(L, -1, "disassemble");
        lua_pushlightuserdata(L, &memory_);
        lua_pushinteger(L, cpu->pc);
        lua_pushinteger(L, rows);
        if (lua_pcall(L, 3, 1, 0) != 0) {
            host_->keepError(luaString(L, -1));
            return;
        }
        if (!lua_istable(L, -1)) return;
        const size_t n = lua_objlen(L, -1);
        for (size_t i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, int(i));
            std::array<std::string, 3> row;
            for (int k = 0; k < 3; ++k) {
                lua_rawgeti(L, -1, k + 1);
                row[k] = luaString(L, -1);
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
            s.rows.push_back(std::move(row));
        }
    });

    bool spChanged = false;
    for (size_t i = 0; i < kRegFields.size(); ++i) {
        const bool changed = updateRegField(regs_[kRegFields[i].name], s.regs[i], kRegFields[i].format);
        if (i == 27) spChanged = changed;
    }
    if (spChanged) {
        QString text;
        for (int i = 0; i < 10; ++i)
            text += QString::asprintf("0x%.4X\t", unsigned(uint16_t(s.sp + 2 * i))) +
                    QString::asprintf("0x%.4X\n", unsigned(s.stack[i]));
        stackView->setText(text);
    }
    QString f;
    for (int bit = 7; bit >= 0; --bit) {
        const QColor c = (s.f >> bit) & 1 ? kSystemGreen : kSystemRed;
        f += QString("<span style=\"color:%1\">%2</span>").arg(c.name(), QString(kFlagLabels[7 - bit]).replace(' ', "&nbsp;"));
    }
    flags->setText(f);
    borderView->setBackColor(QColor(s.border & 0xFF, (s.border >> 8) & 0xFF, (s.border >> 16) & 0xFF));
    micView->setBackColor(s.mic ? kSystemGreen : kSystemRed);
    earView->setBackColor(s.ear ? kSystemGreen : kSystemRed);
    micIn->setBackColor(s.level ? kSystemGreen : kSystemRed);
    TstatesView->setText(QString::asprintf("T-States: %d", int(s.tstates)));

    disassemblyView->clear();
    QTextCursor c(disassemblyView->document());
    const QColor colours[3] = {zphNSColors::lightSeaGreen(), zphNSColors::pink(), zphNSColors::springGreen()};
    for (size_t i = 0; i < s.rows.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            QTextCharFormat format;
            format.setFont(fieldFont(kFieldPoints));
            format.setForeground(colours[k]);
            if (i == 0) format.setBackground(zphNSColors::goldWithAlpha(0.25));
            QString text = QString::fromStdString(s.rows[i][k]);
            // The row's line break ends the paragraph of the next row.
            if (k == 2 && text.endsWith('\n')) {
                text.chop(1);
                c.insertText(text, format);
                if (i + 1 < s.rows.size()) c.insertBlock();
            } else {
                c.insertText(text, format);
            }
        }
    }
}

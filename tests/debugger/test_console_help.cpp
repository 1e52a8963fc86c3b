// The console as a user types into it: help lists the commands of the
// dispatcher's own table; every command answers a line it cannot take with
// its usage, in the console's colours, doing nothing; a program stepped
// from the console shows each flag of F under its own label; a dump's
// character column shows printable ASCII and a dot for every other byte;
// and a machine that
// stops at a breakpoint says where in the console, with the line being
// typed kept after the prompt.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QTest>

#include <QTextBlock>

#include <set>

#include "spectrum/zphSpectrumRecord.h"
#include "z80/z80.h"
#include "typed_console.h"

TEST_F(TypedConsole, HelpListsEveryCommandTheDispatcherKnows) {
    // The commands as the dispatcher files them: name -> abbreviation.
    std::map<std::string, std::string> commands;
    {
        lua_State *L = panel->host()->state();
        zphLuaStack stack(L);
        ASSERT_TRUE(panel->host()->callLua("local out = {}\n"
                                           "for word, c in pairs(dispatcher.commandCache) do\n"
                                           "  if word == c.name then out[#out + 1] = c.name .. ' ' .. c.abbr end\n"
                                           "end\n"
                                           "return table.concat(out, '\\n')"));
        std::istringstream lines(luaString(L, -1));
        std::string name, abbr;
        while (lines >> name >> abbr) commands[name] = abbr;
    }
    ASSERT_TRUE(commands.count("help"));
    ASSERT_TRUE(commands.count("memory"));
    for (const QString word : {"help", "h"}) {
        SCOPED_TRACE(word.toStdString());
        type(word);
        const QStringList rows = answer(word).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(size_t(rows.size()), commands.size()) << answer(word).toStdString();
        std::set<std::string> listed;
        for (const QString &row : rows) {
            const QStringList words = row.simplified().split(' ');
            ASSERT_GE(words.size(), 3) << row.toStdString();
            const std::string name = words[0].toStdString();
            ASSERT_TRUE(commands.count(name)) << row.toStdString();
            EXPECT_EQ(words[1].toStdString(), commands[name]) << row.toStdString();
            listed.insert(name);
        }
        EXPECT_EQ(listed.size(), commands.size());
        EXPECT_TRUE(answer(word).contains(QRegularExpression("memory +m +\\[address\\] \\[lines\\] \\[width\\] +dumps")))
            << answer(word).toStdString();
    }
    EXPECT_TRUE(sink->alerts.empty());
}

namespace {

// The commands as the dispatcher files them: name -> abbreviation, usage.
std::map<std::string, std::pair<std::string, std::string>> commandTable(zphScriptHost &host) {
    lua_State *L = host.state();
    zphLuaStack stack(L);
    EXPECT_TRUE(host.callLua("local out = {}\n"
                             "for word, c in pairs(dispatcher.commandCache) do\n"
                             "  if word == c.name then out[#out + 1] = c.name .. '|' .. c.abbr .. '|' .. c.usage end\n"
                             "end\n"
                             "return table.concat(out, '\\n')"));
    std::map<std::string, std::pair<std::string, std::string>> table;
    for (const QString &row : QString::fromStdString(luaString(L, -1)).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = row.split('|');
        if (f.size() == 3) table[f[0].toStdString()] = {f[1].toStdString(), f[2].toStdString()};
    }
    return table;
}

}  // namespace

// Every command help lists, typed with an argument missing, with a word of
// the wrong kind or a number too large where an argument goes, and with
// one argument too many: each answer is an error and the command's usage
// (in the console's orange and yellow), never an alert, and the command
// does nothing (no run, stop, step, breakpoint or file asked for). The
// arguments come from the usages themselves; an empty line before any
// command does nothing either.
TEST_F(TypedConsole, EveryCommandAnswersALineItCannotTakeWithItsUsage) {
    int asked = 0;
    panel->dispatcher()->setFileChooser([&](const std::vector<std::string> &, auto done) {
        ++asked;
        done(nullptr);
    });
    type("");
    EXPECT_EQ(answer(""), "");
    EXPECT_TRUE(sink->alerts.empty()) << sink->alerts.front().message;

    // A word each argument takes, and a word of the wrong kind for it.
    const std::map<std::string, std::pair<QString, QString>> words = {
        {"address", {"$8000", "zz"}}, {"lines", {"1", "zz"}},  {"width", {"8", "zz"}},   {"slot", {"a", "1abc"}},
        {"track", {"0", "zz"}},       {"sector", {"1", "zz"}}, {"side", {"0", "zz"}},    {"command", {"memory", "1abc"}},
    };
    const std::set<std::string> numeric = {"address", "lines", "width", "track", "sector", "side"};
    const auto table = commandTable(*panel->host());
    ASSERT_GE(table.size(), 14u);
    int lines = 0;
    for (const auto &command : table) {
        const std::string &name = command.first, &abbr = command.second.first, &usage = command.second.second;
        struct Arg {
            std::string name;
            bool required;
        };
        std::vector<Arg> arguments;
        for (const QString &u : QString::fromStdString(usage).split(' ', Qt::SkipEmptyParts)) {
            const bool optional = u.startsWith('[');
            arguments.push_back({QString(u).remove('[').remove(']').toStdString(), !optional});
            ASSERT_TRUE(words.count(arguments.back().name)) << name << ": " << usage;
        }
        // The line with the first n arguments given, then `last`.
        const auto lineWith = [&](size_t n, const QString &last) {
            QString line = QString::fromStdString(lines % 2 ? abbr : name);
            for (size_t i = 0; i < n; ++i) line += " " + words.at(arguments[i].name).first;
            if (!last.isEmpty()) line += " " + last;
            return line;
        };
        std::vector<QString> faulty = {lineWith(arguments.size(), "7 zz")};
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (arguments[i].required) faulty.push_back(lineWith(i, ""));
            faulty.push_back(lineWith(i, words.at(arguments[i].name).second));
            if (numeric.count(arguments[i].name)) {
                faulty.push_back(lineWith(i, "0xfffffffffffffffffff"));
                faulty.push_back(lineWith(i, "99999999999999999999"));
            }
        }
        const QString expectedUsage = "Usage: " + QString::fromStdString(name) +
                                      (usage.empty() ? QString() : " " + QString::fromStdString(usage));
        for (const QString &line : faulty) {
            SCOPED_TRACE(line.toStdString());
            ++lines;
            // Paused where the command would resume or step, running where it
            // would stop: whatever it did would show.
            machine->setPaused(name == "run" || name == "step");
            const bool paused = machine->paused();
            const uint32_t tstates = machine->spectrum()->so;
            type(line);
            const QStringList rows = answer(line).split('\n', Qt::SkipEmptyParts);
            ASSERT_GE(rows.size(), 2) << answer(line).toStdString();
            EXPECT_TRUE(rows.front().startsWith("Error")) << answer(line).toStdString();
            EXPECT_EQ(rows.back(), expectedUsage);
            EXPECT_TRUE(sink->alerts.empty()) << sink->alerts.front().message;
            sink->alerts.clear();
            EXPECT_EQ(machine->paused(), paused);
            EXPECT_EQ(machine->spectrum()->so, tstates) << "no step";
            EXPECT_TRUE(machine->breakPoints().empty());
            EXPECT_EQ(asked, 0) << "no file asked for";
            // The usage's own colours: "Usage: " orange, the name yellow.
            QTextBlock usageRow = panel->consoleView->document()->lastBlock();
            while (usageRow.isValid() && usageRow.text() != expectedUsage) usageRow = usageRow.previous();
            ASSERT_TRUE(usageRow.isValid());
            const QTextFragment first = usageRow.begin().fragment();
            EXPECT_EQ(first.text(), "Usage: ");
            EXPECT_EQ(first.charFormat().foreground().color(), QColor(255, 165, 0));
            EXPECT_EQ((++usageRow.begin()).fragment().charFormat().foreground().color(), QColor(255, 255, 0));
        }
    }
    EXPECT_GT(lines, 50);
}

// LD BC,nn; PUSH BC; POP AF puts each F of the table into the flags,
// stepped with "s" typed into the console: the labels lit green are those
// of the bits set, bit 5 "5" and bit 3 "3" as Z80 references name them.
TEST_F(TypedConsole, EachFlagShowsUnderItsOwnLabel) {
    const struct {
        uint8_t f;
        const char *set;
    } cases[] = {
        {0x5C, "Z H 3 P/V"}, {0x20, "5"}, {0x08, "3"}, {0x28, "5 3"}, {0xFF, "S Z 5 H 3 P/V N C"}, {0x00, ""},
        {0x81, "S C"},       {0x42, "Z N"},
    };
    machine->setPaused(true);
    type("s");  // to an instruction boundary
    _z80 *cpu = machine->cpuRecord();
    cpu->pc = 0x8000;
    cpu->sp = 0xFF00;
    cpu->iffw = 0;  // no interrupt between the steps
    uint8_t *ram = cpu->writePages[2];
    int at = 0;
    for (const auto &c : cases) {
        for (uint8_t byte : {uint8_t(0x01), c.f, uint8_t(0x00), uint8_t(0xC5), uint8_t(0xF1)}) ram[at++] = byte;
    }
    const QRegularExpression span("<span style=\"color:(#[0-9a-f]{6})\">(?:&nbsp;)?([^<]+)</span>");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.f);
        for (int i = 0; i < 3; ++i) type("s");
        ASSERT_EQ(cpu->af & 0xFF, c.f);
        QStringList labels, lit;
        for (const QRegularExpressionMatch &m : span.globalMatch(panel->flags->text())) {
            labels << m.captured(2);
            if (m.captured(1) == "#34c759") lit << m.captured(2);
        }
        EXPECT_EQ(labels.join(' ').toStdString(), "S Z 5 H 3 P/V N C");
        EXPECT_EQ(lit.join(' ').toStdString(), c.set) << panel->flags->text().toStdString();
    }
    EXPECT_TRUE(sink->alerts.empty());
}

// All 256 byte values typed out with "m": the characters from 0x20 to 0x7E
// as themselves, and a dot for the others, 0x7F (DEL) and 0x80 up included.
TEST_F(TypedConsole, TheCharacterColumnShowsPrintableAsciiAndDotsForTheRest) {
    uint8_t *ram = machine->cpuRecord()->writePages[2];
    for (int b = 0; b < 256; ++b) ram[b] = uint8_t(b);
    type("m $8000 16");
    const QStringList rows = answer("m $8000 16").split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 16);
    for (int r = 0; r < 16; ++r) {
        QString want;
        for (int b = r * 16; b < r * 16 + 16; ++b) want += b >= 0x20 && b <= 0x7E ? QChar(b) : QChar('.');
        const QString row = rows[r];
        ASSERT_EQ(row.size(), 7 + 16 * 3 + 16) << row.toStdString();
        EXPECT_EQ(row.right(16).toStdString(), want.toStdString()) << row.toStdString();
    }
    EXPECT_TRUE(sink->alerts.empty());
}

TEST_F(TypedConsole, ABreakpointHitIsTold) {
    machine->setDebugging(1);  // as while the panel is shown
    type("b $02bf");
    type("r");
    type("m 0", false);  // a line being typed when the machine stops
    for (int f = 0; f < 3 && !machine->paused(); ++f) machine->doFrameDebug();
    ASSERT_TRUE(machine->paused());
    QTRY_VERIFY_WITH_TIMEOUT(console().contains("Breakpoint at 0x02bf\n"), 10000);
    EXPECT_TRUE(console().endsWith("Machine running\n\nBreakpoint at 0x02bf\n\n> m 0")) << console().toStdString();
    EXPECT_EQ(panel->reg("pcRegister")->text(), "PC:0x02BF") << "the panel shows where it stopped";
    // The line typed before goes on where it was left.
    type("");
    EXPECT_TRUE(answer("m 0").startsWith("0x0000 f3 af 11 ff ff c3 cb 11")) << console().toStdString();

    // Resumed, it stops there again the next time round, and says so again.
    type("r");
    for (int f = 0; f < 3 && !machine->paused(); ++f) machine->doFrameDebug();
    ASSERT_TRUE(machine->paused());
    QTRY_VERIFY_WITH_TIMEOUT(console().count("Breakpoint at 0x02bf") == 2, 10000);
    EXPECT_TRUE(console().endsWith("Breakpoint at 0x02bf\n\n> ")) << console().toStdString();
    EXPECT_TRUE(sink->alerts.empty());
}

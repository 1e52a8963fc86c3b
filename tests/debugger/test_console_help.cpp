// The console as a user types into it: help lists the commands of the
// dispatcher's own table, and a machine that stops at a breakpoint says
// where in the console, with the line being typed kept after the prompt.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QTest>

#include <set>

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

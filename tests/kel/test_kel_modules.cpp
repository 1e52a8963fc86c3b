// Kestrel's modules as the program loads them: from the program itself, in
// a fresh script state, over the native layer the program exports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "debugger_test_support.h"
#include "kel_test_support.h"

namespace {

// The modules built into the program; loading the console reaches them all.
const char *const chain[] = {
    "kel", "kel.errors", "kel.string", "kel.utf", "kel.text.util", "kel.text.lpeglj", "kel.text.re",
    "kel.io.path", "kel.io.file", "kel.io.console", "kel.os", "kel.os.process", "kel.buffer",
    "kel.collections.list", "kel.event", "kel.lib.c", "kel.lib.libuv", "kel.lib.libz", "kel.color",
};

TEST(KelModules, TheConsoleChainInitialisesTheNativeLayer) {
    for (const char *tmp : {"/var/tmp/first/", "/var/tmp/second/"}) {
        ::setenv("TMPDIR", tmp, 1);
        zphTestHost t;
        ASSERT_EQ(t.eval("require('kel.io.console'); return 'loaded'"), "loaded") << t.host.pendingErrors().front();
        EXPECT_EQ(t.eval("return require('ffi').string(require('kel.lib.c').TempDir())"), tmp);
        for (const char *name : chain)
            EXPECT_EQ(t.eval(std::string("return tostring(package.loaded['") + name + "'] ~= nil)"), "true") << name;
        // The functions come from the program itself: no search was made.
        EXPECT_EQ(t.eval("return tostring(require('kel.lib.c') == require('ffi').C and package.cpath == '')"), "true");
        EXPECT_EQ(t.eval("return tostring(type(ffi) == 'table' and type(bit) == 'table' and ffi == require('ffi'))"), "true");
        EXPECT_EQ(t.eval("return tostring(require('kel.os').version() == require('ffi').string(ffi.C.OsVersion()))"), "true");
        EXPECT_TRUE(t.host.pendingErrors().empty());
    }
    ::unsetenv("TMPDIR");
}

TEST(KelModules, TheConsoleChoosesItsColoursFromTheTerminal) {
    const char *saved = std::getenv("TERM");
    const std::string before = saved ? saved : "";
    struct Case {
        const char *term, *colours, *escape;
    };
    const Case cases[] = {
        {"xterm-256color", "true", "\x1b[38;05;226m"},  // yellow in the 256-colour form
        {"xterm", "false", "\x1b[1;33;49m"},            // and in the 16-colour one
    };
    for (const Case &c : cases) {
        ::setenv("TERM", c.term, 1);
        zphTestHost t;
        EXPECT_EQ(t.eval("local console = require('kel.io.console'); return tostring(console.colors256)"), c.colours)
            << c.term;
        EXPECT_EQ(t.eval("local console = require('kel.io.console')\n"
                         "return console.foreground(require('kel.color').colors.yellow())"),
                  c.escape)
            << c.term;
    }
    if (saved)
        ::setenv("TERM", before.c_str(), 1);
    else
        ::unsetenv("TERM");
}

struct Case {
    const char *expression, *expected;
};

void expectAll(const Case *begin, const Case *end, const char *prelude) {
    zphTestHost t;
    for (const Case *c = begin; c != end; ++c) {
        EXPECT_EQ(t.eval(std::string(prelude) + "\nreturn tostring(" + c->expression + ")"), c->expected)
            << c->expression;
        EXPECT_TRUE(t.host.pendingErrors().empty()) << c->expression << ": " << t.host.pendingErrors().back();
        if (!t.host.pendingErrors().empty())
            return;
    }
}

TEST(KelModules, CallableStringsAndHelpers) {
    const Case cases[] = {
        {"('4000 2')(5)", "2"},
        {"('abc')()", "bc"},
        {"('abc')(0)", "abc"},
        {"('abc')(-1)", "c"},
        {"('abcdef')(1, 3)", "bc"},
        {"('abcdef')(0, -1)", "abcde"},
        {"('abc')[1]", "b"},
        {"('abc')[5]", "nil"},
        {"('abc'):upper() .. ('x'):rep(3)", "ABCxxx"},
        {"('  x y \\t'):trim()", "x y"},
        {"table.concat(('a,b,,c'):split(','), '|')", "a|b||c"},
        {"('\xc3\xa9lan'):toUpper()", "\xc3\x89LAN"},
        {"('\xc3\x89" "COLE'):capitalize()", "\xc3\x89" "cole"},
        {"('hello'):begins('he') and ('hello'):ends('lo') and ('hello'):contains('zz', 'll')", "true"},
        {"('hello'):containsAll('h', 'zz')", "false"},
        {"('a.b.c'):replace('.', '::')", "a::b::c"},
        {"select(2, kel.eqAny(16, 8, 16, 32))", "2"},
        {"kel.eqAny(12, 8, 16, 32)", "false"},
        {"kel.eqAny(nil)", "true"},
        {"kel.eqAny(1)", "false"},
        {"kel.eqAll(3, 3, 3) and not kel.eqAll(3, 3, 4)", "true"},
        {"kel.typeof(require('kel.buffer').new(4)) .. ' ' .. kel.typeof(1)", "kel.buffer.buffer number"},
        {"kel.bestLess({{10, 'a'}, {20, 'b'}, {30, 'c'}}, 25)[2] .. kel.bestGreater({{20, 'b'}, {10, 'a'}}, 9)[2]", "ba"},
        {"util.format(12) .. util.format('/%04X', 255)", "12/00FF"},
        {"util.hexValue('fF')", "255"},
        {"util.hexValue('fg')", "nil"},
        {"util.hexValue('')", "nil"},
        {"#require('kel.errors') .. require('kel.errors')[1] .. '/' .. require('kel.errors')[21]", "21File not found/Unknow Error"},
    };
    expectAll(std::begin(cases), std::end(cases), "local kel = require('kel'); local util = require('kel.text.util')");
}

TEST(KelModules, PathsColoursBuffersAndText) {
    const Case cases[] = {
        {"path.filename('/a/b/c.dsk')", "c.dsk"},
        {"path.filename('')", "nil"},
        {"path.filename('/a/b/')", "nil"},
        {"path.dirName('/a/b/c.dsk')", "/a/b/"},
        {"path.dirName('c.dsk')", "nil"},
        {"path.validate('/a') .. path.validate('/b/')", "/a//b/"},
        {"path.ext('/a/b.c/d.dsk')", "dsk"},
        {"path.ext('/a/b.c/d')", "nil"},
        {"path.replaceExt('/a/b.x.tzx', 'tap') .. ' ' .. path.replaceExt('/a/b', 'tap')", "/a/b.x.tap /a/b.tap"},
        {"#color.names", "141"},
        {"string.format('%d %d %d %d', color.colors.gold():rgb())", "255 215 0 255"},
        {"color.colors.aqua() == color.colors.cyan() and color.colors.transparent().a == 0", "true"},
        {"string.format('%d %d %d', (color.new(0.5, 0, 0) + color.new(0, 1, 0) * 0.5):rgb())", "128 128 0"},
        {"pcall(color.colors.nonsense)", "false"},
        {"(buffer.new(8):append('abc') .. 'de'):toString()", "abcde"},
        {"buffer.new('hello'):copy(1, 4):toString()", "ell"},
        {"select(2, pcall(function() return buffer.new(2):append('abc') end)):match('Overflow!')", "Overflow!"},
        {"select(2, pcall(function() return buffer.new('ab'):copy(2, 1) end)):match('Start > End')", "Start > End"},
        {"#utf.toUTF16('a\xf0\x9f\x98\x80') .. ' ' .. utf.len('a\xf0\x9f\x98\x80')", "6 2"},
        {"utf.fromUTF16(utf.toUTF16('\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80'))", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"},
        {"utf.decode('\xc0\xaf')", "65533"},  // an overlong form
    };
    expectAll(std::begin(cases), std::end(cases),
              "local path = require('kel.io.path'); local color = require('kel.color')\n"
              "local buffer = require('kel.buffer'); local utf = require('kel.utf')");
}

TEST(KelModules, TheConsoleColoursHaveThePaletteValues) {
    const Case cases[] = {
        {"white", "255 255 255"},   {"red", "255 0 0"},        {"orange", "255 165 0"},
        {"lime", "0 255 0"},        {"yellow", "255 255 0"},   {"moccasin", "255 228 181"},
        {"lightCyan", "224 255 255"}, {"paleGreen", "152 251 152"}, {"cyan", "0 255 255"},
        {"darkSeaGreen", "143 188 143"}, {"fireBrick", "178 34 34"}, {"aquamarine", "127 255 212"},
        {"darkViolet", "148 0 211"},
    };
    zphTestHost t;
    for (const Case &c : cases)
        EXPECT_EQ(t.eval(std::string("return string.format('%d %d %d', require('kel.color').colors.") + c.expression +
                         "():rgb())"),
                  c.expected)
            << c.expression;
}

TEST(KelModules, FilesThroughTheFramework) {
    keltest::ScratchDir dir;
    zphTestHost t;
    const std::string prelude = "local file = require('kel.io.file'); local d = '" + dir.path().string() + "/'\n";
    const Case cases[] = {
        {"file.writeLines(d .. 'a.txt', {'one', 'two'})", "true"},
        {"file.appendLines(d .. 'a.txt', {'three'})", "true"},
        {"table.concat(file.readLines(d .. 'a.txt'), ',')", "one,two,three"},
        {"file.copy(d .. 'a.txt', d .. 'b.txt') and file.readAll(d .. 'b.txt')", "one\ntwo\nthree\n"},
        {"file.size(d .. 'b.txt')", "14"},
        {"select(2, file.open(d .. 'missing', 'r'))", "Invalid Path"},
        {"select(3, file.open(d .. 'missing', 'r'))", "19"},
        {"select(2, file.open(d .. 'a.txt', 'x'))", "Invalid Mode"},
        {"select(2, file.remove(d .. 'missing'))", "File not found"},
        {"file.makeDir(d .. 'sub') and select(2, file.makeDir(d .. 'sub'))", "Directory exists"},
        {"select(2, file.removeDir(d .. 'nothing'))", "Directory not exist"},
        {"file.writeLines(d .. 'sub/inner', {}) and file.makeDir(d .. 'sub/deep') and file.isDir(d .. 'sub')", "true"},
        {"(function() local t = {} for _, e in ipairs(file.dir(d .. 'sub')) do t[#t + 1] = e.name .. ':' .. e.type end "
         "return table.concat(t, ' ') end)()",
         "deep:dir inner:file"},
        {"file.removeAll(d .. 'sub') and not file.exist(d .. 'sub')", "true"},
        {"(function() local f = file.open(d .. 'a.txt', 'r'); local seen; f.onRead:add(function(_, s) seen = #s end) "
         "f:read(3); f:close(); return seen end)()",
         "3"},
        {"select(2, (file.open(d .. 'a.txt', 'r')):write('x'))", "File not open for writing"},
        {"(function() local p = ffi.C.ExeDir(); local s = ffi.string(p); ffi.C.Free(p) return file.executable() == s end)()",
         "true"},
        {"file.temp():sub(-1)", "/"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(t.eval(prelude + "return tostring(" + c.expression + ")"), c.expected) << c.expression;
        ASSERT_TRUE(t.host.pendingErrors().empty()) << c.expression << ": " << t.host.pendingErrors().back();
    }
}

TEST(KelModules, ProcessesThroughTheFramework) {
    zphTestHost t;
    EXPECT_EQ(t.eval("local p = require('kel.os.process')\n"
                     "local pid = p.delegate(function() p.exec('sh', '-c', 'exit 5') return 9 end)\n"
                     "local missing = p.delegate(function() return select(3, p.exec('no-such-program-kel')) end)\n"
                     "return p.wait(pid) .. ' ' .. p.wait(missing)"),
              "5 19");
    EXPECT_EQ(t.eval("local p = require('kel.os.process'); return p.which('sh'):match('/sh$')"), "/sh");
}

}  // namespace

namespace {

// Every function of the native layer's header is declared for scripts and
// reachable in the program, under its short name (kelnat_X as X) or, for the
// loop glue, under its own; kel_uv_tcp_handle is C++'s only.
TEST(KelModules, EveryNativeFunctionIsDeclaredAndExported) {
    std::ifstream header(std::string(ZPH_SOURCE_DIR) + "/src/kel/kelNative.h");
    const std::string text {std::istreambuf_iterator<char>(header), std::istreambuf_iterator<char>()};
    const std::regex exported(R"(KEL_EXPORT [^;(]*?\b(kelnat_|kel_)(\w+)\()");
    zphTestHost t;
    ASSERT_EQ(t.eval("require('kel.lib.c'); return 'ok'"), "ok");
    int count = 0;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), exported); m != std::sregex_iterator(); ++m) {
        const std::string prefix = (*m)[1], name = (*m)[2];
        if (prefix + name == "kel_uv_tcp_handle")
            continue;
        const std::string script = prefix == "kelnat_" ? name : prefix + name;
        EXPECT_EQ(t.eval("return tostring(pcall(function() return require('ffi').C." + script + " end))"), "true")
            << script;
        ++count;
    }
    EXPECT_GT(count, 50);
}

TEST(KelModules, WithoutTheProgramsFunctionsTheLibraryIsSought) {
    zphTestHost t;
    EXPECT_EQ(t.eval("local real = require('ffi')\n"
                     "local missing = setmetatable({}, { __index = function(_, k) error('no ' .. k) end })\n"
                     "package.loaded.ffi = setmetatable({ C = missing }, { __index = real })\n"
                     "local ok, err = pcall(require, 'kel.lib.c')\n"
                     "package.loaded.ffi = real\n"
                     "return tostring(ok) .. ' ' .. tostring(err)"),
              "false Cannot load kel");
}

TEST(KelModules, DatabaseThroughTheDeclarations) {
    keltest::ScratchDir dir;
    zphTestHost t;
    EXPECT_EQ(t.eval("local ffi = require('ffi'); local C = require('kel.lib.c')\n"
                     "local db = C.OpenDb('" + dir / "s.db" + "')\n"
                     "assert(C.ExecDb(db, 'create table kv (k text, v);') == nil)\n"
                     "local put = C.CreateQueryDb(db, 'insert into kv values (?, ?);')\n"
                     "C.BindTextDb(put, 1, \"o'clock\"); C.BindNumDb(put, 2, 0.25); C.QueryStepDb(put); C.ResetDb(put)\n"
                     "C.BindTextDb(put, 1, 'none'); C.BindNullDb(put, 2); C.QueryStepDb(put)\n"
                     "C.QueryCloseDb(put)\n"
                     "local q = C.CreateQueryDb(db, 'select k, v from kv order by k;')\n"
                     "local rows = {}\n"
                     "while C.QueryStepDb(q) == 100 do\n"
                     "  rows[#rows + 1] = ffi.string(C.ColumnStringDb(q, 0)) .. '=' .. C.ColumnTypeDb(q, 1)"
                     " .. ':' .. C.ColumnNumDb(q, 1)\n"
                     "end\n"
                     "C.QueryCloseDb(q)\n"
                     "local err = C.ExecDb(db, 'nonsense;'); local bad = err ~= nil; C.FreeMemDb(err)\n"
                     "C.CloseDb(db)\n"
                     "return table.concat(rows, ' ') .. ' ' .. tostring(bad)"),
              "none=5:0 o'clock=2:0.25 true");
}

}  // namespace

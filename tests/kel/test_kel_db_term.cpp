// The SQLite wrapper on a real database file, and the terminal routines on
// a pseudo-terminal.
#include "kel/kelNative.h"
#include "kel_test_support.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

TEST(KelDb, EveryTypeThroughBoundParameters) {
    keltest::ScratchDir dir;
    void *db = kelnat_OpenDb((dir / "test.db").c_str());
    ASSERT_NE(db, nullptr);
    EXPECT_STREQ(kelnat_VersionDb(), sqlite3_libversion());
    ASSERT_EQ(kelnat_ExecDb(db, "create table t (i integer, f real, s text, b blob, n);"), nullptr);

    // A value that would break SQL pasted into the text stays a value.
    const char *hostile = "x'); drop table t; --";
    void *insert = kelnat_CreateQueryDb(db, "insert into t values (?, ?, ?, cast(? as blob), ?);");
    ASSERT_NE(insert, nullptr);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(kelnat_BindNumDb(insert, 1, 42 + row), SQLITE_OK);
        EXPECT_EQ(kelnat_BindNumDb(insert, 2, 2.5), SQLITE_OK);
        EXPECT_EQ(kelnat_BindTextDb(insert, 3, hostile), SQLITE_OK);
        EXPECT_EQ(kelnat_BindTextDb(insert, 4, "bytes"), SQLITE_OK);
        EXPECT_EQ(kelnat_BindNullDb(insert, 5), SQLITE_OK);
        EXPECT_EQ(kelnat_QueryStepDb(insert), SQLITE_DONE);
        EXPECT_EQ(kelnat_ResetDb(insert), SQLITE_OK);
    }
    EXPECT_EQ(kelnat_BindNumDb(insert, 9, 1), SQLITE_RANGE);
    EXPECT_EQ(kelnat_QueryCloseDb(insert), SQLITE_OK);

    void *select = kelnat_CreateQueryDb(db, "select i, f, s, b, n from t where i = ?;");
    ASSERT_NE(select, nullptr);
    kelnat_BindNumDb(select, 1, 43);
    ASSERT_EQ(kelnat_QueryStepDb(select), SQLITE_ROW);
    ASSERT_EQ(kelnat_QueryCountDb(select), 5);
    struct Column {
        const char *name;
        int type;
        const char *text;
        double number;
    };
    const Column columns[] = {
        {"i", DBINTEGER, "43", 43}, {"f", DBFLOAT, "2.5", 2.5}, {"s", DBTEXT, hostile, 0},
        {"b", DBBLOB, "bytes", 0},  {"n", DBNULL, nullptr, 0},
    };
    for (int i = 0; i < 5; ++i) {
        const Column &c = columns[i];
        EXPECT_STREQ(kelnat_ColumnNameDb(select, i), c.name);
        EXPECT_EQ(kelnat_ColumnTypeDb(select, i), c.type) << c.name;
        EXPECT_STREQ(kelnat_ColumnStringDb(select, i), c.text) << c.name;
        if (c.type <= DBFLOAT) {
            EXPECT_EQ(kelnat_ColumnNumDb(select, i), c.number) << c.name;
        }
    }
    EXPECT_EQ(kelnat_ColumnNameDb(select, 5), nullptr);  // past the last column
    EXPECT_EQ(kelnat_ColumnStringDb(select, -1), nullptr);
    EXPECT_EQ(kelnat_QueryStepDb(select), SQLITE_DONE);
    kelnat_QueryCloseDb(select);

    void *count = kelnat_CreateQueryDb(db, "select count(*) from t;");
    ASSERT_EQ(kelnat_QueryStepDb(count), SQLITE_ROW);
    EXPECT_EQ(kelnat_ColumnNumDb(count, 0), 2);
    kelnat_QueryCloseDb(count);

    // Bad statements are refused with a text.
    EXPECT_EQ(kelnat_CreateQueryDb(db, "selec nothing from nowhere;"), nullptr);
    EXPECT_EQ(kelnat_CreateQueryDb(db, "select * from missing;"), nullptr);
    char *error = kelnat_ExecDb(db, "insert into missing values (1);");
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("missing"), std::string::npos) << error;
    kelnat_FreeMemDb(error);
    EXPECT_EQ(kelnat_CloseDb(db), SQLITE_OK);

    EXPECT_EQ(kelnat_OpenDb((dir / "no/such/dir.db").c_str()), nullptr);
}

// Puts fd onto target for the life of the object.
class Redirect {
public:
    Redirect(int fd, int target) : target_(target), saved_(::dup(target)) {
        std::fflush(stdout);
        ::dup2(fd, target);
    }
    ~Redirect() {
        std::fflush(stdout);
        ::dup2(saved_, target_);
        ::close(saved_);
    }

private:
    int target_, saved_;
};

TEST(KelTerminal, RawModeOnAPseudoTerminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before {}, raw {}, after {};
    int notTerminal, enabled;
    {
        int null = ::open("/dev/null", O_RDONLY);
        Redirect in(null, STDIN_FILENO);
        notTerminal = kelnat_EnableRawMode(slave);  // standard input must be a terminal
        ::close(null);
    }
    {
        Redirect in(slave, STDIN_FILENO);
        ::tcgetattr(STDIN_FILENO, &before);
        enabled = kelnat_EnableRawMode(STDIN_FILENO);
        ::tcgetattr(STDIN_FILENO, &raw);
        kelnat_DisableRawMode();
        ::tcgetattr(STDIN_FILENO, &after);
    }
    EXPECT_EQ(notTerminal, -1);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(raw.c_iflag & (BRKINT | ICRNL | INPCK | ISTRIP | IXON), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | IEXTEN | ISIG), 0u);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_NE(before.c_lflag & ECHO, 0u);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(kelnat_IsTTY(slave), 1);
    ::close(master);
    ::close(slave);
}

TEST(KelTerminal, ColumnsOfATerminalOrEighty) {
    int master = -1, slave = -1;
    winsize size {};
    size.ws_col = 132;
    size.ws_row = 40;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    keltest::ScratchDir dir;
    int file = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT, 0644);
    int onTerminal, onFile;
    {
        Redirect out(slave, STDOUT_FILENO);
        onTerminal = kelnat_GetColumns();
    }
    {
        Redirect out(file, STDOUT_FILENO);
        onFile = kelnat_GetColumns();
    }
    EXPECT_EQ(onTerminal, 132);
    EXPECT_EQ(onFile, 80);
    ::close(file);
    ::close(master);
    ::close(slave);
}

}  // namespace

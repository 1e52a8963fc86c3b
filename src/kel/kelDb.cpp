// The thin SQLite wrapper. Scripts pass values as bound parameters, so no
// value is ever pasted into SQL text.
#include "kelNative.h"

#include <sqlite3.h>

namespace {

sqlite3 *asDb(void *db) { return static_cast<sqlite3 *>(db); }
sqlite3_stmt *asQuery(void *q) { return static_cast<sqlite3_stmt *>(q); }

bool validColumn(void *q, int i) { return q && i >= 0 && i < sqlite3_column_count(asQuery(q)); }

}  // namespace

void *kelnat_OpenDb(const char *filename) {
    sqlite3 *db = nullptr;
    if (!filename || sqlite3_open(filename, &db) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

int kelnat_CloseDb(void *db) { return sqlite3_close(asDb(db)); }

char *kelnat_ExecDb(void *db, const char *sql) {
    if (!db || !sql)
        return sqlite3_mprintf("%s", "no database or statement");
    char *error = nullptr;
    if (sqlite3_exec(asDb(db), sql, nullptr, nullptr, &error) != SQLITE_OK && !error)
        error = sqlite3_mprintf("%s", sqlite3_errmsg(asDb(db)));
    return error;
}

void kelnat_FreeMemDb(void *p) { sqlite3_free(p); }

const char *kelnat_VersionDb(void) { return sqlite3_libversion(); }

void *kelnat_CreateQueryDb(void *db, const char *sql) {
    sqlite3_stmt *q = nullptr;
    if (!db || !sql || sqlite3_prepare_v2(asDb(db), sql, -1, &q, nullptr) != SQLITE_OK) {
        sqlite3_finalize(q);
        return nullptr;
    }
    return q;
}

int kelnat_BindTextDb(void *q, int i, const char *text) {
    if (!q)
        return SQLITE_MISUSE;
    if (!text)
        return sqlite3_bind_null(asQuery(q), i);
    return sqlite3_bind_text(asQuery(q), i, text, -1, SQLITE_TRANSIENT);
}

int kelnat_BindNumDb(void *q, int i, double value) {
    return q ? sqlite3_bind_double(asQuery(q), i, value) : SQLITE_MISUSE;
}

int kelnat_BindNullDb(void *q, int i) { return q ? sqlite3_bind_null(asQuery(q), i) : SQLITE_MISUSE; }

int kelnat_ResetDb(void *q) {
    if (!q)
        return SQLITE_MISUSE;
    return sqlite3_reset(asQuery(q));
}

int kelnat_QueryStepDb(void *q) { return q ? sqlite3_step(asQuery(q)) : SQLITE_MISUSE; }

int kelnat_QueryCountDb(void *q) { return q ? sqlite3_column_count(asQuery(q)) : 0; }

const char *kelnat_ColumnNameDb(void *q, int i) {
    return validColumn(q, i) ? sqlite3_column_name(asQuery(q), i) : nullptr;
}

const char *kelnat_ColumnStringDb(void *q, int i) {
    return validColumn(q, i) ? reinterpret_cast<const char *>(sqlite3_column_text(asQuery(q), i)) : nullptr;
}

double kelnat_ColumnNumDb(void *q, int i) { return validColumn(q, i) ? sqlite3_column_double(asQuery(q), i) : 0.0; }

int kelnat_ColumnTypeDb(void *q, int i) { return validColumn(q, i) ? sqlite3_column_type(asQuery(q), i) : DBNULL; }

int kelnat_QueryCloseDb(void *q) { return sqlite3_finalize(asQuery(q)); }

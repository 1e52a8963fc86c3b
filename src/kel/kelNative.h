// Kestrel's native layer: the plain C functions that the framework's
// scripts reach through the FFI (declared in kel.lib.c and kel.lib.libuv).
// Every name carries a prefix (kelnat_ or kel_) so that the program exports
// no generic symbol; the script declarations redirect their short names
// onto these, e.g. int Open(const char*, int, finfo*) __asm__("kelnat_Open").
//
// Error codes index the framework's message list kel.errors:
//   1 file not found, 11 access denied, 12 directory exists, 13 I/O error,
//   14 directory not exist, 17 file already exist, 18 open limit reached,
//   19 invalid path, 21 unknown error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#define KEL_EXPORT extern "C" __attribute__((visibility("default"), used))

enum kelError {
    kelFileNotFound = 1,
    kelAccessDenied = 11,
    kelDirectoryExists = 12,
    kelIOError = 13,
    kelDirectoryNotExist = 14,
    kelFileExists = 17,
    kelOpenLimit = 18,
    kelInvalidPath = 19,
    kelUnknownError = 21,
};

// Open's mode bits.
enum { kelModeRead = 1, kelModeWrite = 2, kelModeAppend = 4 };

extern "C" {

struct kelFinfo {
    int32_t size;  // the file size, truncated to 32 bits
    int32_t type;  // 1 directory, 0 anything else
};

struct kelDentry {
    int32_t type;      // 1 directory, 0 other, -1 unknown
    const char *name;  // valid until the next read of that directory
};

// The SQLite column types as ColumnTypeDb gives them.
enum kelDbType { DBINTEGER = 1, DBFLOAT = 2, DBTEXT = 3, DBBLOB = 4, DBNULL = 5 };

}  // extern "C"

// Files and directories.
KEL_EXPORT int kelnat_Init(void);
KEL_EXPORT const char *kelnat_Env(const char *name);
KEL_EXPORT void *kelnat_Alloc(size_t n);
KEL_EXPORT void kelnat_Free(void *p);
KEL_EXPORT int kelnat_Open(const char *path, int mode, kelFinfo *info);
KEL_EXPORT int kelnat_Close(int fd);
KEL_EXPORT ssize_t kelnat_Read(int fd, void *buffer, size_t n);
KEL_EXPORT ssize_t kelnat_Write(int fd, const void *buffer, size_t n);
KEL_EXPORT int kelnat_IsTTY(int fd);
KEL_EXPORT size_t kelnat_Strlen(const char *text);
KEL_EXPORT void *kelnat_OpenDir(const char *path);
KEL_EXPORT int kelnat_ReadDir(void *dir, kelDentry *entry);
KEL_EXPORT int kelnat_CloseDir(void *dir);
KEL_EXPORT int kelnat_MakeDir(const char *path);
KEL_EXPORT int kelnat_FileInformation(const char *path, kelFinfo *info);
KEL_EXPORT const char *kelnat_TempDir(void);
KEL_EXPORT char *kelnat_WorkingDir(void);
KEL_EXPORT char *kelnat_ExeDir(void);
KEL_EXPORT const char *kelnat_OsVersion(void);
KEL_EXPORT int kelnat_Remove(const char *path);
KEL_EXPORT int kelnat_RemoveDir(const char *path);
KEL_EXPORT double kelnat_Time(void);

// Processes.
KEL_EXPORT int kelnat_Exec(const char *path, ...);
KEL_EXPORT int kelnat_Fork(void);
KEL_EXPORT int kelnat_Pipe(int fds[2]);
KEL_EXPORT int kelnat_Dup(int fd, int fd2);
KEL_EXPORT void kelnat_Exit(int status);
KEL_EXPORT int kelnat_Wait(int pid);

// A blocking stream connection: fds[0] for reading, fds[1] for writing.
KEL_EXPORT int kelnat_Socket(const char *host, const char *port, int fds[2]);

// Terminal raw mode and width.
KEL_EXPORT int kelnat_EnableRawMode(int fd);
KEL_EXPORT void kelnat_DisableRawMode(void);
KEL_EXPORT int kelnat_GetColumns(void);

// SQLite. Values reach statements only through the Bind functions, never
// through the SQL text.
KEL_EXPORT void *kelnat_OpenDb(const char *filename);
KEL_EXPORT int kelnat_CloseDb(void *db);
KEL_EXPORT char *kelnat_ExecDb(void *db, const char *sql);
KEL_EXPORT void kelnat_FreeMemDb(void *p);
KEL_EXPORT const char *kelnat_VersionDb(void);
KEL_EXPORT void *kelnat_CreateQueryDb(void *db, const char *sql);
KEL_EXPORT int kelnat_BindTextDb(void *q, int i, const char *text);
KEL_EXPORT int kelnat_BindNumDb(void *q, int i, double value);
KEL_EXPORT int kelnat_BindNullDb(void *q, int i);
KEL_EXPORT int kelnat_ResetDb(void *q);
KEL_EXPORT int kelnat_QueryStepDb(void *q);
KEL_EXPORT int kelnat_QueryCountDb(void *q);
KEL_EXPORT const char *kelnat_ColumnNameDb(void *q, int i);
KEL_EXPORT const char *kelnat_ColumnStringDb(void *q, int i);
KEL_EXPORT double kelnat_ColumnNumDb(void *q, int i);
KEL_EXPORT int kelnat_ColumnTypeDb(void *q, int i);
KEL_EXPORT int kelnat_QueryCloseDb(void *q);

// The event loop (libuv's default loop). Handles are opaque; every handle
// made here is freed by kel_streamClose once libuv has closed it, after the
// close callback. Callbacks given by scripts must stay alive until the
// handle's close callback has run.
extern "C" {
typedef void (*kelTimerCb)(void *timer);
typedef void (*kelConnectCb)(int status);
typedef void (*kelReadCb)(void *stream, ssize_t count, const char *bytes);
typedef void (*kelWriteCb)(void *stream, int status);
typedef void (*kelCloseCb)(void *handle);
typedef void (*kelListenCb)(void *client, int status);
}

KEL_EXPORT void *kel_uv_new_fs(void);
KEL_EXPORT void kel_uv_free_fs(void *req);
KEL_EXPORT int64_t kel_uv_fs_result(void *req);
KEL_EXPORT void *kel_newTimer(void);
KEL_EXPORT int kel_timerStart(void *timer, uint64_t timeout, uint64_t repeat, kelTimerCb cb);
KEL_EXPORT int kel_timerStop(void *timer);
KEL_EXPORT void *kel_newSocket(const char *ip, int port, kelConnectCb cb);
KEL_EXPORT int kel_initStream(void *handle, kelReadCb cb);
KEL_EXPORT void *kel_uvWrite(void *stream, const char *data, size_t n, kelWriteCb cb);
KEL_EXPORT void kel_streamClose(void *handle, kelCloseCb cb);
KEL_EXPORT void *kel_listen(const char *ip, int port, kelListenCb cb);
KEL_EXPORT int kel_run(void);
KEL_EXPORT int kel_runOnce(void);
KEL_EXPORT void *kel_uv_tcp_handle(void *req);

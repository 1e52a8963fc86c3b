-- The native layer, declared for the FFI. The functions come from the
-- program itself when it exports them; otherwise from a shared library
-- "kel" found on the native search path. Each short name is redirected to
-- the prefixed symbol the native layer exports.
local ffi = require 'ffi'

ffi.cdef [[
typedef struct { int32_t size; int32_t type; } finfo;
typedef struct { int32_t type; const char *name; } dentry;
typedef enum { DBINTEGER = 1, DBFLOAT = 2, DBTEXT = 3, DBBLOB = 4, DBNULL = 5 } dbType;

int Init(void) __asm__("kelnat_Init");
const char *Env(const char *name) __asm__("kelnat_Env");
void *Alloc(size_t n) __asm__("kelnat_Alloc");
void Free(void *p) __asm__("kelnat_Free");
int Open(const char *path, int mode, finfo *info) __asm__("kelnat_Open");
int Close(int fd) __asm__("kelnat_Close");
ssize_t Read(int fd, void *buffer, size_t n) __asm__("kelnat_Read");
ssize_t Write(int fd, const void *buffer, size_t n) __asm__("kelnat_Write");
int IsTTY(int fd) __asm__("kelnat_IsTTY");
size_t Strlen(const char *text) __asm__("kelnat_Strlen");
void *OpenDir(const char *path) __asm__("kelnat_OpenDir");
int ReadDir(void *dir, dentry *entry) __asm__("kelnat_ReadDir");
int CloseDir(void *dir) __asm__("kelnat_CloseDir");
int MakeDir(const char *path) __asm__("kelnat_MakeDir");
int FileInformation(const char *path, finfo *info) __asm__("kelnat_FileInformation");
const char *TempDir(void) __asm__("kelnat_TempDir");
char *WorkingDir(void) __asm__("kelnat_WorkingDir");
char *ExeDir(void) __asm__("kelnat_ExeDir");
const char *OsVersion(void) __asm__("kelnat_OsVersion");
int Remove(const char *path) __asm__("kelnat_Remove");
int RemoveDir(const char *path) __asm__("kelnat_RemoveDir");
double Time(void) __asm__("kelnat_Time");

int Exec(const char *path, ...) __asm__("kelnat_Exec");
int Fork(void) __asm__("kelnat_Fork");
int Pipe(int fds[2]) __asm__("kelnat_Pipe");
int Dup(int fd, int fd2) __asm__("kelnat_Dup");
void Exit(int status) __asm__("kelnat_Exit");
int Wait(int pid) __asm__("kelnat_Wait");

int Socket(const char *host, const char *port, int fds[2]) __asm__("kelnat_Socket");

int EnableRawMode(int fd) __asm__("kelnat_EnableRawMode");
void DisableRawMode(void) __asm__("kelnat_DisableRawMode");
int GetColumns(void) __asm__("kelnat_GetColumns");

void *OpenDb(const char *filename) __asm__("kelnat_OpenDb");
int CloseDb(void *db) __asm__("kelnat_CloseDb");
char *ExecDb(void *db, const char *sql) __asm__("kelnat_ExecDb");
void FreeMemDb(void *p) __asm__("kelnat_FreeMemDb");
const char *VersionDb(void) __asm__("kelnat_VersionDb");
void *CreateQueryDb(void *db, const char *sql) __asm__("kelnat_CreateQueryDb");
int BindTextDb(void *q, int i, const char *text) __asm__("kelnat_BindTextDb");
int BindNumDb(void *q, int i, double value) __asm__("kelnat_BindNumDb");
int BindNullDb(void *q, int i) __asm__("kelnat_BindNullDb");
int ResetDb(void *q) __asm__("kelnat_ResetDb");
int QueryStepDb(void *q) __asm__("kelnat_QueryStepDb");
int QueryCountDb(void *q) __asm__("kelnat_QueryCountDb");
const char *ColumnNameDb(void *q, int i) __asm__("kelnat_ColumnNameDb");
const char *ColumnStringDb(void *q, int i) __asm__("kelnat_ColumnStringDb");
double ColumnNumDb(void *q, int i) __asm__("kelnat_ColumnNumDb");
int ColumnTypeDb(void *q, int i) __asm__("kelnat_ColumnTypeDb");
int QueryCloseDb(void *q) __asm__("kelnat_QueryCloseDb");
]]

local name = 'kel'
local lib
if pcall(function() return ffi.C.Exec end) then
    lib = ffi.C
else
    local path = package.searchpath and package.searchpath(name, package.cpath)
    local ok, loaded = false, nil
    if path then ok, loaded = pcall(ffi.load, path) end
    if not ok then error('Cannot load ' .. name, 2) end
    lib = loaded
end

require 'kel.lib.libuv'
require 'kel.lib.libz'
lib.Init()

return lib

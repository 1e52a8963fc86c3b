// Processes, the blocking socket and the terminal's raw mode.
#include "kelNative.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The program path, up to 255 arguments and the closing NULL.
constexpr int execMaxArguments = 255;

termios savedTermios;
bool rawMode = false;
bool atExitRegistered = false;

void disableAtExit() { kelnat_DisableRawMode(); }

}  // namespace

int kelnat_Exec(const char *path, ...) {
    if (!path)
        return -kelInvalidPath;
    char *argv[execMaxArguments + 2];
    int argc = 0;
    argv[argc++] = const_cast<char *>(path);
    va_list args;
    va_start(args, path);
    while (argc <= execMaxArguments) {
        char *arg = va_arg(args, char *);
        if (!arg)
            break;
        argv[argc++] = arg;
    }
    va_end(args);
    argv[argc] = nullptr;
    ::execv(path, argv);
    switch (errno) {
    case ENOENT: return -kelInvalidPath;
    case EACCES:
    case EPERM: return -kelAccessDenied;
    default: return -kelUnknownError;
    }
}

int kelnat_Fork(void) { return ::fork(); }

int kelnat_Pipe(int fds[2]) { return ::pipe(fds); }

int kelnat_Dup(int fd, int fd2) { return ::dup2(fd, fd2); }

void kelnat_Exit(int status) { ::_exit(status); }

int kelnat_Wait(int pid) {
    int status = 0;
    pid_t done;
    do
        done = ::waitpid(pid, &status, 0);
    while (done < 0 && errno == EINTR);
    if (done < 0)
        return -1;
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

int kelnat_Socket(const char *host, const char *port, int fds[2]) {
    if (!host || !port || !fds)
        return -1;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host, port, &hints, &found) != 0 || !found)
        return -1;
    int s = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    int result = -1;
    if (s >= 0 && ::connect(s, found->ai_addr, found->ai_addrlen) == 0) {
        int second = ::fcntl(s, F_DUPFD_CLOEXEC, 0);
        if (second >= 0) {
            fds[0] = s;
            fds[1] = second;
            result = 0;
        }
    }
    if (result != 0 && s >= 0)
        ::close(s);
    ::freeaddrinfo(found);
    return result;
}

int kelnat_EnableRawMode(int fd) {
    if (!::isatty(STDIN_FILENO))
        return -1;
    if (!atExitRegistered) {
        std::atexit(disableAtExit);
        atExitRegistered = true;
    }
    if (::tcgetattr(fd, &savedTermios) == -1)
        return -1;
    termios raw = savedTermios;
    raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~OPOST;
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSADRAIN, &raw) < 0)
        return -1;
    rawMode = true;
    return 0;
}

void kelnat_DisableRawMode(void) {
    if (rawMode && ::tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTermios) != -1)
        rawMode = false;
}

int kelnat_GetColumns(void) {
    winsize ws {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == -1 || ws.ws_col == 0)
        return 80;
    return ws.ws_col;
}

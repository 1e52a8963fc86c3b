/*
 * Turns a package folder into a tree of nodes and back. Reading first clears up after interrupted
 * saves, then walks the folder without loading file bytes, and lastly rebase gives each file node
 * its origin path. That origin drives the save: writeTree links a node that has one and writes out
 * a node that holds new bytes. The finished tree is swapped in by rename, and rebase runs again so
 * that the origins point into the package just written. Nothing here locks, so callers must not
 * change a tree during a save.
 */
#include "zphFileWrapper.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The function-local static is built on first use, so a hook can be set however early in the
// program.
std::function<bool(const char *)> &writeHook() {
    static std::function<bool(const char *)> hook;
    return hook;
}

// With no hook set each step is allowed.
bool hookAllows(const char *step) { return !writeHook() || writeHook()(step); }

void setError(std::string *error, const std::string &message) {
    if (error) *error = message;
}

// Reads errno, so it has to run before a clean-up call such as close can overwrite it.
std::string systemError(const std::string &what, const std::string &path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Flushes a file or folder to the disk.
bool syncPath(const std::string &path, bool directory) {
    // O_DIRECTORY makes the open fail if the path is not a folder.
    const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool writeFile(const std::string &path, const std::vector<uint8_t> &data, std::string *error) {
    // O_EXCL refuses a name that exists already, so this can never truncate a file whose data is
    // shared with the old package through a hard link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        setError(error, systemError("cannot create", path));
        return false;
    }
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from what was done; a signal
    // before any byte was written just means another try.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            setError(error, systemError("cannot write", path));
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    // The data must be on the disk before the later rename, or a crash could leave the new package
    // in place with empty or short files.
    if (::fsync(fd) != 0) {
        setError(error, systemError("cannot flush", path));
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        setError(error, systemError("cannot close", path));
        return false;
    }
    return true;
}

// Fills the existing folder dir with the node's children, depth first. It stops at the first
// failure and leaves the partial tree for write to remove. top is true only for the package's own
// level.
bool writeTree(const zphFileWrapper &node, const std::string &dir, bool top, std::string *error) {
    for (const auto &[name, child] : node.fileWrappers()) {
        const std::string target = dir + "/" + name;
        if (child->isDirectory()) {
            if (::mkdir(target.c_str(), 0755) != 0) {
                setError(error, systemError("cannot create", target));
                return false;
            }
            if (!writeTree(*child, target, false, error)) return false;
            continue;
        }
        if (child->isSymbolicLink()) {
            if (!hookAllows("file") || ::symlink(child->linkTarget().c_str(), target.c_str()) != 0) {
                setError(error, systemError("cannot make the link", target));
                return false;
            }
            continue;
        }
        if (child->isSpecialFile()) {
            // A FIFO, socket or device: the same one, linked; it has no
            // contents to copy. A FIFO that cannot be linked (a package
            // saved to another disk) is made again.
            if (!hookAllows("link")) {
                setError(error, "cannot link " + target);
                return false;
            }
            if (::link(child->origin().c_str(), target.c_str()) == 0) continue;
            struct stat st {};
            // Only a FIFO can be made anew; for a socket or device a failed link ends the save.
            const bool fifo = ::lstat(child->origin().c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
            const mode_t mode = st.st_mode & 07777;
            // mkfifo's mode is cut down by the umask, so chmod sets the original permission bits
            // exactly.
            if (fifo && ::mkfifo(target.c_str(), mode) == 0 && ::chmod(target.c_str(), mode) == 0) continue;
            setError(error, systemError("cannot keep the special file", child->origin()));
            return false;
        }
        if (!child->origin().empty()) {
            // Unchanged since it was read: the same file, linked.
            if (!hookAllows("link")) {
                setError(error, "cannot link " + target);
                return false;
            }
            // A failed link, as across two disks, is no error here: control falls through and the
            // bytes are copied from the origin instead.
            if (::link(child->origin().c_str(), target.c_str()) == 0) continue;
        }
        // The step is called "machine" only at the top level; a file of that name in a subfolder
        // counts as "file".
        if (!hookAllows(top && name == "machine" ? "machine" : "file")) {
            setError(error, "cannot write " + target);
            return false;
        }
        // The default limit of 512 MiB applies here, so a larger file that could not be linked
        // makes the save fail rather than be left out.
        const auto bytes = child->regularFileContents();
        if (!bytes) {
            setError(error, "cannot read " + child->origin());
            return false;
        }
        if (!writeFile(target, *bytes, error)) return false;
    }
    // Flushed after its entries are made, so that their names reach the disk too; subfolders have
    // already flushed themselves.
    if (!syncPath(dir, true)) {
        setError(error, systemError("cannot flush", dir));
        return false;
    }
    return true;
}

struct Names {
    std::string parent, name;
};

// Splits a path into folder and last name, ignoring a trailing slash: "a/b/" gives "a" and "b",
// and a bare "b" gives "." and "b". The parent is never empty, so siblings can be named by joining
// with "/".
Names split(const std::string &path) {
    fs::path p = fs::path(path).lexically_normal();
    if (!p.has_filename()) p = p.parent_path();
    const fs::path parent = p.parent_path();
    return {parent.empty() ? std::string(".") : parent.string(), p.filename().string()};
}

}  // namespace

std::shared_ptr<zphFileWrapper> zphFileWrapper::directory() {
    auto node = std::make_shared<zphFileWrapper>();
    node->kind_ = Kind::Directory;
    return node;
}

std::shared_ptr<zphFileWrapper> zphFileWrapper::symbolicLink(std::string target) {
    auto node = std::make_shared<zphFileWrapper>();
    node->kind_ = Kind::Link;
    node->linkTarget_ = std::move(target);
    return node;
}

// budget and unread are shared by the whole recursion: the entry limit counts the full tree, not
// one folder, and a problem at any depth reaches the caller.
std::shared_ptr<zphFileWrapper> zphFileWrapper::readTree(const std::string &dir, int depth, size_t &budget,
                                                         std::string &unread) {
    auto node = directory();
    // Only the first reason is kept; later ones often follow from it.
    auto stop = [&](const std::string &why) {
        if (unread.empty()) unread = why;
    };
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (budget == 0) {
            stop("it holds more than " + std::to_string(kMaxEntries) + " entries");
            return node;
        }
        --budget;
        const std::string name = it->path().filename().string();
        const std::string path = dir + "/" + name;
        // symlink_status looks at the entry itself, so a link to a folder is kept as a link and
        // cannot lead the walk outside or in circles.
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_directory(status)) {
            // The package folder is depth 0, so 64 nested folders below it are read and a 65th is
            // not. Its siblings still are.
            if (depth >= kMaxDepth) {
                stop(path + " lies more than " + std::to_string(kMaxDepth) + " folders deep");
                continue;
            }
            node->addFileWrapper(name, readTree(path, depth + 1, budget, unread));
        } else if (fs::is_symlink(status)) {
            const fs::path target = fs::read_symlink(path, ec);
            if (ec) break;
            node->addFileWrapper(name, symbolicLink(target.string()));
        } else {
            // The empty bytes are a placeholder: read calls rebase afterwards, which drops them
            // and sets the origin. Without that step the file would be saved empty.
            auto file = zphFileWrapper::file({});
            if (!fs::is_regular_file(status)) file->kind_ = Kind::Special;
            node->addFileWrapper(name, file);
        }
    }
    if (ec) stop("cannot read " + dir + ": " + ec.message());
    return node;
}

std::shared_ptr<zphFileWrapper> zphFileWrapper::file(std::vector<uint8_t> data) {
    auto node = std::make_shared<zphFileWrapper>();
    node->contents = std::move(data);
    return node;
}

std::shared_ptr<zphFileWrapper> zphFileWrapper::child(const std::string &name) const {
    const auto it = children.find(name);
    return it == children.end() ? nullptr : it->second;
}

void zphFileWrapper::addFileWrapper(const std::string &name, std::shared_ptr<zphFileWrapper> wrapper) {
    children[name] = std::move(wrapper);
}

void zphFileWrapper::removeFileWrapper(const std::string &name) { children.erase(name); }

// Puts a new node in place of the old one instead of editing it. The new node has no origin, so
// the next save writes its bytes rather than linking the old file.
void zphFileWrapper::updateContents(std::vector<uint8_t> data, const std::string &name) {
    removeFileWrapper(name);
    addFileWrapper(name, file(std::move(data)));
}

std::optional<std::vector<uint8_t>> zphFileWrapper::regularFileContents(size_t maxBytes) const {
    // Special files stop here too; opening a FIFO to read could block until a writer appears.
    if (!isRegularFile()) return std::nullopt;
    if (contents) return contents->size() <= maxBytes ? contents : std::nullopt;
    std::ifstream in(origin_, std::ios::binary);
    if (!in) return std::nullopt;
    // The size is checked before the buffer is allocated, so a file over the limit costs no
    // memory. A failed tellg gives -1 and is refused as well.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || uint64_t(size) > maxBytes) return std::nullopt;
    in.seekg(0);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char *>(data.data()), size)) return std::nullopt;
    return data;
}

// Points each file node below this one at its place under path and frees its bytes. It must run
// only once those files exist there, since later reads and links depend on them. Folders and links
// carry no origin.
void zphFileWrapper::rebase(const std::string &path) {
    for (auto &[name, child] : children) {
        const std::string target = path + "/" + name;
        if (child->isDirectory()) {
            child->rebase(target);
        } else if (!child->isSymbolicLink()) {
            child->origin_ = target;
            child->contents.reset();
        }
    }
}

void zphFileWrapper::setWriteHook(std::function<bool(const char *)> hook) { writeHook() = std::move(hook); }

void zphFileWrapper::recover(const std::string &path) {
    const Names names = split(path);
    std::error_code ec;
    const fs::path package(path);
    const fs::path old = fs::path(names.parent) / ("." + names.name + ".old");
    // With the package missing, the crash came between the two renames and the old folder goes
    // back. With both present the new package was already in place, so the old one is dropped.
    if (fs::exists(fs::symlink_status(old, ec))) {
        if (!fs::exists(fs::symlink_status(package, ec))) fs::rename(old, package, ec);
        else fs::remove_all(old, ec);
    }
    // A save's folder is ".NAME.tmp-PID-XXXXXX": it is left over only when
    // the process that made it has gone (another program, or this one, may
    // be saving the same package now). Folders without a number come from
    // older versions and are always left over.
    const std::string prefix = "." + names.name + ".tmp-";
    for (fs::directory_iterator it(names.parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry.size() < prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = entry.substr(prefix.size());
        // For "1234-AbCdEf", 11 characters long, the dash is at index 4 and the owner is "1234".
        if (rest.size() > 7 && rest[rest.size() - 7] == '-') {
            const std::string owner = rest.substr(0, rest.size() - 7);
            // Nine digits at most keep the number within a 32-bit pid_t.
            if (owner.empty() || owner.find_first_not_of("0123456789") != std::string::npos || owner.size() > 9)
                continue;
            const pid_t pid = static_cast<pid_t>(std::stol(owner));
            // Signal 0 sends nothing and only tests whether the process exists. Only ESRCH proves
            // that it has gone; a refusal such as EPERM means it is alive under another user, so
            // the folder stays.
            if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        } else if (rest.size() != 6) {
            continue;
        }
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

std::shared_ptr<zphFileWrapper> zphFileWrapper::read(const std::string &path, std::string *error) {
    // Comes before the folder check, because after a crash the package may exist only under its
    // ".old" name.
    recover(path);
    std::error_code ec;
    // A path that is itself a symbolic link is refused, even if it leads to a folder.
    if (!fs::is_directory(fs::symlink_status(path, ec))) {
        setError(error, "not a package folder: " + path);
        return nullptr;
    }
    size_t budget = kMaxEntries;
    std::string unread;
    auto root = readTree(path, 0, budget, unread);
    root->unread_ = std::move(unread);
    root->rebase(path);
    return root;
}

bool zphFileWrapper::write(zphFileWrapper &root, const std::string &path, std::string *error) {
    const Names names = split(path);
    const std::string package = names.parent + "/" + names.name;
    if (!root.unread_.empty()) {
        setError(error, "the package " + package + " was not read whole (" + root.unread_ +
                            "): it is not saved, so that nothing in it is lost");
        return false;
    }
    // Built beside the package, since rename cannot cross file systems.
    std::string tmpl = names.parent + "/." + names.name + ".tmp-" + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        setError(error, systemError("cannot create a folder in", names.parent));
        return false;
    }
    const std::string temp = tmpl;
    std::error_code ec;
    // Removing the unfinished folder only drops extra names of linked files; their data stays with
    // the old package.
    auto fail = [&] {
        std::error_code ignored;
        fs::remove_all(temp, ignored);
        return false;
    };
    // mkdtemp makes the folder private to its owner (0700), so it is opened to the usual 0755.
    if (::chmod(temp.c_str(), 0755) != 0 || !writeTree(root, temp, true, error)) return fail();
    if (!hookAllows("swap")) {
        setError(error, "cannot replace " + package);
        return fail();
    }
    // An exchange needs both names to exist, so a first save takes the plain rename below.
    if (fs::exists(fs::symlink_status(package, ec))) {
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, package.c_str(), RENAME_EXCHANGE) == 0) {
            fs::remove_all(temp, ec);  // now the old package
        } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            const std::string old = names.parent + "/." + names.name + ".old";
            // A rename onto a folder that is not empty fails, so a leftover must go first.
            fs::remove_all(old, ec);
            if (::rename(package.c_str(), old.c_str()) != 0) {
                setError(error, systemError("cannot replace", package));
                return fail();
            }
            // The package name is absent between these two renames. If the second fails, the old
            // folder is moved back before the error is returned.
            if (::rename(temp.c_str(), package.c_str()) != 0) {
                setError(error, systemError("cannot replace", package));
                ::rename(old.c_str(), package.c_str());
                return fail();
            }
            fs::remove_all(old, ec);
        } else {
            setError(error, systemError("cannot replace", package));
            return fail();
        }
    } else if (::rename(temp.c_str(), package.c_str()) != 0) {
        setError(error, systemError("cannot create", package));
        return fail();
    }
    // Flushes the rename itself. The result is not checked, since the new package is in place by
    // now.
    syncPath(names.parent, true);
    // The old files' paths may be gone, so the nodes must move to the new ones before the next
    // save.
    root.rebase(package);
    return true;
}

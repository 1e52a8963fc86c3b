// A package on disk as a tree in memory: a folder node holds children by
// file name, a file node holds its bytes, or only the path of the file it
// was read from when it has not changed since (its bytes are then read
// again only if they are asked for, and a save links that file instead of
// writing it again). Entries the program does not use are kept as they are:
// a symbolic link as a link to the same target (never followed), a FIFO,
// socket or device file hard-linked into the new package.
//
//   auto package = zphFileWrapper::read("/home/u/48k.zphmachine", &error);
//   package->updateContents(bytes, "machine");
//   zphFileWrapper::write(*package, "/home/u/48k.zphmachine", &error);
//
// Writing is atomic: the new package is built as a hidden sibling folder
// ".NAME.tmp-PID-XXXXXX" (each new file flushed to the disk, unchanged files
// hard-linked from the old package), then swapped with the old one in one
// rename (renameat2 RENAME_EXCHANGE; where that is missing the old folder is
// first renamed to ".NAME.old"), and the old tree is removed. A crash, a kill
// or a full disk at any moment leaves the old package or the new one; read
// first repairs what such an interruption leaves behind.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class zphFileWrapper {
public:
    static std::shared_ptr<zphFileWrapper> directory();
    static std::shared_ptr<zphFileWrapper> file(std::vector<uint8_t> contents);
    // A symbolic link to `target`.
    static std::shared_ptr<zphFileWrapper> symbolicLink(std::string target);

    bool isDirectory() const { return kind_ == Kind::Directory; }
    bool isRegularFile() const { return kind_ == Kind::Regular; }
    bool isSymbolicLink() const { return kind_ == Kind::Link; }
    // A FIFO, socket or device file read from a package.
    bool isSpecialFile() const { return kind_ == Kind::Special; }
    const std::string &linkTarget() const { return linkTarget_; }

    // A folder's children by file name.
    const std::map<std::string, std::shared_ptr<zphFileWrapper>> &fileWrappers() const { return children; }
    std::shared_ptr<zphFileWrapper> child(const std::string &name) const;
    void addFileWrapper(const std::string &name, std::shared_ptr<zphFileWrapper> wrapper);
    void removeFileWrapper(const std::string &name);
    // Replaces (or adds) the regular file `name` with these bytes.
    void updateContents(std::vector<uint8_t> data, const std::string &name);

    // A file's bytes: kept, or read from the file it came from (nothing when
    // that fails or passes maxBytes).
    std::optional<std::vector<uint8_t>> regularFileContents(size_t maxBytes = size_t{512} << 20) const;
    // The file this node was read from and has not changed since; empty for
    // new contents.
    const std::string &origin() const { return origin_; }

    // Reads the package folder at `path` (after repairing an interrupted
    // save), every entry in it. Nothing, with a message, when it is not a
    // readable folder. A package that cannot be read whole (deeper than
    // kMaxDepth folders, more than kMaxEntries entries, a folder that cannot
    // be listed) is read as far as it goes and says why in unreadReason().
    static std::shared_ptr<zphFileWrapper> read(const std::string &path, std::string *error = nullptr);
    static constexpr int kMaxDepth = 64;
    static constexpr size_t kMaxEntries = 100000;
    // Why the tree read is not the whole package; empty when it is.
    const std::string &unreadReason() const { return unread_; }
    // Writes the tree as the package folder `path` atomically; every file
    // node then refers to its file in the new package. False, with a
    // message, and the old package untouched, when anything fails; a tree
    // that was not read whole is never written, so that what it left out is
    // not lost.
    static bool write(zphFileWrapper &root, const std::string &path, std::string *error = nullptr);
    // Puts back what an interrupted write left: the old package when only
    // ".NAME.old" remains, and removes the ".NAME.tmp-*" folders of saves
    // whose process has gone (a save running now, here or in another
    // program, keeps its folder).
    static void recover(const std::string &path);

    // Tests: called at every step of a write with the step's name
    // ("machine", "link", "file", "swap"); false makes that step fail.
    static void setWriteHook(std::function<bool(const char *step)> hook);

private:
    enum class Kind { Regular, Directory, Link, Special };
    Kind kind_ = Kind::Regular;
    std::map<std::string, std::shared_ptr<zphFileWrapper>> children;
    std::optional<std::vector<uint8_t>> contents;
    std::string origin_;
    std::string linkTarget_;
    std::string unread_;

    static std::shared_ptr<zphFileWrapper> readTree(const std::string &dir, int depth, size_t &budget,
                                                    std::string &unread);

    void rebase(const std::string &path);
};

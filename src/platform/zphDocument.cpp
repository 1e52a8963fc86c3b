/*
 * Loads and saves documents as file wrappers and keeps a registry of the open ones, keyed by
 * canonical path. openDocument returns the registered document if there is one; otherwise it makes
 * one through the factory, reads it and registers it. The registry holds weak pointers, so it
 * keeps no document alive, and saving to a new path, closing or destroying a document updates it.
 */
#include "zphDocument.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

zphDocument::~zphDocument() {
    // By now the weak pointers to this document have expired, so removeDocument drops its entry as
    // a dead one.
    if (!closed) zphDocumentController::shared().removeDocument(this);
}

bool zphDocument::saveDocument(std::string *error) {
    if (fileURL_.empty()) {
        if (error) *error = "the document has no file";
        return false;
    }
    return saveToURL(fileURL_, error);
}

bool zphDocument::saveToURL(const std::string &path, std::string *error) {
    auto &controller = zphDocumentController::shared();
    const auto other = controller.documentForURL(path);
    // Saving over a file that another open document holds is refused, since both would claim the
    // same key.
    if (other && other.get() != this) {
        if (error) *error = "Document already open.";
        return false;
    }
    const auto wrapper = fileWrapperOfType(error);
    // A failure up to here leaves the path, the registry entry and the change count untouched.
    if (!wrapper || !zphFileWrapper::write(*wrapper, path, error)) return false;
    // A first save or a save under another name moves the registry entry to the new path. A closed
    // document takes the new path but is not registered again.
    if (controller.canonicalPath(path) != controller.canonicalPath(fileURL_)) {
        if (!fileURL_.empty() && !closed) controller.removeDocument(this);
        fileURL_ = controller.canonicalPath(path);
        // shared_from_this requires that a shared_ptr already owns the document.
        if (!closed) controller.addDocument(shared_from_this(), fileURL_);
    }
    changeCount = 0;
    return true;
}

bool zphDocument::readFromURL(const std::string &path, std::string *error) {
    auto wrapper = zphFileWrapper::read(path, error);
    if (!wrapper || !readFromFileWrapper(wrapper, error)) return false;
    // The path is taken over after the contents were read, so a failed read leaves the old one.
    // Registering is left to the caller.
    fileURL_ = zphDocumentController::canonicalPath(path);
    return true;
}

void zphDocument::close() {
    if (closed) return;
    // Set first, so that a second close and the destructor both skip the registry.
    closed = true;
    zphDocumentController::shared().removeDocument(this);
}

zphDocumentController &zphDocumentController::shared() {
    static zphDocumentController controller;
    return controller;
}

std::string zphDocumentController::typeForContentsOfURL(const std::string &path) const {
    std::string ext = fs::path(path).lexically_normal().extension().string();
    // A trailing slash leaves the file name empty, so the extension is taken from the parent path.
    if (ext.empty()) ext = fs::path(path).parent_path().extension().string();  // "x.zphmachine/"
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".zphmachine" ? "com.tallowCove.zphMachine" : std::string();
}

std::string zphDocumentController::canonicalPath(const std::string &path) {
    if (path.empty()) return {};
    std::error_code ec;
    // Resolves links and dots, and accepts a path whose last parts do not exist yet, as when
    // saving a new file. Different spellings of one path thus share one key.
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) p = fs::absolute(path).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::shared_ptr<zphDocument> zphDocumentController::documentForURL(const std::string &path) const {
    const auto it = documents.find(canonicalPath(path));
    // An entry whose document has died locks to null, the same answer as no entry.
    return it == documents.end() ? nullptr : it->second.lock();
}

void zphDocumentController::addDocument(const std::shared_ptr<zphDocument> &document, const std::string &path) {
    documents[canonicalPath(path)] = document;
}

void zphDocumentController::removeDocument(const zphDocument *document) {
    for (auto it = documents.begin(); it != documents.end();) {
        const auto live = it->second.lock();
        // Expired entries are swept out along the way, whichever document was asked for.
        if (!live || live.get() == document) it = documents.erase(it);
        else ++it;
    }
}

zphDocumentController::Opened zphDocumentController::openDocument(const std::string &path) {
    Opened result;
    if (const auto open = documentForURL(path)) {
        result.document = open;
        result.alreadyOpen = true;
        return result;
    }
    if (typeForContentsOfURL(path).empty()) {
        result.error = "not a machine package: " + path;
        return result;
    }
    if (!factory_) {
        result.error = "no document type";
        return result;
    }
    auto document = factory_();
    // On failure the new document is dropped unregistered, and the result carries the error with a
    // null document.
    if (!document->readFromURL(path, &result.error)) return result;
    addDocument(document, path);
    result.document = std::move(document);
    return result;
}

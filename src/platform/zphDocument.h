// The base of documents stored as packages (folders), and the one registry
// of open documents. A document reads itself from a zphFileWrapper tree and
// gives one back to be written; every save writes the whole package
// atomically (zphFileWrapper::write), in place at its fileURL.
//
//   auto opened = zphDocumentController::shared().openDocument(path);
//   if (opened.alreadyOpen) ...;   // one document per package
//   doc->saveDocument(&error);     // false, with a message, on failure
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "zphFileWrapper.h"

class zphDocument : public std::enable_shared_from_this<zphDocument> {
public:
    virtual ~zphDocument();

    // The package path; empty until the first save or read.
    const std::string &fileURL() const { return fileURL_; }
    // The package's file name ("48k.zphmachine").
    void updateChangeCount() { ++changeCount; }

    // Writes the package at fileURL.
    bool saveDocument(std::string *error = nullptr);
    // Writes the package at `path`, which becomes the document's place. An
    // open document at that path refuses it ("Document already open.").
    bool saveToURL(const std::string &path, std::string *error = nullptr);
    // Reads the package at `path` (used by the controller).
    bool readFromURL(const std::string &path, std::string *error = nullptr);
    // Leaves the registry: the package may be opened again.
    void close();

protected:
    virtual bool readFromFileWrapper(std::shared_ptr<zphFileWrapper> wrapper, std::string *error) = 0;
    virtual std::shared_ptr<zphFileWrapper> fileWrapperOfType(std::string *error) = 0;

private:
    std::string fileURL_;
    int changeCount = 0;
    bool closed = false;
};

class zphDocumentController {
public:
    using Factory = std::function<std::shared_ptr<zphDocument>()>;
    struct Opened {
        std::shared_ptr<zphDocument> document;  // the new document, or the one already open
        bool alreadyOpen = false;
        std::string error;  // why it did not open
    };

    static zphDocumentController &shared();
    // How documents are made for packages.
    void setFactory(Factory factory) { factory_ = std::move(factory); }
    // The document type of a path, by its extension (any case); empty when
    // it is no package this program reads.
    virtual std::string typeForContentsOfURL(const std::string &path) const;
    // Opens the package at `path` without showing it.
    Opened openDocument(const std::string &path);
    // The open document of a package, if any.
    std::shared_ptr<zphDocument> documentForURL(const std::string &path) const;
    // The registry's key of a path: absolute, with links resolved as far as
    // they exist.
    static std::string canonicalPath(const std::string &path);

    void addDocument(const std::shared_ptr<zphDocument> &document, const std::string &path);
    void removeDocument(const zphDocument *document);

    virtual ~zphDocumentController() = default;

private:
    Factory factory_;
    std::map<std::string, std::weak_ptr<zphDocument>> documents;
};

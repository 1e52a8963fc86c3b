// One program per data folder. The first program to start on a data folder
// claims it (a lock on "instance.lock" in it, held while it runs) and takes
// requests on a local socket named after the folder; a program started
// later on the same folder hands its request (the machine packages it was
// given, and bringing the launcher forward) to the first and ends, so that
// one program alone writes the folder's files (machines.json and the
// packages it lists) and nothing either makes is lost.
//
//   std::unique_ptr<zphSingleInstance> instance;
//   long holder = 0;
//   switch (zphSingleInstance::claim(folder, instance, error, holder)) { ... }
//   instance->listen(error);            // then watch descriptor() for requests
//
// The socket is in Linux's abstract namespace (nothing on disk to go
// stale); each side checks that the other runs as the same user.
#pragma once

#include <memory>
#include <string>
#include <vector>

class zphSingleInstance {
public:
    enum class Claim {
        claimed,        // this program holds the folder
        heldElsewhere,  // another program does: hand over to it
        failed,         // the lock could not be taken (error says why)
    };
    // Claims the data folder; `holder` gets the process holding it when it
    // is held elsewhere.
    static Claim claim(const std::string &folder, std::unique_ptr<zphSingleInstance> &instance, std::string &error,
                       long &holder);
    ~zphSingleInstance();
    zphSingleInstance(const zphSingleInstance &) = delete;
    zphSingleInstance &operator=(const zphSingleInstance &) = delete;

    // Starts taking requests; false (error saying why) when the socket
    // cannot be made.
    bool listen(std::string &error);
    // The listening socket, for the event loop to watch for reading.
    int descriptor() const { return listener_; }
    // Takes one waiting request and answers it: the files it asks to open.
    // False when no request came whole (or from another user).
    bool takeRequest(std::vector<std::string> &files);

private:
    zphSingleInstance(std::string folder, int lock) : folder_(std::move(folder)), lock_(lock) {}
    std::string folder_;
    int lock_ = -1, listener_ = -1;
};

// Hands `files` (absolute paths) to the program holding `folder`: true when
// it took them (`pid` its process). The holder may still be starting, so it
// is given some seconds to answer.
bool zphHandOver(const std::string &folder, const std::vector<std::string> &files, long &pid, std::string &error);

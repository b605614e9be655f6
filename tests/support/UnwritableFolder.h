#pragma once

#include <QString>

namespace t7k5::test {

// Makes an existing folder one that nobody can make files in, as a program's installed folder is for
// its users: its write bits off and, since those do not stop root, the immutable flag (chattr +i) as
// well when the process may set it. Both are undone when it goes. ok() says whether it took:
// a file system without the flag, run as root, cannot give such a folder.
class UnwritableFolder {
public:
    explicit UnwritableFolder(QString path);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool ok() const { return ok_; }
    // Makes it writable again before it goes (the owner of an installed folder, removing it).
    void release();

private:
    QString path_;
    bool immutable_ = false;
    bool released_ = false;
    bool ok_ = false;
};

} // namespace t7k5::test

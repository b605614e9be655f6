/*
 * Interposes rename, renameat and linkat: calls in this program bind to these definitions ahead of
 * the C library's. Each tests the shared switch and the target's file name, then either returns -1
 * with errno set before touching the disk, or forwards its arguments unchanged to the function
 * that dlsym finds.
 */
#include "FailingCommit.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

// The one switch of the stand-in calls: the C library's calls have no room for a context.
bool failCommits = false;

// Compares the last path component alone: "/a/comm.set" matches, "/a/comm.set.tmp" does not.
bool IsSettingsName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return std::strcmp(name, "comm.set") == 0;
}

template <typename F> F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

namespace t7k5::test {

void SetCommitsFail(bool fail) {
    failCommits = fail;
}

} // namespace t7k5::test

extern "C" {

int rename(const char* from, const char* to) {
    if (failCommits && IsSettingsName(to)) {
        errno = EIO;
        return -1;
    }
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if (failCommits && IsSettingsName(to)) {
        errno = EIO;
        return -1;
    }
    static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
    return real(fromDir, from, toDir, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    if (failCommits && IsSettingsName(to)) {
        errno = EIO;
        return -1;
    }
    static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return real(fromDir, from, toDir, to, flags);
}

} // extern "C"

// Loaded with LD_PRELOAD into a program under test: a small disk that one folder fills. A
// question about the space of a file system, asked of a path in that folder, is answered
// as for a disk of a given size whose only files are the folder's, so that what a run (or
// a killed run before it) leaves there takes room the next question no longer finds.
//   QNW_DISK_DIR       the folder
//   QNW_DISK_BYTES     the disk's size
//   QNW_DISK_RESERVED  the bytes kept back for root: free to root, not to other users
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Blocks of one byte: the disk's answers are exact to the byte.
constexpr unsigned long long kBlock = 1;

unsigned long long Number(const char* name) {
    const char* text = std::getenv(name);
    return text ? std::strtoull(text, nullptr, 10) : 0;
}

// True when the path lies in the folder; its blocks free to root and to others then.
bool InSmallDisk(const char* path, unsigned long long& total, unsigned long long& free,
                 unsigned long long& available) {
    const char* dir = std::getenv("QNW_DISK_DIR");
    if (!dir || !*dir || !path) return false;
    char folder[PATH_MAX], asked[PATH_MAX];
    if (!::realpath(dir, folder) || !::realpath(path, asked)) return false;
    const std::size_t n = std::strlen(folder);
    if (std::strncmp(asked, folder, n) != 0 || (asked[n] != '\0' && asked[n] != '/')) return false;
    unsigned long long used = 0;
    if (DIR* d = ::opendir(folder)) {
        while (const dirent* e = ::readdir(d)) {
            struct stat st {};
            const std::string file = std::string(folder) + "/" + e->d_name;
            if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                used += (static_cast<unsigned long long>(st.st_size) + kBlock - 1) / kBlock;
        }
        ::closedir(d);
    }
    total = Number("QNW_DISK_BYTES") / kBlock;
    const unsigned long long reserved = Number("QNW_DISK_RESERVED") / kBlock;
    free = used < total ? total - used : 0;
    available = free > reserved ? free - reserved : 0;
    return true;
}

template <typename Fs>
void Fill(Fs& fs, unsigned long long total, unsigned long long free, unsigned long long available) {
    std::memset(&fs, 0, sizeof fs);
    fs.f_bsize = kBlock;
    fs.f_blocks = total;
    fs.f_bfree = free;
    fs.f_bavail = available;
    fs.f_files = fs.f_ffree = 1000000;
}

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int statvfs(const char* path, struct statvfs* fs) {
    unsigned long long total = 0, free = 0, available = 0;
    if (!InSmallDisk(path, total, free, available))
        return Next<int (*)(const char*, struct statvfs*)>("statvfs")(path, fs);
    Fill(*fs, total, free, available);
    fs->f_frsize = kBlock;
    fs->f_namemax = 255;
    return 0;
}

int statvfs64(const char* path, struct statvfs64* fs) {
    unsigned long long total = 0, free = 0, available = 0;
    if (!InSmallDisk(path, total, free, available))
        return Next<int (*)(const char*, struct statvfs64*)>("statvfs64")(path, fs);
    Fill(*fs, total, free, available);
    fs->f_frsize = kBlock;
    fs->f_namemax = 255;
    return 0;
}

int statfs(const char* path, struct statfs* fs) {
    unsigned long long total = 0, free = 0, available = 0;
    if (!InSmallDisk(path, total, free, available))
        return Next<int (*)(const char*, struct statfs*)>("statfs")(path, fs);
    Fill(*fs, total, free, available);
    fs->f_frsize = kBlock;
    fs->f_namelen = 255;
    return 0;
}

}  // extern "C"

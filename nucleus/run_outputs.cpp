#include "nucleus/run_outputs.h"

#include <cerrno>
#include <filesystem>

#include <unistd.h>

#include "common/data_file_format.h"
#include "common/file_replacement.h"
#include "nucleus/run_file_names.h"

namespace qnw {
namespace {

// "./a.QN3" and "a.QN3" name the same output.
bool SameName(const std::string& a, const std::string& b) {
    if (a == b) return true;
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

// The companion of an old-format data file (its kind does not matter here: both
// companions are renamed or removed, whichever exists).
std::string CompanionOf(const std::string& dataFile, int kind) {
    return CompanionFileName(dataFile, kind);
}

}  // namespace

RunOutputs::~RunOutputs() { Discard(); }

void RunOutputs::RemoveEntry(const Entry& e) {
    RemoveTemporary(e.temporary);
    if (e.kind == Kind::kOldFormatData || e.kind == Kind::kOldFormatCopy) {
        for (int kind : {kImageKind, kCubeKind}) ::unlink(CompanionOf(e.temporary, kind).c_str());
    }
}

std::string RunOutputs::Add(const std::string& target, Kind kind) {
    if (target.empty() || target.back() == '/') return {};  // names no file
    RemoveStaleTemporaries(DirectoryPart(target));
    std::lock_guard<std::mutex> lock(mutex_);
    if (discarded_) return {};
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (SameName(it->target, target)) {
            RemoveEntry(*it);
            entries_.erase(it);
            break;
        }
    }
    entries_.push_back({target, TemporaryNameFor(target), kind});
    const std::string& temporary = entries_.back().temporary;
    RecordDeclaredFile(kind == Kind::kScratch ? "scratch" : "temporary", temporary);
    if (kind == Kind::kOldFormatData || kind == Kind::kOldFormatCopy)
        for (int companionKind : {kImageKind, kCubeKind})
            RecordDeclaredFile("temporary", CompanionOf(temporary, companionKind));
    return temporary;
}

void RunOutputs::Drop(const std::string& target) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (SameName(it->target, target)) {
            RemoveEntry(*it);
            entries_.erase(it);
            return;
        }
    }
}

bool RunOutputs::KeepCreated(const std::string& temporary, Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
        if (e.temporary == temporary) return true;
    RemoveEntry({std::string(), temporary, kind});
    return false;
}

std::string RunOutputs::PendingFor(const std::string& target) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
        if (e.kind != Kind::kScratch && SameName(e.target, target)) return e.temporary;
    return {};
}

std::string RunOutputs::TargetOf(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
        if (e.temporary == name) return e.target;
    return name;
}

int RunOutputs::Commit(const std::function<bool()>& cancelled, std::string& failedTarget) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (discarded_ || (cancelled && cancelled())) return ECANCELED;
    // What is not renamed stays for Discard: the scratch files, and what a failed rename
    // leaves.
    std::vector<Entry> kept;
    int error = 0;
    for (Entry& e : entries_) {
        if (e.kind == Kind::kScratch || error != 0) {
            kept.push_back(std::move(e));
            continue;
        }
        // The temporary's name stays ours until its companion has its name too: a sweep of
        // another task in the folder would otherwise take the companion for a leftover.
        if (::rename(e.temporary.c_str(), e.target.c_str()) != 0) {
            error = errno;
            failedTarget = e.target;
            kept.push_back(std::move(e));
            continue;
        }
        if (e.kind == Kind::kOldFormatCopy) {
            for (int kind : {kImageKind, kCubeKind}) ::unlink(CompanionOf(e.temporary, kind).c_str());
        }
        bool companionsMoved = true;
        if (e.kind == Kind::kOldFormatData) {
            for (int kind : {kImageKind, kCubeKind}) {
                const std::string companion = CompanionOf(e.temporary, kind);
                if (::access(companion.c_str(), F_OK) != 0) continue;
                if (::rename(companion.c_str(), CompanionOf(e.target, kind).c_str()) != 0) {
                    error = errno;
                    failedTarget = CompanionOf(e.target, kind);
                    companionsMoved = false;
                    break;
                }
            }
        }
        if (companionsMoved) {
            ReleaseTemporaryName(e.temporary);
        } else {
            kept.push_back(std::move(e));
        }
    }
    entries_ = std::move(kept);
    return error;
}

void RunOutputs::Discard() {
    std::lock_guard<std::mutex> lock(mutex_);
    discarded_ = true;
    for (const Entry& e : entries_) RemoveEntry(e);
    entries_.clear();
}

}  // namespace qnw

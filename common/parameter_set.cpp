/*
 * Holds the session's one parameter set behind a mutex; reads return whole copies.
 */
#include "common/parameter_set.h"

#include <mutex>

namespace qnw {
namespace {
std::mutex g_mutex;
ParameterSet& Shared() {
    static ParameterSet set;
    return set;
}
}  // namespace

ParameterSet CurrentParameters() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Shared();
}

void SetCurrentParameters(const ParameterSet& set) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Shared() = set;
}

void ModifyCurrentParameters(const std::function<void(ParameterSet&)>& change) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Runs under the lock, which is not recursive: `change` must not call these three functions.
    change(Shared());
}

}  // namespace qnw

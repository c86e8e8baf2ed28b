#pragma once
// Numbers in files, statements and edits are always written and read with a decimal
// point, whatever locale the window toolkit installed for the process. The C locale
// object serves the *_l conversions (strtof_l); the scope switches the calling thread
// alone to it for printf-style formatting, and puts the thread's own locale back.
#include <clocale>
#include <locale.h>

namespace qnw {

// The process-wide C locale object (null only if the C library cannot make one).
locale_t CLocale();

class ScopedCLocale {
public:
    ScopedCLocale() : previous_(CLocale() ? uselocale(CLocale()) : nullptr) {}
    ~ScopedCLocale() {
        if (previous_) uselocale(previous_);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t previous_;
};

}  // namespace qnw

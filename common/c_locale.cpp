/*
 * Creates the locale once, on the first call, and never frees it.
 */
#include "common/c_locale.h"

namespace qnw {

locale_t CLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace qnw

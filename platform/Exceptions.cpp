/*
 * Rethrows the exception being handled to sort it by type; with none being handled, the bare throw
 * calls std::terminate.
 */
#include "platform/Exceptions.h"

#include <exception>
#include <new>
#include <typeinfo>

namespace platform {

std::string currentExceptionText() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so its clause has to come first.
        return "out of memory (std::bad_alloc)";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

}  // namespace platform

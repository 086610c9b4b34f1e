/*
 * Keeps the one factory, and the process pool it owns, until program exit.
 */
#include "TSRWebViewProcessPoolFactory.h"

TSRWebViewProcessPoolFactory& TSRWebViewProcessPoolFactory::sharedFactory() {
    static TSRWebViewProcessPoolFactory factory;  // initialised once, thread-safely
    return factory;
}

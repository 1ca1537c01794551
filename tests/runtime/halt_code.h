#pragma once
// The exit path seen from tests: what a call that may end the program ended it with.
#include "runtime/exit.h"

namespace kalmir::testing_support {

// The exit code `call` ends the program with, or -1 when it returns.
template <typename F>
int haltCode(F&& call) {
    try {
        call();
    } catch (const ProgramHalt& halt) {
        return halt.code;
    }
    return -1;
}

}  // namespace kalmir::testing_support

#pragma once
// The image loaders under the fuzzer: the input is written as a resource file and the loader
// opens it through the virtual-file layer in disk mode, as it would any resource.
#include "fuzz/fuzz_support.h"
#include "graphics/loaders.h"

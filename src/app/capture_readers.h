// The reader of a capture, chosen once from its first bytes: the one place
// that knows which formats there are.
#pragma once

#include <memory>

#include "io/input.h"
#include "table/capture_reader.h"

namespace bvafix {

// The reader for `input`, opened, into rows of `form`.
std::unique_ptr<CaptureReader> readerFor(Input& input, RowForm form);

}  // namespace bvafix

/*
 * Picks the capture reader from the input's first bytes: a BVH reader when they look like BVH, a
 * BVA reader otherwise.
 */
#include "app/capture_readers.h"

#include "bva/bva_reader.h"
#include "bvh/bvh_reader.h"

namespace bvafix {

std::unique_ptr<CaptureReader> readerFor(Input& input, RowForm form) {
  if (looksLikeBvh(input.head())) return std::make_unique<BvhReader>(input, form);
  return std::make_unique<BvaReader>(input, form);
}

}  // namespace bvafix

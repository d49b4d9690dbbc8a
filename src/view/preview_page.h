// The preview page's fixed text, made from src/view/preview_page.html when the
// build is configured: the part before the capture's data and the part after.
#pragma once

#include <string_view>

namespace bvafix {

extern const std::string_view kPreviewHead;
extern const std::string_view kPreviewTail;

}  // namespace bvafix
